/*
 * Tests user accounts from creation to deletion: the readers, changes by name and in batches,
 * password history and the separate directory password. The fixture stores two policies and loads
 * them into a process-wide cache before each test, then drops the cache again. Most tests create
 * users through one helper, change them, and compare a tuple of their fields or plain rows with
 * what was expected. A second user, bob, often stands by to show that a change reached no one
 * else. The settings are read while a user is created, so a test has to set its switches before
 * calling the helper.
 */
#include <thread>

#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/crypto/NerbAESCipher.h"
#include "runtime/Text.h"
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

// Serves as input and as expected text, because formatLoginDuration gives back the same form that
// is stored.
constexpr char kOfficeHours[] = "2020-02-03~2030-04-05~08:00:00~17:30:00~0111110";

class EngineUsers : public EngineTest {
protected:
    // Keeps the private group's ID beside the user, since CreateUser returns it through a
    // parameter of its own.
    struct Created {
        SMUserInfo user;
        ID privateGroup = 0;
    };

    EngineUsers()
    {
        // The rows must exist before the cache is loaded from them. The 90 days come back in the
        // expiry time of an account that follows the system policy.
        db()->execute(
            "insert into tbl_SMSecurityPolicy values ('MaxHistoryPassCount', 2, 1), ('MaxPwdValidDays', 90, 1)");
        SMPolicyCacheMgrSingleton::create().loadSMPolicys();
    }

    // The cache is a singleton, so without this its policies would reach into the next test.
    ~EngineUsers() override { SMPolicyCacheMgrSingleton::destroy(); }

    // Name and password of the given user are overwritten; the other fields go in as they are. The
    // engine gets a pointer to the copy inside created, so the returned user carries the ID it was
    // given.
    static Created create(const std::wstring& name, SMUserInfo user = {}, const StringSeq& durations = {})
    {
        user.userName = name;
        user.password = octets("first");
        Created created{user};
        EXPECT_EQ(SMDBEngine::CreateUser(&created.user, durations, L"_private_" + name, created.privateGroup,
                                         octets("ldap"), SMGlobalInfo::getLDAPServerSupportSSOFlag()),
                  STATUS_OK);
        return created;
    }

    static SMUserInfo stored(const std::wstring& name)
    {
        SMUserInfo user;
        EXPECT_EQ(SMDBEngine::GetUserInfo(user, name), STATUS_OK);
        return user;
    }

    // By default a change keeps three passwords, sets no month limit and leaves the password
    // status as it is, so a test names just what it varies.
    struct Change {
        int count = 3;
        std::int16_t months = 0;
        std::int32_t time = 0;
        bool singleSignOn = false;
        bool clear = false;
        int status = kKeepPwdStatus;
    };

    static EngineStatus changePassword(const std::wstring& name, std::string_view password, const Change& change)
    {
        SMUserInfo user;
        user.userName = name;
        user.password = octets(password);
        user.lastPwdChangeTime = change.time;
        // The fixed 86400 is the day of the change and turns up in nerb_passwordexpirydate.
        return SMDBEngine::UpdateUserPwd(user, change.count, change.months, 86400, octets("new ldap"),
                                         change.singleSignOn, change.clear, change.status, false);
    }

    /// Newest first, as "place:password".
    static Lines history(const std::string& name)
    {
        std::vector<UserHistoryRec> records;
        EXPECT_EQ(SMDBEngine::GetUserPwdHis(name, records), STATUS_OK);
        return toVector(records, [](const UserHistoryRec& record) {
            return std::to_string(record.numInUser) + ":" + EPassword::getBPassword(record.password);
        });
    }

    static std::int32_t localTime(int year, int month, int day)
    {
        // SMDateTime takes the day first, so year and day change places here.
        return static_cast<std::int32_t>(SMDateTime(day, month, year, 0, 0, 0, 0).time_ttime());
    }

    void setSwitch(const std::string& name, const std::string& value) const
    {
        configure("smconf.xml", "SM",
                  "<group name='common'><param name='" + name + "' value='" + value + "'/></group>");
    }

