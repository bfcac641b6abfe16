#include "platform/crypto/NerbRSACipher.h"
#include "platform/password/PasswordHandle.h"
#include "support/Accounts.h"
#include "support/Sessions.h"
#include "support/SqlFault.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using namespace UserAttribute;
using enum LogResult;

constexpr char kOfficeHours[] = "2020-01-02~2030-11-12~08:00:00~17:30:00~0100010";

LoginDurationSeq durationsOf(const std::string& text)
{
    LoginDurationSeq durations;
    getCDurations(toSequence<Nerbcommon::StringSeq>({text}), durations);
    return durations;
}

void modify(const SecurityToken& token, UserAccount account, std::initializer_list<std::int32_t> attributes)
{
    users().modifyUserInfo(token, account, toSequence<longSeq>(attributes));
}

std::string numberOf(const SecurityToken& token)
{
    return std::to_string(TokenFields(token).sessionID);
}

class Attributes : public Service {
protected:
    Attributes() { createUser(admin(), L"alice"); }

    const UserName alice = userNamed(L"alice");
};

TEST_F(Attributes, ModificationChangesAndListsTheNamedOnes)
{
    UserAccount account = accountOf(L"ALICE");
    account.fullName = std::wstring(51, L'\u00e4').c_str();
    account.description = L"On call";
    account.loginDurations = durationsOf(kOfficeHours);
    account.pwdStatus = PWDSTATUS_CANNOTCHANGE;
    account.pwdValidDays = 0;
    account.usingUserInactivePolicy = true;
    account.loginMaxInterval = 30;
    account.maxLoginNum = 3;
    account.userInactiveTime = 600;
    account.accountValidity = false;
    EventRecorder events;

    users().modifyUserInfo(
        admin(), account,
        toSequence<longSeq>({kDescription, kLoginDurations, kPwdStatus, kPwdValidDays, kUsingUserInactivePolicy,
                             kNoLoginPolicy, kLoginMaxInterval, kMaxLoginNum, kUserInactiveTime, kFullName}));

    const SMUserInfo user = cachedUser(L"alice");
    EXPECT_EQ(account.userName.id, user.userID);
    EXPECT_TRUE(user.accountValidity);
    EXPECT_EQ(user.fullName, std::wstring(50, L'\u00e4'));
    EXPECT_THAT(settingsOf(user), HasSubstr(fmt::format("|0|1000|false|{}|true|1|30|3|600\n", kOfficeHours)));
    expectCachedAccountsAreStored();
    EXPECT_THAT(userChanges(events), ElementsAre("set logoutPolicy=600", "UserModify="));
    EXPECT_THAT(lastAuditDetail(), StartsWith("User: alice \n"
                                              "Old description:  \n"
                                              "New description: On call \n"
                                              "Login period: 2020/01/02 - 2030/11/12 08:00:00 - 17:30:00 Mon.,Fri.  \n"
                                              "Must change password at next login: No \n"
                                              "Password never expires: Yes \n"
                                              "User may change the password: No \n"
                                              "Password expiry date: Never \n"
                                              "Inactive-user policy: Yes \n"
                                              "Days without a login before the account is disabled: 30 \n"
                                              "Online sessions limited: Yes \n"
                                              "Maximum online sessions: 3 \n"
                                              "Old maximum online sessions: Unlimited \n"
                                              "Log out when inactive: Yes \n"
                                              "Minutes of inactivity before the logout: 600 \n"
                                              "Old minutes of inactivity before the logout: Disabled \n"
                                              "Old full name:  \n"));

    users().setUserValidLoginDurations(admin(), alice, {}, true);
    EXPECT_THAT(allAccounts(), HasSubstr(fmt::format("|true|{}|true|1|30|3|600\n", kDefaultLoginDuration)));
}

