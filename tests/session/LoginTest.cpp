// Logging in and out, and what refuses a login.

#include <thread>

#include "framework/ProcessLocks.h"
#include "runtime/Text.h"
#include "runtime/TimerHandler.h"
#include "session/acl/ACLManager.h"
#include "session/login/NBLoginProcess.h"
#include "support/Await.h"
#include "support/OutsideClient.h"
#include "support/Sessions.h"
#include "support/SqlFault.h"
#include "support/Users.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {
namespace {

using enum LoginReason;

// Adds the addresses as a system ACL first and then binds the user to it by the address text; the
// ID handed back is not needed. A failed ASSERT leaves only this helper, with the user still
// unbound.
void bindTo(const SecurityToken& by, const std::wstring& user, ACLType type, const char* addresses)
{
    std::int32_t aclID = 0;
    ASSERT_EQ(ACLManagerSingleton::instance()->addSysACL({0, type, addresses, L""}, aclID), ACLResult::Done);
    users().setUserACLs(by, userNamed(user), toSequence<StringSeq>({addresses}));
}

/// Every day, from midnight up to the given hour.
LoginDurationSeq untilHour(unsigned short hour)
{
    // One entry for each day of the week, all set. The dates span 2001 to 2037, so that with a
    // clock between them the hour alone decides.
    const auto everyDay = toSequence<WeekDaySettings>(std::vector<int>(7, true));
    return toSequence<LoginDurationSeq>(
        {LoginDuration{{2001, 1, 1}, {2037, 12, 31}, {0, 0, 0}, {hour, 0, 0}, everyDay}});
}

/// The least processor time of a few refusals of a wrong password, which a busy machine stretches least.
double leastSecondsOfRefusal(const std::wstring& user)
{
    double least = std::numeric_limits<double>::max();
    // Three rounds stay below the five wrong passwords that lock a user. A second call for the
    // same name would reach the lock, and fail on UserLocked, unless a login or a restart has
    // reset the count in between.
    for (int round = 0; round < 3; ++round) {
        least =
            std::min(least, processorSecondsOf([&] { EXPECT_EQ(tryLogin(user, kWrongPassword), WrongCredentials); }));
    }
    return least;
}

/// What `viewlogin` answers.
struct View {
    explicit View(const std::wstring& user, std::string_view password = kPassword)
        : token(own(sessions().viewlogin(userNamed(user), sent(password), kTerminal, account.out(), pwdState, pwdDays,
                                         session.out(), mode, restricted, serverTime, kClientType, unused, unused,
                                         unused)))
    {
    }

    UserAccount_var account;
    SecuritySession_var session;
    std::int16_t pwdState = 0;
    std::int32_t pwdDays = 0;
    // This and the next member start out as the opposite of what a fresh login should answer, so
    // an answer that the call left unwritten would fail the test.
    SystemMode mode = SINGLE_USER_MODE;
    bool restricted = true;
    std::int32_t serverTime = 0;
    std::int16_t unused = 0;
    // Has to stay the last member. Members are initialised in the order of their declaration, and
    // the call that makes the token writes into the ones above. Placed before them, it would write
    // into objects that do not exist yet, and their initialisers would then overwrite the answers.
    SecurityToken token;
};

TEST_F(Service, ALoginLeavesItsTracesAndTheLogoutUndoesThem)
{
    userIn(admin(), L"alice");
    EventRecorder events;

    // The name is given in capitals and the terminal with a port; the session below holds the name
    // as it was created and the address alone.
    const auto alice = login(L"ALICE", kPassword, "192.0.2.7:4711");

    const SecuritySession session = own(sessions().getSession(alice));
    EXPECT_STREQ(session.userName, L"alice");
    EXPECT_STREQ(session.terminal, "192.0.2.7");
    EXPECT_EQ(events.of(SMEvent::kUserLoggedIn).at(0).payload<SecuritySession>().sessionID, session.sessionID);
    EXPECT_EQ(storedStatus(alice), SessionStatus::Active);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::Online);
    EXPECT_EQ(lastAudit()["operation"], "Log in");

    logout(alice);