    /// Gives the user a row in every table that can refer to him or to his private group.
    static void furnish(const Created& created)
    {
        const ID user = created.user.userID;
        const ID group = created.privateGroup;
        // Each entry names its columns with UserID first, so one statement fits the four tables:
        // :1 is the user and 5 an arbitrary partner.
        for (const char* table : {"tbl_SMUserNEUserMap (UserID, NEUserID)", "tbl_SMUserACLMap (UserID, ACLID)",
                                  "tbl_SMGroupUserMap (UserID, GroupID)", "tbl_SessionTable (UserID, SessionID)"}) {
            db()->execute(std::string("insert into ") + table + " values (:1, 5)", user);
        }
        db()->execute("insert into tbl_GroupOprDevMap values (:1, 2, 3)", group);
        db()->execute("insert into tbl_SMAccessPolicyItem values (:1, 2, 0)", group);
        db()->execute("insert into tbl_SubSORight values (:1, 'NE=1', 'port', 2, 3)", group);
        // The private group stands on both sides of a grant and the user on one, so deletion has
        // to look for either ID.
        store(grant(group, 1));
        store(grant(5, user));
        store(grant(5, group));
        SMLoginRecInfo login;
        // A login record refers to the user by name and not by ID, so DelUser needs the name as
        // well.
        login.userName = created.user.userName;
        ASSERT_EQ(SMDBEngine::InsertLoginRec(login), STATUS_OK);
    }
};

// Makes two users comparable as a tuple of copies. The login duration is not part of it and has to
// be compared separately through formatLoginDuration.
auto fields(const SMUserInfo& u)
{
    return std::tuple(u.userID, u.userName, u.fullName, u.userType, u.accountValidity, u.passwordChangeDay, u.password,
                      u.passwordStatus, u.accountInvalidDate, u.latestLoginDate, u.lastLogoutDate, u.igFlag,
                      u.pwdValidDays, u.minValidDays, u.lastLoginTerminal, u.description, u.usingUserInactivePolicy,
                      u.noLoginPolicy, u.loginMaxInterval, u.maxLoginNum, u.userInactiveTime, u.lastPwdChangeTime);
}

/// No two numbers alike, so that swapped columns show.
SMUserInfo distinctUser()
{
    SMUserInfo user;
    user.fullName = L"Full";
    user.description = L"Described";
    user.userType = REMOTE_USER;
    user.accountValidity = true;
    user.passwordStatus = PWDSTATUS_CANNOTCHANGE;
    user.usingUserInactivePolicy = true;
    // Other tests calculate with these numbers: 1001 is the day from which password times are
    // counted, and 12 and 13 below are the minimum days and the no-login policy.
    std::tie(user.passwordChangeDay, user.accountInvalidDate, user.latestLoginDate, user.lastLogoutDate,
             user.lastPwdChangeTime) = std::tuple(1001, 1002, 1003, 1004, 1005);
    std::tie(user.pwdValidDays, user.minValidDays, user.noLoginPolicy, user.loginMaxInterval, user.maxLoginNum,
             user.userInactiveTime) = std::tuple(11, 12, 13, 14, 15, 16);
    return user;
}

TEST_F(EngineUsers, EveryReaderGivesBackWhatWasCreated)
{
    // Takes the user as it stands after creation, so the ID assigned by the engine is part of the
    // comparisons below.
    const auto [user, privateGroup] = create(kAwkward, distinctUser(), toSequence<StringSeq>({kOfficeHours}));

    EXPECT_EQ(fields(stored(kAwkward)), fields(user));
    EXPECT_EQ(formatLoginDuration(stored(kAwkward).loginDuration), kOfficeHours);
    EXPECT_THAT(select("select GroupID, GroupType, MaxSession from tbl_SMGroup"),
                ElementsAre(std::to_string(privateGroup) + "|4|-1"));

    std::map<ID, SMUserInfo> cached;
    ASSERT_EQ(SMDBEngine::getAllUserCacheInfo(cached), STATUS_OK);
    // This reader does not fill in the last change time. The exchange checks that it is 0 and puts
    // the true value in its place, so that the next line can compare the whole tuple.
    EXPECT_EQ(std::exchange(cached.at(user.userID).lastPwdChangeTime, user.lastPwdChangeTime), 0);
    EXPECT_EQ(fields(cached.at(user.userID)), fields(user));

    std::vector<SMSimpleUserInfo> simple;
    ASSERT_EQ(SMDBEngine::GetAllUserSimpleInfo(simple), STATUS_OK);
    EXPECT_THAT(simple, ElementsAre(::testing::FieldsAre(user.userID, kAwkward, true, "1002", 1003, true, 13, 14, 3)));

    std::map<ID, SMUserPwdInfo> passwords;
    ASSERT_EQ(SMDBEngine::getAllUserPwdInfo(passwords), STATUS_OK);
    // Asking for passwords[0] adds an entry under key 0, which puts the single reader's result
    // beside the one from the full list; the loop then holds both to the same values.
    ASSERT_EQ(SMDBEngine::getUserPwdInfo(user.userID, passwords[0]), STATUS_OK);
    for (const ID key : {0, user.userID}) {
        EXPECT_THAT(passwords.at(key), ::testing::FieldsAre(octets("first"), 2, 1001, 1005));
    }
}