TEST_F(Attributes, RefusedModifications)
{
    const auto manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
    const auto deputy = login(userIn(admin(), L"deputy", {L"SMManagers", L"Administrators"}));
    const auto plain = login(L"alice");
    setUserType(userIn(admin(), L"remote"), REMOTE_USER);
    const UserName disguisedAdmin{userID(kAdmin), L"alice"};

    const auto setting = [&](std::int32_t attribute, CORBA::Short UserAccount::*member, std::int16_t value) {
        UserAccount account = accountOf(L"alice");
        account.description = L"must not be stored";
        account.*member = value;
        return [=] { modify(manager, account, {kDescription, attribute}); };
    };
    const auto withFault = [&] {
        const SqlFault fault(pool(), SqlFault::containing("update tbl_SMUser"));
        users().setUserDesc(manager, alice, L"lost");
    };
    LoginDurationSeq eightDays = durationsOf(kOfficeHours);
    append(eightDays[0].weekDays, true);
    constexpr LogResult kBadValue = InvalidPasswordValidTime;

    expectRefused({
        {"no right", [&] { users().setUserDesc(plain, alice, L"x"); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"no user",
         [&] {
             users().setUserDesc(manager, {4711, L"alice"}, L"x");
         },
         "SM_UNKNOWN_USER", UnknownUser},
        {"remote", [&] { users().setUserDesc(manager, userNamed(L"remote"), L"x"); }, "SM_SMGROUPRIGHT_RESTRICT",
         GroupRightRestricted},
        {"status", [&] { users().setPwdStatus(manager, alice, 3); }, "BAD_PARAM", kBadValue},
        {"duration", [&] { users().setUserValidLoginDurations(manager, alice, eightDays, false); },
         "SM_INVALID_DURATION", InvalidDuration},
        {"unknown code", setting(16, &UserAccount::minValidDays, 1), "BAD_PARAM", kBadValue},
        {"within the warning", setting(kPwdValidDays, &UserAccount::pwdValidDays, 7), "BAD_PARAM", kBadValue},
        {"policy", setting(kNoLoginPolicy, &UserAccount::noLoginPolicy, 3), "BAD_PARAM", kBadValue},
        {"interval", setting(kLoginMaxInterval, &UserAccount::loginMaxInterval, 1001), "BAD_PARAM", kBadValue},
        {"256 sessions", setting(kMaxLoginNum, &UserAccount::maxLoginNum, 256), "BAD_PARAM", kBadValue},
        {"fewer than online", setting(kMaxLoginNum, &UserAccount::maxLoginNum, 0), "SM_EXCEED_MAX_NUMBER",
         TooManyNEUsers},
        {"9 minutes", setting(kUserInactiveTime, &UserAccount::userInactiveTime, 9), "BAD_PARAM", kBadValue},
        {"601 minutes", setting(kUserInactiveTime, &UserAccount::userInactiveTime, 601), "BAD_PARAM", kBadValue},
        {"1001 days", [&] { users().setPwdValidDays(manager, alice, 1001); }, "BAD_PARAM", kBadValue},
        {"oneself", [&] { users().setAccountValidity(manager, userNamed(L"Manager"), false); }, "SM_EXCEED_RIGHT",
         ExceedRight},
        {"super user by id", [&] { users().setAccountValidity(manager, disguisedAdmin, false); }, "SM_EXCEED_RIGHT",
         ExceedRight},
        {"super user by a deputy", [&] { users().setAccountValidity(deputy, userNamed(kAdmin), false); },
         "SM_EXCEED_RIGHT", ExceedRight},
        {"super user's text", [&] { users().setUserDesc(deputy, userNamed(L"administrator"), L"x"); },
         "SM_EXCEED_RIGHT", ExceedRight},
        {"super user's days", [&] { users().setPwdValidDays(deputy, disguisedAdmin, 30); }, "SM_EXCEED_RIGHT",
         ExceedRight},
        {"super user's status",
         [&] {
             modify(admin(), accountOf(kAdmin), {kDescription, kPwdStatus});
         },
         "SM_EXCEED_RIGHT", ExceedRight},
        {"database", withFault, "SM_MIT_ERROR", MitError},
    });

    UserAccount remote = accountOf(L"remote");
    remote.description = L"from outside";
    users().modifyUserInfoFrom4A(manager, remote, toSequence<longSeq>({kDescription}));
    EXPECT_EQ(cachedUser(L"remote").description, L"from outside");
}

TEST_F(Attributes, ValidDaysOfTheirOwnIgnoreTheWarningPeriod)
{
    EventRecorder events;

    users().setPwdValidDays(admin(), alice, 7);
    users().setPwdValidDays(admin(), userNamed(kAdmin), 1000);

    EXPECT_EQ(storedAccount(L"alice").pwdExpireTime, makeDayBeginTime() + 7 * kSecondsPerDay);
    EXPECT_EQ(cachedUser(L"alice").minValidDays, 1000);
    EXPECT_EQ(cachedUser(kAdmin).minValidDays, 0);
    EXPECT_THAT(userChanges(events), ElementsAre("set password valid days=7", "set password valid days=1000"));
    expectCachedAccountsAreStored();
}

TEST_F(Attributes, DisablingEndsTheSessionsAndRefusesLogins)
{
    const auto first = login(L"alice");
    const auto second = login(L"alice");
    EventRecorder events;

    users().setAccountValidity(admin(), alice, false);

    EXPECT_FALSE(isLive(first));
    EXPECT_FALSE(isLive(second));
    const auto logouts = events.of(SMEvent::kSessionsLoggedOut);
    ASSERT_EQ(logouts.size(), 2);
    EXPECT_EQ(logouts[0].description, L"SM_LOGOUT_USER_BE_DISABLED");
    EXPECT_STREQ(logouts[0].payload<LogoutEventInfo>().operatorName, kAdmin);
    EXPECT_FALSE(logsIn(L"alice"));
    settle();
    EXPECT_EQ(count("tbl_SessionTable where Status = 8"), 2);

    users().setAccountValidity(admin(), alice, true);

    EXPECT_TRUE(logsIn(L"alice"));
    EXPECT_FALSE(isLive(first));
    EXPECT_THAT(userChanges(events), ElementsAre("invalid=" + numberOf(first) + "," + numberOf(second),
                                                 "UserModify=", "invalid=", "UserModify="));
}

class Batch : public Attributes {
protected:
    static UserParaStrc parameter(const char* name, const std::string& value) { return {name, value.c_str(), {}}; }

    static UserParaStrc newPassword(const char* plain)
    {
        std::string key;
        NerbRSACipher::getRSAPublicKey(key);
        return {"NEWPWD", "", toSequence<PasswordString>(NerbRSACipher::encryptWithPubKey(plain, key))};
    }

    static std::vector<std::int32_t> batch(const SecurityToken& token, const std::vector<std::wstring>& names,
                                           const std::vector<UserParaStrc>& parameters)
    {
        Nerbcommon::LongSeq_var results;
        users().batchModifyUserInfo(token, toSequence<UserNameSeq>(names, userNamed),
                                    toSequence<UserParaStrcSeq>(parameters), results.out());
        return toVector(results.in());
    }
};

TEST_F(Batch, DisablingAnswersForEachUser)
{
    setUserType(userIn(admin(), L"remote"), REMOTE_USER);
    const auto token = login(L"alice");

    EXPECT_THAT(batch(admin(), {L"nobody", L"remote", L"Alice"}, {parameter("accountValidFlag", "yes")}),
                ElementsAre(26, 91, 0));

    EXPECT_EQ(lastAudit()["result"], 2);
    EXPECT_THAT(lastAuditDetail(), StartsWith("Account disabled: Yes \nUser: nobody,remote,Alice \nProbable cause:  \n"
                                              "nobody: " +
                                              narrow(textOf(UnknownUser)) + " \nremote: "));
    EXPECT_FALSE(isLive(token));
    EXPECT_FALSE(logsIn(L"alice"));
    EXPECT_TRUE(cachedUser(L"remote").accountValidity);
    expectCachedAccountsAreStored();
}

TEST_F(Batch, ACallerWithoutTheRightHashesNoNewPassword)
{
    // At the tests' usual cost the hash is too cheap to stand out from the rest of a refusal.
    setSetting("passwordHash/MemoryKiB", "16384");
    const auto plain = login(L"alice");
    std::vector<std::wstring> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back(L"user" + std::to_wstring(i));
    }

    const std::vector<UserParaStrc> values{newPassword("N3w-Secret")};

    const double oneHash = processorSecondsOf([] { PasswordHandle::encrypt("", "", "N3w-Secret", 4); });
    const double refused = processorSecondsOf([&] { EXPECT_THROW(batch(plain, names, values), SM_EXCEED_RIGHT); });
    EXPECT_LT(refused, 5 * oneHash) << refused << " s against one hash of " << oneHash << " s";
}