    EXPECT_THROW(sessions().checkToken(alice), SM_INVALID_TOKEN);
    EXPECT_FALSE(revives(alice, "192.0.2.7"));
    EXPECT_EQ(storedStatus(alice), std::nullopt);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::LoggedOut);
    EXPECT_EQ(lastAudit()["operation"], "Log out");
    const auto loggedOut = events.of(SMEvent::kSessionsLoggedOut).at(0);
    EXPECT_EQ(loggedOut.description, L"SM_LOGOUT_NORMAL");
    EXPECT_STREQ(loggedOut.payload<LogoutEventInfo>().params[0].value, "0");
}

TEST_F(Service, AMadeUpTokenEndsNobodysSession)
{
    // The session ID is the administrator's own, while the other fields are invented. All three
    // kinds of logout have to take such a token without an exception and still end nothing.
    const auto madeUp = tokenFrom("x;INTERNAL;1.2.3.4;7;" + std::to_string(sessionID(admin())) + ";mark;sign");
    for (const SecurityToken& token : {madeUp, forged(admin())}) {
        sessions().logout(token);
        sessions().neLogout(token);
        sessions().assignedLogout(token);
        EXPECT_FALSE(isLive(token));
    }
    EXPECT_TRUE(isLive(admin()));
    EXPECT_EQ(storedStatus(admin()), SessionStatus::Active);
}

TEST_F(Service, ALoggedOutTokenIsNotRebuiltFromARowThatIsStillThere)
{
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    const auto alice = login(userIn(admin(), L"alice"));
    // The row has to be stored before the other client can lock it, and a login answers before the
    // worker has stored its row.
    settle();
    OutsideClient other(database.address());
    other.lockRows("tbl_SessionTable", "SessionID = " + std::to_string(sessionID(alice)));

    EXPECT_EQ(refusalOf([&] { sessions().logout(alice); }), "UNKNOWN") << "answered as done, though not stored";
    waitUntilHeldBack();

    // Without the row the last check would prove nothing, as there would be no stored session to
    // rebuild the token from.
    ASSERT_EQ(count("tbl_SessionTable where SessionID = :1", sessionID(alice)), 1);
    EXPECT_FALSE(revives(alice));
}

TEST_F(Service, ABadLoginIsRefusedWithItsReason)
{
    userIn(admin(), L"alice");
    users().setAccountValidity(admin(), userNamed(userIn(admin(), L"disabled")), false);

    EXPECT_EQ(tryLogin(L"alice", kWrongPassword), WrongCredentials);
    EXPECT_EQ(tryLogin(L"alice", ""), WrongCredentials);
    EXPECT_EQ(tryLogin(L"nobody"), WrongCredentials);
    EXPECT_EQ(tryLogin(L""), WrongCredentials);
    // A semicolon separates the fields of a token, as in the made-up one above, so neither a name
    // nor a terminal that contains one gets a session.
    EXPECT_EQ(tryLogin(L"alice;SUPER"), WrongCredentials);
    EXPECT_EQ(tryLogin(L"alice", kPassword, "192.0.2.1;1;1"), InvalidTerminal);
    EXPECT_EQ(tryLogin(L"disabled"), InvalidAccount);
    EXPECT_EQ(loginRefusalOf([] { sessions().login(userNamed(L"alice"), sent(kPassword), kTerminal, 77); }),
              UnknownClientType);

    // While this file exists a login is refused, except from 1.1.1.1. That one login and the
    // administrator's make the 2 session rows counted below, so no refusal has left a row.
    root.write("init/.initing", "");
    EXPECT_EQ(tryLogin(L"alice"), SystemInitializing);
    EXPECT_EQ(tryLogin(L"alice", kPassword, "1.1.1.1"), std::nullopt);
    settle();
    EXPECT_EQ(count("tbl_SessionTable"), 2);
}

