#include "db/mappers/SMDBSessionManager.h"
#include "platform/crypto/NerbAESCipher.h"
#include "session/SessionCenter.h"
#include "support/Accounts.h"
#include "support/SqlFault.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using enum LogResult;

constexpr char kWrong[] = "N0t-the-one";

class Passwords : public Service {
protected:
    Passwords() { createUser(admin(), L"alice"); }

    static void change(const SecurityToken& token, const UserName& user, const char* from, const char* to)
    {
        users().changePassword(token, user, sent(from), sent(to));
    }

    /// Gives the session if the change has made it usable.
    static std::optional<SecuritySession> modify(const SecurityToken& token, const UserName& user, const char* from,
                                                 const char* to)
    {
        bool changed = true;
        SecuritySession_var session;
        users().modifyPassword(token, "", user, sent(from), sent(to), changed, session.out());
        return changed ? std::optional(session.in()) : std::nullopt;
    }

    static void reset(const SecurityToken& token, const UserName& user, bool mustChange = false)
    {
        users().resetPassword(token, user, sent(kSecondPassword), mustChange);
    }

    static std::string generate(const SecurityToken& token, const UserName& user)
    {
        PasswordString_var password;
        users().resetPasswordTMF(token, user, password.out(), false);
        return NerbAESCipher::decrypt(std::string(begin(password.in()), end(password.in())));
    }

    static std::string brokenPolicy(const std::function<void()>& work)
    {
        return thrownBy<SM_PWD_POLICY_CHECK_ERR>(work).text.in();
    }

    static std::int32_t storedStatusOf(const SecurityToken& token)
    {
        settle();
        Session session;
        SMDBSessionManagerSingleton::instance()->getSessionByID(TokenFields(token).sessionID, session);
        return static_cast<std::int32_t>(session.getStatus());
    }

    const UserName alice = userNamed(L"alice");
};

TEST_F(Passwords, NewUserMustChangeThePasswordBeforeWorking)
{
    UserAccount account = accountOf(L"bob");
    account.pwdStatus = PWDSTATUS_NEEDCHANGE;
    createUser(admin(), account);
    const auto bob = clientLogin(L"bob");
    ASSERT_FALSE(isLive(bob));

    change(bob, account.userName, kPassword, kSecondPassword);

    EXPECT_TRUE(isLive(bob));
    EXPECT_EQ(storedStatusOf(bob), 1);
    EXPECT_EQ(cachedUser(L"bob").passwordStatus, PWDSTATUS_NORMAL);
    expectCachedAccountsAreStored();
    EXPECT_FALSE(logsIn(L"bob", kPassword));
    EXPECT_TRUE(logsIn(L"bob", kSecondPassword));
    EXPECT_EQ(brokenPolicy([&] { change(bob, account.userName, kSecondPassword, kPassword); }), "PwdHisMonth");
}

TEST_F(Passwords, MustChangeSessionIsFreedOnlyByItsOwnUsersPassword)
{
    const auto bobsName = userNamed(userIn(admin(), L"bob"));
    users().setPwdStatus(admin(), bobsName, PWDSTATUS_NEEDCHANGE);
    const auto bob = clientLogin(L"bob");
    const UserName disguised{userID(L"alice"), L"bob"};

    EXPECT_EQ(refusalOf([&] { change(bob, disguised, kPassword, kSecondPassword); }), "SM_INVALID_TOKEN");
    EXPECT_EQ(refusalOf([&] { modify(bob, disguised, kPassword, kSecondPassword); }), "SM_INVALID_TOKEN");
    EXPECT_FALSE(isLive(bob));

    const auto session = modify(bob, userNamed(L"BOB"), kPassword, kSecondPassword);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sessionID, TokenFields(bob).sessionID); // NOLINT(bugprone-unchecked-optional-access): asserted
    EXPECT_TRUE(isLive(bob));
    EXPECT_FALSE(modify(bob, bobsName, kSecondPassword, kThirdPassword));
}

TEST_F(Passwords, TemporarySessionStaysTemporary)
{
    const auto token = login(L"alice");
    settle();
    SessionCenter& sessions = *SessionCenterSingleton::instance();
    sessions.updateStatus(TokenFields(token).sessionID, SessionStatus::TemporaryMustChangePassword);

    EXPECT_TRUE(modify(token, alice, kPassword, kSecondPassword));

    EXPECT_EQ(sessions.getSessionStatus(tokenText(token)), SessionStatus::Temporary);
}