TEST_F(Batch, GivesEveryUserTheValues)
{
    setUserType(userIn(admin(), L"northbound"), EXTERNAL_USER);
    const std::string monthEnds = "2020-01-02~2030-11-12~08:00:00~17:30:00~" + std::string(30, '0') + "1";
    const auto token = login(L"alice");
    Clock::advance(24h);
    EventRecorder events;

    EXPECT_THAT(
        batch(serviceToken(), {L"alice", L"northbound", L"ALICE"},
              {newPassword(kSecondPassword), parameter("pwdvaliddays", "30"), parameter("igFlag", "TRUE"),
               parameter("isMustChangePasswordFlag", "true"), parameter("loginDurationTime", monthEnds),
               parameter("inactiveTime", "15"), parameter("ACCOUNTVALIDFLAG", "Yes"), parameter("igFlag", "true")}),
        ElementsAre(0, 0, 0));

    const SMUserInfo user = cachedUser(L"alice");
    EXPECT_THAT(settingsOf(user), HasSubstr(fmt::format("|30|1000|true|{}|false|1|0|-1|15\n", monthEnds)));
    EXPECT_EQ(user.passwordStatus, PWDSTATUS_NEEDCHANGE);
    EXPECT_EQ(user.passwordChangeDay, makeDayBeginTime());
    EXPECT_EQ(cachedUser(L"northbound").pwdValidDays, 0);
    expectCachedAccountsAreStored();
    EXPECT_EQ(count("tbl_SMUserHistoryRec where UserID = :1", user.userID), 2);
    EXPECT_THAT(userChanges(events),
                ElementsAre("set logoutPolicy=15", "reset password=" + std::to_string(makeDayBeginTime())));
    EXPECT_EQ(std::ranges::count(alarms(), 298, [](const auto& alarm) { return alarm.value("ALARMID", 0); }), 2);
    EXPECT_FALSE(isLive(token));
    EXPECT_TRUE(logsIn(L"alice", kSecondPassword));
}