TEST_F(EngineUsers, AccountsShowTheAddressAloneAndDatesFromTheBaseTime)
{
    SMUserInfo user = distinctUser();
    // Marks the user as following the system policy, so the 90 days from the fixture apply in
    // place of his own 11.
    user.pwdValidDays = kSystemPwdValidDays;
    create(L"alice", user);
    ASSERT_EQ(SMDBEngine::UpdateLoginDateTerm(L"alice", 77, "10.0.0.1:4711"), STATUS_OK);

    UserAccountSeq accounts;
    ASSERT_EQ(SMDBEngine::getAllUserInfo(accounts), STATUS_OK);

    ASSERT_EQ(accounts.length(), 1U);
    EXPECT_STREQ(accounts[0].lastLoginTerminal.in(), "10.0.0.1");
    EXPECT_EQ(accounts[0].latestLoginDate, 77);
    // Counted from the password change day 1001, not from the last change time 1005: 1001 + 90 *
    // 86400 = 7777001. The earliest next change uses his own 12 days: 1001 + 12 * 86400 = 1037801.
    EXPECT_EQ(accounts[0].pwdExpireTime, 1001 + 90 * 86400);
    EXPECT_EQ(accounts[0].pwdMinChangeTime, 1001 + 12 * 86400);
    // No durations were given at creation, so this entry comes from the default.
    EXPECT_EQ(accounts[0].loginDurations[0].endDate.year, 2037);
}

TEST_F(EngineUsers, AChangeByNameReachesOnlyThatUserAndReportsAnUnknownOne)
{
    UserAccount account{};
    account.fullName = L"New";
    account.igFlag = true;
    // No two numbers are alike, so a value written to the wrong column shows. The 27 for the
    // invalid date travels as a separate argument.
    std::tie(account.pwdStatus, account.pwdValidDays, account.minValidDays, account.noLoginPolicy,
             account.loginMaxInterval, account.maxLoginNum, account.userInactiveTime) =
        std::tuple(1, 21, 22, 23, 24, 25, 26);
    using Name = const std::wstring&;
    // Each case holds the change, the columns it writes and the row expected from them, joined
    // with "|". Columns and values must be listed in the same order.
    const std::tuple<std::function<EngineStatus(Name)>, std::string, std::string> cases[] = {
        {[&](Name name) { return SMDBEngine::UpdateUserInfo(name, account, 27, {}); },
         "UserFullName, nerb_ignoreloginduration, nerb_passwordstatus, nerb_pwdvaliddays, nerb_minvaliddays, "
         "nerb_userunactivepolicy, nerb_usernologindays, nerb_maxloginnum, nerb_userinactivetime, "
         "nerb_accountinvaliddate",
         "New|1|1|21|22|23|24|25|26|27"},
        {[](Name name) { return SMDBEngine::UpdateUserInfo(name, L"d", L"f"); }, "nerb_description, UserFullName",
         "d|f"},
        {[](Name name) { return SMDBEngine::SetAccValidDate(name, true, 31); },
         "nerb_accountvalidity, nerb_accountinvaliddate", "1|31"},
        {[](Name name) { return SMDBEngine::SetPwdValidDays(name, 32, 33); }, "nerb_pwdvaliddays, nerb_minvaliddays",
         "32|33"},
        {[](Name name) { return SMDBEngine::UpdateUserPwdStatus(name, 2); }, "nerb_passwordstatus", "2"},
        {[](Name name) { return SMDBEngine::setPwdLastChangeDate(name, 34); }, "nerb_passwordexpirydate", "34"},
        {[](Name name) { return SMDBEngine::UpdateUserLogOutDate(name, 35); }, "nerb_lastlogoutdate", "35"},
    };
    create(L"alice");
    const SMUserInfo bob = create(L"bob").user;

    for (const auto& [change, columns, expected] : cases) {
        EXPECT_EQ(change(L"alice"), STATUS_OK) << columns;
        EXPECT_THAT(select("select " + columns + " from tbl_SMUser where UserName = 'alice'"), ElementsAre(expected));
        // The name differs in case alone, so a comparison that ignored case would find alice and
        // report success.
        EXPECT_EQ(change(L"ALICE"), STATUS_UNKNOWN_USER) << columns;
    }
    EXPECT_EQ(fields(stored(L"bob")), fields(bob));
    SMUserInfo nobody;
    // Pasted into the statement, this text would match each row; bound as a value it is just a
    // name that nobody has.
    EXPECT_EQ(SMDBEngine::GetUserInfo(nobody, L"' or ''='"), STATUS_UNKNOWN_USER);
}