TEST_F(Passwords, ChangeEndsTheOtherSessionsAndForcedChangeAll)
{
    const auto first = login(L"alice");
    const auto second = login(L"alice");
    EventRecorder events;

    change(first, alice, kPassword, kSecondPassword);
    EXPECT_TRUE(isLive(first));
    EXPECT_FALSE(isLive(second));

    users().forceChangePassword(alice, sent(kThirdPassword), sent(kSecondPassword));
    EXPECT_FALSE(isLive(first));
    EXPECT_TRUE(logsIn(L"alice", kThirdPassword));

    const std::string change = "modify password=" + std::to_string(makeDayBeginTime());
    EXPECT_THAT(userChanges(events), ElementsAre(change, change));
    expectCachedAccountsAreStored();
}

TEST_F(Passwords, OnlyAForcedChangeIgnoresTheMinimumAge)
{
    setPasswordPolicy("MinPwdValidDays", 2);
    const auto token = login(L"alice");

    EXPECT_EQ(brokenPolicy([&] { change(token, alice, kPassword, kSecondPassword); }), "MinPwdValidDays");
    EXPECT_EQ(brokenPolicy([&] { modify(token, alice, kPassword, kSecondPassword); }), "MinPwdValidDays");
    users().forceChangePassword(alice, sent(kSecondPassword), sent(kPassword));
    EXPECT_TRUE(logsIn(L"alice", kSecondPassword));
}

TEST_F(Passwords, ThirdWrongOldPasswordInARowIsAnsweredLate)
{
    const auto isLate = [](const wchar_t* user) {
        const auto start = Clock::steady();
        EXPECT_THROW(users().forceChangePassword(userNamed(user), sent(kThirdPassword), sent(kWrong)),
                     SM_WRONG_PASSWORD);
        return Clock::steady() - start >= 10s;
    };
    createUser(admin(), L"bob");

    EXPECT_FALSE(isLate(L"alice"));
    Clock::advance(1790s);
    EXPECT_FALSE(isLate(L"Alice"));
    EXPECT_FALSE(isLate(L"bob"));
    Clock::advance(1790s);
    EXPECT_TRUE(isLate(L"ALICE"));
    EXPECT_TRUE(isLate(L"alice"));

    Clock::advance(1800s);
    EXPECT_FALSE(isLate(L"alice"));
    EXPECT_FALSE(isLate(L"alice"));
    users().forceChangePassword(alice, sent(kSecondPassword), sent(kPassword));
    EXPECT_FALSE(isLate(L"alice"));
}