TEST_F(Service, AnUnknownNameIsRefusedAfterAsMuchWorkAsAWrongPassword)
{
    // At the tests' usual cost the hash is too cheap to stand out from the rest of a refusal.
    setSetting("passwordHash/MemoryKiB", "16384");
    const auto alice = login(userIn(admin(), L"alice"));
    using Attempt = std::function<void(const std::wstring& user)>;
    // Eight calls that check a name and a password. The terminal unlock alone needs a live
    // session, which is why alice logs in before the list is built.
    const std::pair<const char*, Attempt> roads[] = {
        {"login", [](const std::wstring& user) { login(user, kWrongPassword); }},
        {"view login", [](const std::wstring& user) { View(user, kWrongPassword); }},
        {"NE login",
         [](const std::wstring& user) {
             UserAccount_var account;
             own(sessions().neLogin(userNamed(user), sent(kWrongPassword), kTerminal, kClientType, account.out()));
         }},
        {"assigned login",
         [](const std::wstring& user) {
             own(sessions().assignedLogin(userNamed(user), sent(kWrongPassword), kTerminal));
         }},
        {"northbound login",
         [](const std::wstring& user) {
             own(NBLoginProcess(userNamed(user), sent(kWrongPassword), kTerminal).login());
         }},
        {"password check",
         [](const std::wstring& user) {
             sessions().validatePassword(userNamed(user), sent(kWrongPassword), kTerminal);
         }},
        {"northbound password check",
         [](const std::wstring& user) {
             std::int32_t lockMinutes = 0;
             std::int32_t expiryDays = 0;
             sessions().validateUserPasswdForAsnNB(userNamed(user), sent(kWrongPassword), lockMinutes, expiryDays,
                                                   kTerminal);
         }},
        {"terminal unlock",
         [&](const std::wstring& user) { sessions().unlockTerminal(alice, userNamed(user), sent(kWrongPassword)); }},
    };
    int unknown = 0;
    for (const auto& [road, attempt] : roads) {
        const auto refusedAs = [&](const std::wstring& user) {
            return processorSecondsOf([&] { EXPECT_THROW(attempt(user), CORBA::Exception) << road; });
        };
        const double wrongPassword = refusedAs(L"alice");
        // Counts on from road to road, as nobody1, nobody2 and so forth, so that no unknown name
        // is met twice and comes closer to its lock.
        const double unknownName = refusedAs(L"nobody" + std::to_wstring(++unknown));
        // Asks for a lower bound alone: if a wrong password costs 40 ms, an unknown name has to
        // cost more than 10 ms. An answer given without a hash would fall far below that.
        EXPECT_GT(unknownName, wrongPassword / 4) << road << ": " << unknownName << " s against " << wrongPassword;
    }
}

TEST_F(Service, AfterTheCostRisesAWrongPasswordOfAnOlderFormTakesAsLongAsAnUnknownName)
{
    userIn(admin(), L"alice"); // at the tests' cost, a thousandth of the one below
    setSetting("passwordHash/MemoryKiB", "16384");

    const double wrongPassword = leastSecondsOfRefusal(L"alice");
    const double unknownName = leastSecondsOfRefusal(L"nobody");
    // The bounds hold in both directions, since a refusal that is clearly quicker or slower would
    // tell a known name from an unknown one. At 40 ms for the unknown name, the known one may take
    // between 20 and 80 ms.
    EXPECT_GT(wrongPassword, unknownName / 2) << wrongPassword << " s against " << unknownName;
    EXPECT_LT(wrongPassword, unknownName * 2) << wrongPassword << " s against " << unknownName;
}

TEST_F(Service, AfterTheCostFallsAnUnknownNameTakesAsLongAsAWrongPasswordOfAHeavierForm)
{
    setSetting("passwordHash/MemoryKiB", "16384");
    userIn(admin(), L"alice");
    userIn(admin(), L"bob");
    setSetting("passwordHash/MemoryKiB", "8"); // the tests' cost again

    // Each unknown name counts down to a lock as a known one does, so each round has its own.
    int unknown = 0;
    const auto expectAlike = [&](const std::wstring& user, const char* when) {
        const double wrongPassword = leastSecondsOfRefusal(user);
        const double unknownName = leastSecondsOfRefusal(L"nobody" + std::to_wstring(++unknown));
        EXPECT_GT(unknownName, wrongPassword / 2) << when << ": " << unknownName << " s against " << wrongPassword;
        EXPECT_LT(unknownName, wrongPassword * 2) << when << ": " << unknownName << " s against " << wrongPassword;
        return wrongPassword;
    };
    expectAlike(L"alice", "at once");
    // The heaviest cost has to be found anew from the stored forms now. The restart also resets
    // the count of alice, which stands at three and would reach the lock within the next three
    // rounds.
    restart();
    const double heavier = expectAlike(L"alice", "after a restart");
    // Bob's form is of the lower cost now, but alice's still weighs on every check, his included.
    logout(login(L"bob"));
    expectAlike(L"bob", "once one form is of the lower cost");

    // The super user's, whose login made the others, was stored again at the higher cost then.
    for (const auto& [user, password] : {std::pair(L"alice", kPassword), std::pair(kAdmin, kAdminPassword)}) {
        // A login with the right password stores the form again at the lower cost. Once these two
        // are done no heavy form is left, and after the restart an unknown name has to cost less
        // than a quarter of what it did.
        logout(login(user, password));
    }
    restart();
    EXPECT_LT(leastSecondsOfRefusal(L"nobody" + std::to_wstring(++unknown)), heavier / 4) << "once no form is heavier";
}