TEST_F(EngineUsers, TheIdleTimeLeavesTheNoLoginPolicyAlone)
{
    create(L"alice", distinctUser());

    // UpdateUserInfo writes both numbers; this call may touch the idle time and must leave the 13
    // of the no-login policy.
    ASSERT_EQ(SMDBEngine::UpdateUserInactivePolicy(L"alice", 45), STATUS_OK);

    EXPECT_EQ(stored(L"alice").userInactiveTime, 45);
    EXPECT_EQ(stored(L"alice").noLoginPolicy, distinctUser().noLoginPolicy);
}

TEST_F(EngineUsers, CreationWithGrantsIsAllOrNothing)
{
    SMUserInfo user;
    // The ID is fixed beforehand because the grant built below already refers to 42.
    user.userID = 42;
    user.userName = L"alice";
    DBContentOfAccess twoSegments = grant(5, 42);
    // grant() fills segment 0 and this adds segment 3. Each filled segment becomes a row ending in
    // its index, so one grant gives two rows, and the blank segments 1 and 2 give none.
    twoSegments.ACC[3] = {-1, 2, 3, 4};
    ID group = 0;

    expectAllOrNothing([&] {
        return SMDBEngine::SSACreateUser(&user, {}, L"_private_alice", group, {twoSegments}, octets("ldap"), true) ==
               STATUS_OK;
    });

    EXPECT_THAT(rowsOf("tbl_AccessRec"), ElementsAre("7|42|5|-1|2|3|4|3", "7|42|5|1|0|0|0|0"));
    EXPECT_THAT(rowsOf("tbl_LdapUser"), ElementsAre("42|alice|ldap"));
    EXPECT_THAT(rowsOf("tbl_SMPrivateGroupUserMap"), ElementsAre(std::to_string(group) + "|42|0"));
    EXPECT_THAT(history("alice"), SizeIs(1));
    EXPECT_EQ(formatLoginDuration(stored(L"alice").loginDuration), kDefaultLoginDuration);
}

TEST_F(EngineUsers, ARemoteUsersPasswordIsNotStoredWhenTheSettingsForbidIt)
{
    configure("settings.xml", "nerb",
              "<group name='security'><group name='common'><param name='LoginMode' value='Remote'/></group></group>");
    // Both settings must be in place before the users are made. distinctUser is a REMOTE_USER and
    // falls under them, while the plain user does not.
    setSwitch("isRecordRemoteUserPwd", "NO");

    create(L"remote", distinctUser());
    create(L"local");

    EXPECT_THAT(stored(L"remote").password, IsEmpty());
    // The history still gets its entry at place 1, just without the password.
    EXPECT_THAT(history("remote"), ElementsAre("1:"));
    EXPECT_EQ(stored(L"local").password, octets("first"));
}

TEST_F(EngineUsers, DeletionClearsEveryRowOfTheUserAndNoOther)
{
    // Bob gets the same kinds of rows as alice, so a deletion that is too broad would change the
    // snapshot.
    furnish(create(L"bob"));
    const Contents withoutAlice = contents();
    const Created alice = create(kAwkward);
    furnish(alice);

    expectAllOrNothing(
        [&] { return SMDBEngine::DelUser({alice.user.userID}, {kAwkward}, {alice.privateGroup}) == STATUS_OK; });

    EXPECT_EQ(contents(), withoutAlice);
}

