#include "AccountFixture.h"
#include "db/engine/SMDBEngine.h"
#include "framework/audit/SMAuditObject.h"
#include "user/accounts/UserNameBlackList.h"

namespace Nerbsm::Testing {
namespace {

using Creation = Accounts;

TEST_F(Creation, ANewUserLogsInUnderTheTrimmedNameAlsoAfterARestart)
{
    UserAccount account = accountOf(L" alice\t");
    account.fullName = std::wstring(51, L'\u00e9').c_str();
    account.description = std::wstring(101, L'd').c_str();
    admin();
    EventRecorder events;

    const std::int32_t id = createUser(admin(), account);

    EXPECT_THAT(lastAudit()["detail"].get<std::string>(), HasSubstr("alice \n"));
    EXPECT_EQ(events.of(SMEvent::kUserCreated).at(0).payload<UserName>().id, id);
    EXPECT_TRUE(isLive(login(L"alice")));
    restart();
    EXPECT_TRUE(isLive(login(L"alice")));
    EXPECT_EQ(storedAccount(L"alice").fullName.in(), std::wstring(50, L'\u00e9'));
    EXPECT_EQ(storedAccount(L"alice").description.in(), std::wstring(100, L'd'));
    EXPECT_EQ(count("tbl_SMGroup where GroupName = '_private_alice'"), 1);
    EXPECT_GT(createUser(admin(), L"bob"), id);
}

TEST_F(Creation, EachRefusalIsAuditedAndStoresNothing)
{
    root.write("etc/security/blacklist.conf", " root \r\n");
    restart();
    createUser(admin(), L"taken");
    createUser(admin(), L"gone");
    users().deleteUser(admin(), named({L"gone"}));
    const struct {
        const char* exception;
        LogResult reason;
        void (*spoil)(UserAccount&);
    } cases[] = {
        {"UNKNOWN", LogResult::SystemException, [](UserAccount& a) { a.userType = EXTERNAL_USER; }},
        {"SM_EXIST_USER", LogResult::ExistUser, [](UserAccount& a) { a = accountOf(L"TAKEN"), a.maxLoginNum = 999; }},
        {"SM_INVALID_DURATION", LogResult::InvalidDuration,
         [](UserAccount& a) { append(a.loginDurations, LoginDuration{}); }},
        {"SM_INVALID_NAME", LogResult::InvalidName, [](UserAccount& a) { a = accountOf(L"a*b"); }},
        {"SM_INVALID_NAME", LogResult::NameInBlackList, [](UserAccount& a) { a = accountOf(L"root"); }},
        {"SM_SMUSER_BEEN_DELETED", LogResult::UserWasDeleted, [](UserAccount& a) { a = accountOf(L"gone"); }},
        {"BAD_PARAM", LogResult::InvalidParameter, [](UserAccount& a) { a.pwdValidDays = -1; }},
        {"BAD_PARAM", LogResult::InvalidParameter, [](UserAccount& a) { a.noLoginPolicy = 3; }},
        {"BAD_PARAM", LogResult::InvalidParameter, [](UserAccount& a) { a.loginMaxInterval = 1001; }},
        {"BAD_PARAM", LogResult::InvalidParameter, [](UserAccount& a) { a.maxLoginNum = 256; }},
        {"BAD_PARAM", LogResult::InvalidParameter, [](UserAccount& a) { a.userInactiveTime = 9; }},
    };
    for (const auto& refusal : cases) {
        UserAccount account = accountOf(L"alice");
        refusal.spoil(account);
        expectRefusal(refusal.exception, refusal.reason, [&] { createUser(admin(), account); });
    }
    expectRefusal("SM_PWD_POLICY_CHECK_ERR", LogResult::PasswordPolicyCheckFailed,
                  [&] { createUser(admin(), accountOf(L"alice"), "short"); });
    expectRefusal("SM_EXCEED_RIGHT", LogResult::ExceedRight, [&] { createUser(login(L"taken"), L"alice"); });
    const SqlFault fault(pool(), SqlFault::containing("insert into tbl_SMGroup"));
    expectRefusal("SM_MIT_ERROR", LogResult::MitError, [&] { createUser(admin(), L"alice"); });

    EXPECT_EQ(count("tbl_SMUser"), 2);
    EXPECT_EQ(own(users().getAllUsers()).length(), 2U);
    EXPECT_NO_THROW(createUser(admin(), L"Root"));
}

TEST_F(Creation, AnSSAMemberManagesTheUsersHeCreatesAndNoOthers)
{
    const auto regional = login(userIn(admin(), L"rita", {L"Regional"}));
    createUser(admin(), L"other");

    createUser(regional, L"mine");

    const auto listed = [&](auto load, const SecurityToken& token) {
        UserAccountSeq_var accounts;
        (users().*load)(token, true, accounts.out());
        return toVector(accounts.in(), [](const UserAccount& account) { return account.userName.name; });
    };
    EXPECT_THAT(listed(&UserManagerImpl::loadAllUsersForProduct, regional), ElementsAre(L"rita", L"mine"));
    EXPECT_THAT(listed(&UserManagerImpl::loadAllUsers, regional), SizeIs(4));
    EXPECT_THAT(listed(&UserManagerImpl::loadAllUsers, login(L"other")), ElementsAre(L"other"));
    EXPECT_NO_THROW(users().deleteUser(regional, named({L"mine"})));
    EXPECT_EQ(count("tbl_AccessRec where SOTypeID = 103"), 0);
}

TEST_F(Creation, AnImportKeepsTheStoredPasswordAndJudgesEveryFlagOfTheDuration)
{
    createUser(admin(), L"alice");
    SMUserInfo exported;
    ASSERT_EQ(SMDBEngine::GetUserInfo(exported, L"alice"), STATUS_OK);
    const auto import = [&](const std::wstring& name, const auto& change) {
        SMUserInfo user = exported;
        user.userName = name;
        change(user);
        SMAuditObject audit(serviceToken(), L"createUser", Nerbaudit::Minor);
        return refusalOf([&] { users().importUser(serviceToken(), user, {}, audit); });
    };
    const auto lastDayOfTheMonth = [](SMUserInfo& user) {
        user.loginDuration.dayFlags.assign(31, 0);
        user.loginDuration.dayFlags.back() = 1;
    };

    EXPECT_EQ(import(L"copy", [](SMUserInfo&) {}), "");
    EXPECT_EQ(import(L"monthly", lastDayOfTheMonth), "");
    EXPECT_EQ(import(L" blank", [](SMUserInfo&) {}), "SM_INVALID_NAME");
    EXPECT_EQ(import(L"long", [](SMUserInfo& user) { user.pwdValidDays = 5000; }), "BAD_PARAM");
    EXPECT_EQ(import(L"north", [](SMUserInfo& user) { user.pwdValidDays = 5000, user.userType = EXTERNAL_USER; }), "");

    EXPECT_TRUE(isLive(login(L"copy")));
    EXPECT_EQ(count("tbl_SMUserACLMap where UserID = :1", userID(L"north")), 0);
}

TEST_F(Creation, TheBlackListSkipsLongNamesAndStopsAtItsLimit)
{
    UserNameBlackList& list = *UserNameBlackListSingleton::instance();
    const std::string longest = narrow(std::wstring(32, L'\u4e2d'));
    root.write("etc/security/blacklist.conf", "\xEF\xBB\xBF" + longest + "\n\t\n" + longest + "x");
    EXPECT_EQ(list.init(), UserNameBlackList::FileResult::NameTooLong);
    EXPECT_TRUE(list.check(longest) && !list.check(longest + "x"));

    std::string numbers;
    for (int i = 1; i <= 5001; ++i) {
        numbers += std::to_string(i) + "\n";
    }
    root.write("etc/security/blacklist.conf", numbers);
    EXPECT_EQ(list.init(), UserNameBlackList::FileResult::TooManyNames);
    EXPECT_TRUE(list.check("5000") && !list.check("5001") && !list.check(longest));
}

} // namespace
} // namespace Nerbsm::Testing