TEST_F(Service, ALoginStoresAnOlderFormAgainAtTheCurrentCostAndLeavesItsDatesAndHistory)
{
    userIn(admin(), L"alice");
    const auto account = [] {
        return db()
            ->rows<std::string, int, int>(
                "select nerb_password, nerb_passwordexpirydate, nerb_passwordstatus "
                "from tbl_SMUser where UserName = 'alice'")
            .at(0);
    };
    const auto history = [] {
        return db()->rows<std::string, int, int>(
            "select h.nerb_password, modifyTime, NumInUser "
            "from tbl_SMUserHistoryRec h join tbl_SMUser u on h.UserID = u.UserID "
            "where UserName = 'alice' order by NumInUser");
    };
    const auto [olderForm, changeDay, status] = account();
    const auto olderHistory = history();
    ASSERT_EQ(olderHistory.size(), 1U);
    setSetting("passwordHash/MemoryKiB", "64");
    setSetting("passwordHash/Passes", "2");
    settle();
    // Marks the end of the records so far. The settle before it is needed, or late records of the
    // preparation would be taken for those of the logins.
    const std::size_t audited = auditRecords().size();

    EXPECT_EQ(tryLogin(L"alice", kWrongPassword), WrongCredentials);
    EXPECT_EQ(std::get<0>(account()), olderForm);
    logout(login(L"alice"));

    const std::string form = std::get<0>(account());
    // The 64 and the 2 between the dollar signs are the memory and the passes set above, so each
    // form tells the cost that it was made at.
    EXPECT_THAT(form, testing::MatchesRegex(R"([0-9a-f]{64}\$argon2id\$64\$2\$[0-9a-f]{32})"));
    EXPECT_EQ(account(), std::tuple(form, changeDay, status));
    // The history keeps its single row, with its old time and number and only the form exchanged.
    // A second row would make the login look like a change of the password.
    EXPECT_EQ(history(), decltype(olderHistory)({{form, std::get<1>(olderHistory[0]), 1}}));
    settle();
    std::vector<std::string> operations;
    for (const nlohmann::json& record : auditRecords() | std::views::drop(audited)) {
        operations.push_back(record["operation"]);
    }
    EXPECT_THAT(operations, testing::ElementsAre("Log in", "Log in", "Log out"));

    // The cache holds the new form, and so does the database after a restart: neither login hashes it again.
    logout(login(L"alice"));
    restart();
    logout(login(L"alice"));
    EXPECT_EQ(std::get<0>(account()), form);
}

TEST_F(Service, ALoginWhoseNewFormCannotBeStoredSucceedsAndKeepsTheOlderFormUntilTheNext)
{
    userIn(admin(), L"alice");
    const auto storedForm = [] {
        return *db()->value<std::string>("select nerb_password from tbl_SMUser where UserName = 'alice'");
    };
    const std::string olderForm = storedForm();
    setSetting("passwordHash/Passes", "2");

    // The statements that store it: in his row, and then in his history, which must not change without his row.
    for (const char* statement :
         {"update tbl_SMUser set nerb_password", "update tbl_SMUserHistoryRec set nerb_password"}) {
        // The fault lasts for one round. In the second round the update of the user's row goes
        // through and that of the history fails, so the row shows the older form only if both are
        // undone together.
        const SqlFault fault(pool(), SqlFault::containing(statement));
        logout(login(L"alice"));
        EXPECT_TRUE(fault.fired()) << statement;
        EXPECT_EQ(storedForm(), olderForm) << statement;
    }
    // The cache kept the older form too, so the next login stores the new one.
    logout(login(L"alice"));
    EXPECT_THAT(storedForm(), testing::HasSubstr("$argon2id$8$2$"));
}