TEST_F(EngineUsers, TheHistoryKeepsTheNewestPasswords)
{
    create(L"alice", distinctUser());
    for (const char* password : {"b", "c", "d"}) {
        ASSERT_EQ(changePassword(L"alice", password, {}), STATUS_OK);
    }
    // With "first" there were four passwords. The count of 3 drops the oldest, and the places are
    // numbered anew from the newest.
    EXPECT_THAT(history("alice"), ElementsAre("1:d", "2:c", "3:b"));
    EXPECT_EQ(stored(L"alice").passwordStatus, PWDSTATUS_CANNOTCHANGE);

    expectAllOrNothing([&] {
        // The clear flag empties the history before the new entry, so "e" stands alone although
        // the count is still 3. Single sign-on lets the directory password through to
        // tbl_LdapUser.
        return changePassword(L"alice", "e", {.time = 9, .singleSignOn = true, .clear = true, .status = 1}) ==
               STATUS_OK;
    });

    EXPECT_THAT(history("alice"), ElementsAre("1:e"));
    EXPECT_THAT(select("select nerb_password, nerb_passwordstatus, nerb_passwordexpirydate from tbl_SMUser"),
                ElementsAre("e|1|86400"));
    EXPECT_THAT(select("select nerb_password from tbl_LdapUser"), ElementsAre("new ldap"));
    std::map<ID, UserHistoryRec> newest;
    ASSERT_EQ(SMDBEngine::GetUserPwdHisNew(newest), STATUS_OK);
    // The time in the history is the 9 passed as last change time, not the 86400 stored as the day
    // of the change.
    EXPECT_EQ(newest.at(stored(L"alice").userID).modifyTime, 9);
    EXPECT_EQ(changePassword(L"nobody", "x", {}), STATUS_UNKNOWN_USER);
}

TEST_F(EngineUsers, BeyondTheCountTheHistoryKeepsWhatIsNotOlderThanTheCutOff)
{
    Clock::set(localTime(2013, 3, 15));
    // One month back from 15 March does not mean 15 February: the limit is the start of 31
    // January, the day before the previous month begins.
    const std::int32_t cutOff = localTime(2013, 1, 31);
    create(L"alice");
    // The two entries lie one second apart on either side of the limit, and an entry exactly at
    // the limit is kept.
    changePassword(L"alice", "too old", {.time = cutOff - 1});
    changePassword(L"alice", "just in", {.time = cutOff});

    // A count of 1 would keep "new" alone; the month limit adds "just in" beyond the count.
    ASSERT_EQ(changePassword(L"alice", "new", {.count = 1, .months = 1}), STATUS_OK);

    EXPECT_THAT(history("alice"), ElementsAre("1:new", "2:just in"));
}