TEST_F(Batch, RefusedAsAWhole)
{
    const auto plain = login(L"alice");
    const UserParaStrc disable = parameter("accountValidFlag", "Yes");
    const auto with = [&](const UserParaStrc& bad) {
        return [=, this] { batch(admin(), {L"alice"}, {disable, bad}); };
    };

    expectRefused({
        {"no right", [&] { batch(plain, {L"alice"}, {disable}); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"super user",
         [&] {
             batch(admin(), {L"alice", L"administrator"}, {disable});
         },
         "SM_EXCEED_RIGHT", ExceedRight},
        {"word", with(parameter("accountValidFlag", "true")), "BAD_PARAM", InvalidSecurityPolicy},
        {"days", with(parameter("PwdValidDays", "1001")), "BAD_PARAM", InvalidSecurityPolicy},
        {"minutes beyond 16 bits", with(parameter("inactiveTime", "65546")), "BAD_PARAM", InvalidSecurityPolicy},
        {"no day", with(parameter("loginDurationTime", "2020-01-02~2030-11-12~08:00:00~17:30:00~0000000")),
         "SM_INVALID_DURATION", InvalidDuration},
        {"not enciphered", with({"newPwd", "", sent(kSecondPassword)}), "BAD_PARAM", InvalidSecurityPolicy},
        {"weak", with(newPassword("weak")), "SM_PWD_POLICY_CHECK_ERR", PasswordPolicyCheckFailed},
    });
}

TEST_F(Batch, FailedWriteIsEachUsersResult)
{
    const std::string before = allAccounts();
    {
        const SqlFault fault(pool(), SqlFault::commit());
        EXPECT_THAT(batch(admin(), {L"alice", L"nobody"}, {newPassword(kSecondPassword)}), ElementsAre(11, 26));
    }
    EXPECT_EQ(lastAudit()["result"], 1);
    EXPECT_EQ(allAccounts(), before);
}

class DisabledSuperUser : public Service {
protected:
    /// Whether it worked, the tries left and the seconds until the lock ends.
    using Answer = std::tuple<bool, std::uint64_t, std::uint64_t>;

    DisabledSuperUser()
    {
        userIn(admin(), L"manager", {L"SMManagers"});
        deputy = login(userIn(admin(), L"deputy", {L"SMManagers", L"Administrators"}));
        users().setAccountValidity(admin(), userNamed(kAdmin), false);
    }

    static Answer enable(const SecurityToken& token, const char* password)
    {
        Answer answer;
        auto& [enabled, triesLeft, seconds] = answer;
        enabled = users().enableAdminAccount(token, sent(password), triesLeft, seconds);
        return answer;
    }

    /// The deputy's first session does not survive the wait.
    void wait(std::chrono::seconds time)
    {
        logout(deputy);
        pass(time);
        deputy = login(L"deputy");
    }

    SecurityToken deputy;
};

TEST_F(DisabledSuperUser, IsEnabledByADeputyWhoKnowsThePassword)
{
    ASSERT_FALSE(logsIn(kAdmin, kAdminPassword));
    EXPECT_THROW(users().setAccountValidity(deputy, userNamed(kAdmin), true), SM_EXCEED_RIGHT);
    EXPECT_THROW(enable(login(L"manager"), kAdminPassword), SM_EXCEED_RIGHT);
    EXPECT_EQ(lastAuditDetail(), narrow(textOf(ExceedRight)));
    EventRecorder events;

    EXPECT_EQ(enable(deputy, kAdminPassword), Answer(true, 5, 0));

    EXPECT_EQ(lastAudit()["result"], 0);
    EXPECT_EQ(lastAuditDetail(),
              "User: Administrator \nAccount disabled: No \nMust change password at next login: Yes \n");
    EXPECT_EQ(enable(deputy, kAdminPassword), Answer(true, 5, 0));
    EXPECT_THAT(userChanges(events), ElementsAre("UserModify="));
    expectCachedAccountsAreStored();

    const auto token = clientLogin(kAdmin, kAdminPassword);
    EXPECT_FALSE(isLive(token));
    users().changePassword(token, userNamed(kAdmin), sent(kAdminPassword), sent(kSecondPassword));
    EXPECT_TRUE(isLive(token));
}

TEST_F(DisabledSuperUser, FiveWrongPasswordsWithinADayLockForADay)
{
    EXPECT_EQ(enable(deputy, kPassword), Answer(false, 4, 0));
    wait(25h);
    for (const int left : {4, 3, 2, 1}) {
        EXPECT_EQ(enable(deputy, kPassword), Answer(false, left, 0));
    }
    EXPECT_EQ(enable(deputy, kPassword), Answer(false, 0, 86400));
    EXPECT_THAT(lastAuditDetail(), HasSubstr(narrow(textOf(WrongPasswordLocks))));

    wait(23h);
    const auto [enabled, triesLeft, seconds] = enable(deputy, kAdminPassword);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(triesLeft, 100);
    EXPECT_NEAR(seconds, 3600, 60);

    wait(1h + 1s);
    EXPECT_EQ(enable(deputy, kAdminPassword), Answer(true, 5, 0));
}

} // namespace
} // namespace Nerbsm::Testing