TEST_F(Service, ALoginStoresAnOlderFormAgainOnlyWhileNoReloadOfThePasswordsReadsThem)
{
    userIn(admin(), L"alice");
    const auto storedForm = [] {
        return *db()->value<std::string>("select nerb_password from tbl_SMUser where UserName = 'alice'");
    };
    const std::string olderForm = storedForm();
    setSetting("passwordHash/Passes", "2");

    // The reload of the passwords into the cache reads this lock, and would put the older form back.
    std::optional<ReadGuard> reload(ConfigMutex);
    std::thread loggingIn([] { logout(login(L"alice")); });
    EXPECT_TRUE(awaitSign([] { return ConfigMutex.writersInLine() == 1; })) << "the login did not come to store it";
    EXPECT_EQ(storedForm(), olderForm);
    // Has to come before the join: the login waits for this lock, and its thread would never end.
    // The checks above are EXPECTs, since an ASSERT would leave the test with a thread not yet
    // joined, which ends the process.
    reload.reset();
    loggingIn.join();
    EXPECT_THAT(storedForm(), testing::HasSubstr("$argon2id$8$2$"));
}

TEST_F(Service, InAgentModeAnUnknownNameIsRefusedAsQuicklyAsAWrongPassword)
{
    setSetting("common/SupportTovinAgent", "YES");
    restart();
    setSetting("passwordHash/MemoryKiB", "16384");
    userIn(admin(), L"alice");

    // The agent mode stores passwords in their transfer form, which takes no hash to check.
    const double wrongPassword =
        processorSecondsOf([] { EXPECT_EQ(tryLogin(L"alice", kWrongPassword), WrongCredentials); });
    const double unknownName =
        processorSecondsOf([] { EXPECT_EQ(tryLogin(L"nobody", kWrongPassword), WrongCredentials); });
    // The margin is a fixed 5 ms, because two times close to zero have no useful ratio. The raised
    // memory cost makes a hash expensive enough to exceed it, should one be made for the unknown
    // name.
    EXPECT_LT(unknownName, wrongPassword + 0.005);
}

TEST_F(Service, ACLsDecideWhereAUserMayLogIn)
{
    struct Case {
        const wchar_t* user;
        ACLType type;
        const char* addresses;
        std::vector<const char*> admitted;
        std::vector<const char*> refused;
    };
    // A block leaves out its lowest and its highest address: the /24 admits .1 to .254, while the
    // /31 holds just .4 and .5 and so admits none. A range includes both ends. Leading zeros in
    // the address of a terminal make no difference.
    const Case cases[] = {
        {L"single", ACL_ADDRESS, "10.1.2.3", {"10.1.2.3", "010.001.002.003"}, {"10.1.2.4", "10.1.2", "", "::1"}},
        {L"block", ACL_ADDRESS, "10.1.2.0/24", {"10.1.2.1", "10.1.2.254"}, {"10.1.2.0", "10.1.2.255", "10.1.3.1"}},
        {L"tiny", ACL_ADDRESS, "10.1.2.4/31", {}, {"10.1.2.4", "10.1.2.5"}},
        {L"range", ACL_RANGE, "10.1.2.3 ~ 10.1.2.9", {"10.1.2.3", "10.1.2.9"}, {"10.1.2.2", "10.1.2.10"}},
    };
    for (const Case& each : cases) {
        bindTo(admin(), userIn(admin(), each.user), each.type, each.addresses);
        for (const char* address : each.admitted) {
            EXPECT_EQ(tryLogin(each.user, kPassword, address), std::nullopt) << each.addresses << " " << address;
        }
        for (const char* address : each.refused) {
            EXPECT_EQ(tryLogin(each.user, kPassword, address), InvalidTerminal) << each.addresses << " " << address;
        }
    }
}