TEST_F(Passwords, RefusedChanges)
{
    const auto fixed = userNamed(userIn(admin(), L"fixed"));
    users().setPwdStatus(admin(), fixed, PWDSTATUS_CANNOTCHANGE);
    const auto remote = userNamed(userIn(admin(), L"remote"));
    setUserType(L"remote", REMOTE_USER);
    const auto token = login(L"alice");
    const UserName disguisedAdmin{userID(kAdmin), L"alice"};
    const auto withFault = [&] {
        const SqlFault fault(pool(), SqlFault::commit());
        change(token, alice, kPassword, kSecondPassword);
    };

    expectRefused({
        {"no token", [&] { change({}, alice, kPassword, kSecondPassword); }, "SM_INVALID_TOKEN", {}},
        {"no token comes before no user",
         [&] { modify({}, userNamed(L"nobody"), kPassword, kSecondPassword); },
         "SM_INVALID_TOKEN",
         {}},
        {"no user", [&] { modify(token, userNamed(L"nobody"), kPassword, kSecondPassword); }, "SM_UNKNOWN_USER",
         UnknownUser},
        {"wrong old password", [&] { change(token, alice, kWrong, kSecondPassword); }, "SM_WRONG_PASSWORD",
         WrongPassword},
        {"not enciphered",
         [&] { users().changePassword(token, alice, sent(kPassword), toSequence<PasswordString>({1})); },
         "SM_WRONG_PASSWORD", WrongPassword},
        {"weak", [&] { change(token, alice, kPassword, "Sh0rt"); }, "SM_PWD_POLICY_CHECK_ERR",
         PasswordPolicyCheckFailed},
        {"fixed", [&] { change(token, fixed, kPassword, kSecondPassword); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"fixed, modified", [&] { modify(token, fixed, kPassword, kSecondPassword); }, "SM_FORBIT_CHANGE",
         ForbidChange},
        {"remote", [&] { modify(token, remote, kPassword, kSecondPassword); }, "SM_SMGROUPRIGHT_RESTRICT",
         GroupRightRestricted},
        {"super user in lower case",
         [&] { change(token, userNamed(L"administrator"), kAdminPassword, kSecondPassword); }, "SM_EXCEED_RIGHT",
         ExceedRight},
        {"super user by id", [&] { modify(token, disguisedAdmin, kAdminPassword, kSecondPassword); }, "SM_EXCEED_RIGHT",
         ExceedRight},
        {"database", withFault, "SM_MIT_ERROR", MitError},
    });
}

TEST_F(Passwords, ResetEndsTheSessionsAndRaisesTheAlarm)
{
    const auto token = login(L"alice");
    EventRecorder events;

    reset(admin(), alice, true);

    EXPECT_EQ(lastAuditDetail(), "User: alice \nMust change password at next login: Yes");
    EXPECT_FALSE(isLive(token));
    EXPECT_THAT(userChanges(events), ElementsAre("reset password=" + std::to_string(makeDayBeginTime())));
    const auto alarm = alarms().back();
    EXPECT_EQ(alarm["ALARMID"], 298);
    EXPECT_THAT(alarm["HEADSTR"].get<std::string>(), MatchesRegex("User=alice, Time of the password reset=..:..:.."));
    EXPECT_EQ(alarm["ADDINFO"], "Reset user password");
    expectCachedAccountsAreStored();
    EXPECT_FALSE(logsIn(L"alice", kPassword));
    EXPECT_FALSE(isLive(clientLogin(L"alice", kSecondPassword)));
}

TEST_F(Passwords, ResetClearsMustChangeButKeepsCannotChange)
{
    users().setPwdStatus(admin(), alice, PWDSTATUS_NEEDCHANGE);
    reset(admin(), alice);
    EXPECT_EQ(cachedUser(L"alice").passwordStatus, PWDSTATUS_NORMAL);

    users().setPwdStatus(admin(), alice, PWDSTATUS_CANNOTCHANGE);
    users().resetPassword(admin(), alice, sent(kThirdPassword), false);
    EXPECT_EQ(cachedUser(L"alice").passwordStatus, PWDSTATUS_CANNOTCHANGE);
    expectCachedAccountsAreStored();
}

TEST_F(Passwords, GeneratedPasswordLogsIn)
{
    const auto token = login(L"alice");

    const std::string password = generate(admin(), alice);

    EXPECT_THAT(password, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_FALSE(isLive(token));
    EXPECT_EQ(alarms().back()["ALARMID"], 298);
    EXPECT_TRUE(logsIn(L"alice", password));
    EXPECT_NE(generate(admin(), alice), password);
}

TEST_F(Passwords, AccountManagerResetsItsOwnPasswordWithoutRightOrAlarm)
{
    const auto token = login(L"alice");
    const std::size_t raised = alarms().size();

    users().resetPasswordFrom4A(token, alice, sent(kSecondPassword), false);

    EXPECT_TRUE(isLive(token));
    EXPECT_EQ(alarms().size(), raised);
    EXPECT_TRUE(logsIn(L"alice", kSecondPassword));
}

TEST_F(Passwords, RefusedResets)
{
    setSetting("common/SMRightRestrict", "1");
    restart();
    const auto manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
    const auto colleague = userNamed(userIn(admin(), L"colleague", {L"SMManagers"}));
    const auto remote = userNamed(userIn(admin(), L"remote"));
    setUserType(L"remote", REMOTE_USER);
    const auto plain = login(L"alice");
    const auto from4A = [](const SecurityToken& token, const UserName& user) {
        users().resetPasswordFrom4A(token, user, sent(kSecondPassword), false);
    };
    const auto withFault = [&] {
        const SqlFault fault(pool(), SqlFault::commit());
        generate(manager, alice);
    };

    expectRefused({
        {"no right", [&] { reset(plain, remote); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"no right, posing as the user",
         [&] {
             from4A(plain, {userID(L"remote"), L"alice"});
         },
         "SM_EXCEED_RIGHT", ExceedRight},
        {"no right to generate one's own", [&] { generate(plain, alice); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"one's own", [&] { reset(manager, userNamed(L"MANAGER")); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"the super user's own", [&] { reset(admin(), userNamed(kAdmin)); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"the super user's", [&] { from4A(manager, userNamed(L"administrator")); }, "SM_EXCEED_RIGHT", ExceedRight},
        {"protected", [&] { reset(manager, colleague); }, "SM_SMGROUPRIGHT_RESTRICT", GroupRightRestricted},
        {"remote", [&] { reset(manager, remote); }, "SM_SMGROUPRIGHT_RESTRICT", GroupRightRestricted},
        {"no user",
         [&] {
             reset(manager, {4711, L"alice"});
         },
         "SM_UNKNOWN_USER", UnknownUser},
        {"used", [&] { users().resetPassword(manager, alice, sent(kPassword), false); }, "SM_PWD_POLICY_CHECK_ERR",
         PasswordPolicyCheckFailed},
        {"database", withFault, "UNKNOWN", UnknownException},
    });
    EXPECT_NO_THROW(from4A(manager, remote));
}

TEST_F(Passwords, CopyForSingleSignOnGoesOnlyToItsOwnerAndTheSuperUser)
{
    const auto copyFor = [this](const SecurityToken& token) {
        PasswordString_var password;
        users().getLdapUserPassword(token, alice, password.out());
        return NerbAESCipher::tryDecrypt(std::string(begin(password.in()), end(password.in())));
    };
    EXPECT_EQ(copyFor(admin()), "");

    setConfValue("ldapServerSupportSSO", "1");
    restart();
    reset(admin(), alice);

    for (const SecurityToken& token : {login(L"alice", kSecondPassword), admin(), serviceToken()}) {
        EXPECT_EQ(copyFor(token), kSecondPassword);
    }
    EXPECT_THROW(copyFor(login(userIn(admin(), L"manager", {L"SMManagers"}))), SM_EXCEED_RIGHT);
}

TEST_F(Passwords, QueriesJudgeWithoutChanging)
{
    const auto policyFor = [](const PasswordString& password) {
        return brokenPolicy([&] { users().checkUserPwdValidity(password); });
    };
    EXPECT_NO_THROW(users().checkUserPwdValidity(sent(kPassword)));
    EXPECT_EQ(policyFor({}), "MinPwdLength");
    EXPECT_EQ(policyFor(toSequence<PasswordString>({1, 2, 3})), "MinPwdLength");
    EXPECT_EQ(policyFor(sent("No-digits-here")), "MinNumberNum");
    EXPECT_EQ(policyFor(sent("Far-t00-long-for-the-policy")), "MaxPwdLength");

    EXPECT_NO_THROW(users().checkPassPolicy(alice, sent(kSecondPassword)));
    EXPECT_EQ(brokenPolicy([&] { users().checkPassPolicy(alice, sent(kPassword)); }), "PwdHisMonth");
    EXPECT_THROW(users().checkPassPolicy(userNamed(L"nobody"), sent(kPassword)), SM_UNKNOWN_USER);
    EXPECT_THROW(users().checkPassPolicy(alice, toSequence<PasswordString>({1})), CORBA::UNKNOWN);
}

TEST_F(Passwords, EveryVerdictButSuccessIsARefusal)
{
    using namespace smPWDAPI;
    for (int verdict = PWD_POLICY_SUCCESS + 1; verdict <= PWD_POLICY_PWD_RESTRICTED_CHAR; ++verdict) {
        EXPECT_THROW(users().dealPwdPolicyCheckResult(PwdPolicyCheckResult(verdict)), SM_PWD_POLICY_CHECK_ERR)
            << verdict;
    }
    EXPECT_THROW(users().dealPwdPolicyCheckResult(PWD_POLICY_PWD_DATABASE_ERROR), SM_DB_ERROR);
}

TEST_F(Passwords, StateFollowsTheCalendar)
{
    const auto stateOn = [this, base = makeDayBeginTime()](int day) {
        Clock::set(base + day * kSecondsPerDay + kSecondsPerHour);
        int daysLeft = 0;
        std::int32_t status = 0;
        UserType type{};
        const int state = users().isPWDMustChanged(alice, daysLeft);
        return std::tuple(state, daysLeft, users().checkpassExpiryDate(L"alice", status, type));
    };

    EXPECT_EQ(stateOn(82), std::tuple(UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_NOTEXP, 1000, false));
    EXPECT_EQ(stateOn(83), std::tuple(UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_NOTEXP, 7, false));
    EXPECT_EQ(stateOn(90), std::tuple(UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_EXP, -1, true));
    users().setPwdStatus(serviceToken(), alice, PWDSTATUS_CANNOTCHANGE);
    EXPECT_EQ(stateOn(90), std::tuple(UserManagerImpl::NOTMODIFY_NOTCHANGE_EXP, -1, true));
    setUserType(L"alice", EXTERNAL_USER);
    EXPECT_FALSE(std::get<bool>(stateOn(90)));
}

} // namespace
} // namespace Nerbsm::Testing