TEST_F(EngineUsers, ABatchChangesOnlyTheListedUsersAndColumns)
{
    using namespace UserAttribute;
    // Switched on before the users are made, so that both start with a stored directory password
    // that a batch could change.
    setSwitch("ldapServerSupportSSO", "1");
    SMUserInfo expected = create(L"alice").user;
    const SMUserInfo bob = create(L"bob").user;
    SMUserInfo changed = distinctUser();
    // The batch finds its user by ID; changed has no name of its own, and the stored name must
    // stay.
    changed.userID = expected.userID;
    changed.password = octets("second");
    changed.igFlag = true;
    convLoginDuration(kOfficeHours, changed.loginDuration);
    const auto batch = [&](const std::string& ldapPassword, std::initializer_list<int> codes) {
        return SMDBEngine::BatchUpdateUserInfo({changed}, ldapPassword, toSequence<longSeq>(codes)) == STATUS_OK;
    };

    // The code for the full name is accepted but changes nothing, as the comparison below shows;
    // the same holds for the description in the next call.
    ASSERT_TRUE(batch("", {kFullName}));
    // kPwdStatus is listed twice on purpose: a repeated code must not spoil the update.
    ASSERT_TRUE(batch("", {kPwdStatus, kPwdValidDays, kPwdStatus, kDescription}));
    // Just the two columns that the codes should reach are carried over, so a column written
    // without being asked for makes the tuples differ.
    expected.passwordStatus = changed.passwordStatus;
    expected.pwdValidDays = changed.pwdValidDays;
    EXPECT_EQ(fields(stored(L"alice")), fields(expected));
    // No password code was given, so the directory passwords are still those from creation.
    EXPECT_THAT(select("select nerb_password from tbl_LdapUser"), ElementsAre("ldap", "ldap"));

    expectAllOrNothing([&] {
        return batch("sso", {kPassword, kLoginDurations, kAccountValidity, kIgFlag, kUserInactiveTime});
    });
    expected.password = changed.password;
    // The change day is the start of the current day and not the 1001 held in changed, whereas the
    // last change time is taken from changed.
    expected.passwordChangeDay = static_cast<std::int32_t>(makeDayBeginTime());
    expected.lastPwdChangeTime = changed.lastPwdChangeTime;
    expected.accountValidity = expected.igFlag = true;
    expected.userInactiveTime = changed.userInactiveTime;
    EXPECT_EQ(fields(stored(L"alice")), fields(expected));
    EXPECT_EQ(formatLoginDuration(stored(L"alice").loginDuration), kOfficeHours);
    EXPECT_THAT(history("alice"), ElementsAre("1:second", "2:first"));
    EXPECT_THAT(select("select UserName, nerb_password from tbl_LdapUser"), ElementsAre("alice|sso", "bob|ldap"));
    EXPECT_EQ(fields(stored(L"bob")), fields(bob));
}

TEST_F(EngineUsers, ConcurrentBatchesDoNotApplyEachOthersRows)
{
    // Takes the user by value, so each thread counts on its own copy. Reading back after each
    // batch would catch a value that the other thread's batch had written to this user.
    const auto count = [](SMUserInfo user) {
        for (user.pwdValidDays = 1; user.pwdValidDays <= 20; ++user.pwdValidDays) {
            SMDBEngine::BatchUpdateUserInfo({user}, "", toSequence<longSeq, int>({UserAttribute::kPwdValidDays}));
            ASSERT_EQ(stored(user.userName).pwdValidDays, user.pwdValidDays);
        }
    };
    const std::jthread first(count, create(L"alice").user);
    // Bob is created on the main thread while the first thread may already be updating alice. Both
    // threads are joined as they go out of scope, before the fixture is torn down.
    const std::jthread second(count, create(L"bob").user);
}

TEST_F(EngineUsers, DirectoryPasswordsAreKeptOnlyForSingleSignOn)
{
    drawKeys();
    // Made while the switch is still off: the user gets a row in tbl_LdapUser, but the password is
    // not kept.
    create(L"before");
    setSwitch("ldapServerSupportSSO", "1");
    create(L"during");
    std::map<std::string, std::string> all;
    IdlBinary password;

    ASSERT_EQ(SMDBEngine::GetAllLdapUserPwd(all), STATUS_OK);
    EXPECT_EQ(all, (decltype(all){{"before", ""}, {"during", "ldap"}}));
    ASSERT_EQ(SMDBEngine::GetLdapUserPwd(L"during", password), STATUS_OK);
    EXPECT_EQ(password, octets("ldap"));

    // Switching off changes what the reader returns and not what is stored, so clearing is a step
    // of its own.
    setSwitch("ldapServerSupportSSO", "0");
    ASSERT_EQ(SMDBEngine::GetLdapUserPwd(L"during", password), STATUS_OK);
    EXPECT_EQ(password, octets(NerbAESCipher::encrypt("")));
    ASSERT_EQ(SMDBEngine::clearAllLdapUserPwd(), STATUS_OK);
    // Clearing keeps the rows and removes the passwords; deleteAllLdapUser below removes the rows
    // as well.
    EXPECT_THAT(select("select UserName, nerb_password from tbl_LdapUser"), ElementsAre("before|", "during|"));

    expectAllOrNothing([] { return SMDBEngine::deleteAllLdapUser() == STATUS_OK; });
    EXPECT_THAT(rowsOf("tbl_LdapUser"), IsEmpty());
}

} // namespace
} // namespace Nerbsm::Testing