TEST_F(Service, TheCheckerEndsASessionThatItsACLNoLongerAdmits)
{
    const auto alice = login(userIn(admin(), L"alice"));
    bindTo(admin(), L"alice", ACL_ADDRESS, "10.1.2.3");
    EventRecorder events;

    tickFor(180s);

    EXPECT_FALSE(isLive(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::KickedOut);
    EXPECT_EQ(events.of(SMEvent::kSessionsLoggedOut).at(0).description, L"SM_LOGOUT_NOT_IN_ACL");
    EXPECT_TRUE(isLive(admin()));
}

TEST_F(Service, LoginDurationsRefuseALoginAndEndASession)
{
    // One minute before noon of the next day, inside the window that ends at 12. The 180 s that
    // pass later lead to 12:02, so that the running session and a new login both fall outside.
    Clock::set(makeDayBeginTime() + kSecondsPerDay + 12 * kSecondsPerHour - 60);
    users().setUserValidLoginDurations(admin(), userNamed(userIn(admin(), L"alice")), untilHour(12), false);
    const auto alice = login(L"alice");

    tickFor(180s);

    EXPECT_FALSE(isLive(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::OutsideDuration);
    EXPECT_EQ(tryLogin(L"alice"), OutsideDuration);
}

TEST_F(Service, TheLimitsOfAUserAndOfAGroupCountLiveSessions)
{
    UserAccount limited = accountOf(L"alice");
    limited.maxLoginNum = 1;
    createUser(admin(), limited);
    const auto alice = login(L"alice");
    EXPECT_EQ(tryLogin(L"alice"), UserSessionLimit);
    // This client type is not held to the limit: it logs in while the one session that alice is
    // allowed is still live.
    logout(own(sessions().login(userNamed(L"alice"), sent(kPassword), kTerminal, kUnlimitedClientType)));
    logout(alice);
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);

    UserGroupManagerSingleton::instance()->createUserGroup(admin(), {groupNamed(L"Shift"), 1});
    const auto bob = login(userIn(admin(), L"bob", {L"Shift"}));
    EXPECT_EQ(tryLogin(userIn(admin(), L"carol", {L"Shift"})), GroupSessionLimit);
    // There is no logout of bob here; leaving the group is enough to free its one place for carol.
    leaveGroups(admin(), L"bob", {L"Shift"});
    EXPECT_EQ(tryLogin(L"carol"), std::nullopt);
}

TEST_F(Service, SingleSessionModeAdmitsEachUserOnce)
{
    setSetting("common/SessionMode", "Single");
    restart();
    const auto alice = login(userIn(admin(), L"alice"));

    EXPECT_EQ(sessions().getSessionMode(alice), SINGLE_SESSION_MODE);
    EXPECT_EQ(tryLogin(L"alice"), AlreadyLoggedIn);
    logout(alice);
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
}

TEST_F(Service, OnlyTheViewLoginForcesTheChangeOfAnExpiredPassword)
{
    userIn(admin(), L"alice");
    const View fresh(L"alice");
    EXPECT_EQ(fresh.pwdState, UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_NOTEXP);
    EXPECT_EQ(fresh.mode, MULTI_USER_MODE);
    EXPECT_FALSE(fresh.restricted);
    EXPECT_NEAR(fresh.serverTime, Clock::now(), 5);
    EXPECT_TRUE(isLive(fresh.token));

    // The password has expired by then. The view login still answers with a token, but its session
    // is already dead and stored as waiting for the change, while a plain login with the same
    // password gets a live one.
    Clock::set(Clock::now() + 91 * kSecondsPerDay);
    const View expired(L"alice");

    EXPECT_EQ(expired.pwdState, UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_EXP);
    EXPECT_FALSE(isLive(expired.token));
    EXPECT_FALSE(revives(expired.token));
    EXPECT_EQ(storedStatus(expired.token), SessionStatus::MustChangePassword);
    EXPECT_TRUE(isLive(login(L"alice")));
}

TEST_F(Service, TheLoginHistoryReachesBackToThePreviousLogin)
{
    logout(login(userIn(admin(), L"alice")));
    pass(20s);
    const auto previous = login(L"alice");
    pass(30s);
    logout(previous);
    tryLogin(L"alice", kWrongPassword);
    const auto alice = login(L"alice");
    pass(40s);

    const LoginRecSeq history = own(sessions().getLoginRec(alice));

    // Oldest first: the previous login, the failed try and the present login. The very first login
    // lies before the previous one and is left out. The present session counts its online time up
    // to now, here 40 s.
    EXPECT_THAT(toVector(history, &LoginRec::succeeded), testing::ElementsAre(true, false, true));
    EXPECT_NEAR(history[0].onlineTime, 30, 3);
    EXPECT_EQ(history[1].onlineTime, 0);
    EXPECT_NEAR(history[2].onlineTime, 40, 3);
}

} // namespace
} // namespace Nerbsm::Testing
