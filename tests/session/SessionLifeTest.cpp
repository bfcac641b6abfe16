// A session between its login and its end: sleep, restart, kick-out, and what others see of it.

#include <atomic>
#include <future>

#include "platform/os/CallBudget.h"
#include "session/SessionCenter.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"
#include "support/Await.h"
#include "support/OutsideClient.h"
#include "support/Sessions.h"
#include "support/SqlFault.h"
#include "support/Stalls.h"
#include "support/Users.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// The longest that a silent session stays awake: five minutes, and the wait for the next sweep.
constexpr auto kUntilAsleep = 380s;

/// Creates a group that holds "Monitor_User" and gives its name.
std::wstring monitors(const SecurityToken& by)
{
    const UserGroupManagerImpl& groups = *UserGroupManagerSingleton::instance();
    groups.createUserGroup(by, {groupNamed(L"Monitors"), kUnlimitedSessions});
    const AuthInfo grant{
        request(L"SecurityApplication", "SecurityApplication", L"Monitor_User", SO_APP), {}, GRANT_OBJ_OP, true};
    // The two sequences run side by side: the list of grants at an index belongs to the group name
    // at the same index, so one group needs one list, here with a single grant.
    groups.grantAccess(by, toSequence<UserGroupNameSeq>({groupNamed(L"Monitors")}),
                       toSequence<AuthInfoSeqSeq>({toSequence<AuthInfoSeq>({grant})}));
    return L"Monitors";
}

std::vector<std::string> listedTokens(const SecurityToken& by)
{
    Nerbcommon::StringSeq_var tokens;
    const LoginSessionsSeq listed = own(sessions().getAllLoginSessions(by, tokens.out()));
    // The sessions and their tokens come back as two sequences that belong together place by
    // place, so their lengths have to agree.
    EXPECT_EQ(listed.length(), tokens->length());
    return toVector(tokens.in());
}

TEST_F(Service, ASilentSessionSleepsAndIsRevivedWithItsPresentGroups)
{
    const auto alice = login(userIn(admin(), L"alice", {monitors(admin())}));
    EventRecorder events;

    // The administrator's session is named here to be kept awake while alice falls silent. Of the
    // 380 s, 300 are the five minutes of silence and 80 leave room for the sweep.
    tickFor(kUntilAsleep, {admin()});

    EXPECT_TRUE(isLive(admin()));
    EXPECT_FALSE(isLive(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::Asleep);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::HeartbeatLost);
    EXPECT_THAT(toVector(events.of(SMEvent::kSessionsFellAsleep).at(0).payload<longSeq>()),
                ElementsAre(sessionID(alice)));

    // Done while she sleeps, so that the refusal at the end shows where a revived session takes
    // its groups from: from the present ones, not from those of its login.
    leaveGroups(admin(), L"alice", {L"Monitors"});
    EXPECT_FALSE(revives(alice, "192.0.2.99"));
    EXPECT_FALSE(revives(forged(alice)));
    ASSERT_TRUE(revives(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::Active);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::Online);
    EXPECT_EQ(refusalOf([&] { listedTokens(alice); }), "SM_EXCEED_RIGHT");
}

TEST_F(Service, ASessionThatSleptTooLongStaysDeadAndIsFinallyForgotten)
{
    const auto alice = login(userIn(admin(), L"alice"));
    tickFor(kUntilAsleep);

    // Half an hour more is too long for a revival, yet the row stays and still says asleep. Only
    // after the five days below is it gone.
    pass(30min);
    EXPECT_FALSE(revives(alice));
    EXPECT_EQ(storedStatus(alice), SessionStatus::Asleep);

    pass(5 * 24h);
    EXPECT_EQ(storedStatus(alice), std::nullopt);
}

TEST_F(Service, AfterARestartOnlyARealTokenOfAnOpenSessionIsRebuilt)
{
    userIn(admin(), L"alice", {monitors(admin())});
    // Four sessions of one user that differ in how they meet the restart: one logged out, one
    // kicked out, and two still open, of which one is revived at once and the other is tried half
    // an hour later.
    const auto loggedOut = login(L"alice");
    const auto kicked = login(L"alice");
    const auto late = login(L"alice");
    const auto open = login(L"alice");
    logout(loggedOut);
    sessions().logoutOtherBySessionid(admin(), sessionID(kicked));

    restart();

    EXPECT_FALSE(isLive(open));
    EXPECT_FALSE(revives(forged(open)));
    EXPECT_FALSE(revives(loggedOut));
    EXPECT_FALSE(revives(kicked));
    ASSERT_TRUE(revives(open));
    // The administrator has no session since the restart, so the list holds this one alone. The
    // next line has to come after it, as admin() logs him in again; his new session ID lies above
    // those given before the restart.
    EXPECT_THAT(listedTokens(open), ElementsAre(tokenText(open)));
    EXPECT_GT(sessionID(admin()), sessionID(open));

    pass(30min);
    EXPECT_FALSE(revives(late));
}

TEST_F(Service, ALogoutAfterARestartEndsTheStoredSessionForGood)
{
    const auto alice = login(userIn(admin(), L"alice"));
    restart();
    EventRecorder events;

    sessions().logout(forged(alice));
    {
        // Breaks the read of the stored session, which the logout needs because memory no longer
        // holds the session after the restart. The failed call is audited and leaves the row
        // asleep, so that the same token can still be logged out below.
        const SqlFault fault(pool(), SqlFault::containing("from tbl_SessionTable where SessionID"));
        EXPECT_EQ(refusalOf([&] { sessions().logout(alice); }), "UNKNOWN");
    }
    ASSERT_EQ(storedStatus(alice), SessionStatus::Asleep);
    EXPECT_EQ(lastAudit()["operation"], "Log out");
    EXPECT_EQ(lastAudit()["result"], 1);

    logout(alice);

    EXPECT_EQ(lastAudit()["operation"], "Log out");
    EXPECT_EQ(lastAudit()["result"], 0);
    EXPECT_THAT(lastAudit()["detail"], HasSubstr("alice"));
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::LoggedOut);
    EXPECT_EQ(storedStatus(alice), std::nullopt);
    const auto announced = events.of(SMEvent::kSessionsLoggedOut);
    // Neither the forged logout nor the failed one may be announced, so one event is left of three
    // calls.
    ASSERT_EQ(announced.size(), 1U);
    EXPECT_EQ(announced[0].description, L"SM_LOGOUT_NORMAL");
    EXPECT_EQ(announced[0].payload<LogoutEventInfo>().sessionID, sessionID(alice));
    restart();
    EXPECT_FALSE(revives(alice));
}

TEST_F(Service, AKickOutEndsASessionForGood)
{
    const auto alice = login(userIn(admin(), L"alice"));
    // Once the row is stored, the kick-out ends it in a transaction of its own, and that is where
    // the fault below meets the update.
    settle();
    EventRecorder events;
    EXPECT_THROW(sessions().logoutOtherBySessionid(alice, sessionID(admin())), SM_EXCEED_RIGHT);
    EXPECT_THROW(sessions().logoutOtherBySessionid(admin(), 4711), SM_UNKNOWN_SESSIONID);
    {
        const SqlFault fault(pool(), SqlFault::containing("update tbl_SessionTable"));
        EXPECT_THROW(sessions().logoutOtherBySessionid(admin(), sessionID(alice)), SM_DB_ERROR);
    }
    // The update failed, so the session has to go on in memory as well. Ended here alone, it would
    // be refused while its row still said active.
    ASSERT_TRUE(isLive(alice));

    sessions().logoutOtherBySessionid(admin(), sessionID(alice));

    EXPECT_FALSE(isLive(alice));
    EXPECT_FALSE(revives(alice));
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::KickedOut);
    EXPECT_EQ(lastAudit()["level"], Nerbaudit::Critical);
    EXPECT_THAT(lastAudit()["detail"], HasSubstr("alice"));
    const auto announced = events.of(SMEvent::kSessionsLoggedOut);
    // The two refused attempts and the failed one announce nothing; the single event names the
    // administrator as the one who acted.
    ASSERT_EQ(announced.size(), 1U);
    EXPECT_EQ(announced[0].description, L"SM_LOGOUT_KICK_OUT_BY_OTHER_USER");
    EXPECT_STREQ(announced[0].payload<LogoutEventInfo>().operatorName, kAdmin);
    EXPECT_EQ(announced[0].payload<LogoutEventInfo>().sessionID, sessionID(alice));
}

/// A status queued for the worker before a call stored a session's end itself, and stored after that call's
/// transaction, while the session was still live in memory: the row keeps the end.
TEST_F(Service, AStatusQueuedBeforeAStoredEndLeavesTheRowEnded)
{
    const auto alice = login(userIn(admin(), L"alice"));
    settle();
    std::promise<void> reached;
    std::promise<void> goOn;
    SMDealThread::post<Hold>(reached, goOn);
    // Waits until the worker is inside the hold. From then on the order is fixed: the status
    // package is queued, the row is ended directly, and goOn then lets the worker store the
    // package after that.
    reached.get_future().wait();
    SMDealThread::post<SMChangeSessionStatusPkg>(sessionID(alice), SessionStatus::Asleep);
    db()->execute("update tbl_SessionTable set Status = :1 where SessionID = :2", SessionStatus::KickedOut,
                  sessionID(alice));
    goOn.set_value();

    EXPECT_EQ(storedStatus(alice), SessionStatus::KickedOut);
}

/// Logs alice in once what is queued is stored, behind a stall of the worker that holds her session's row back until
/// `goOn` is kept.
SecurityToken loginBehindAStall(std::promise<void>& goOn)
{
    // What was queued before is stored first, so that the login's package is the one to wait
    // behind the stall. The promise goOn belongs to the caller, as the worker still needs it when
    // this function has returned; until it is kept, the worker stores nothing.
    settle();
    std::promise<void> reached;
    SMDealThread::post<Hold>(reached, goOn);
    reached.get_future().wait();
    return login(L"alice");
}

/// A call that ends alice's session, of which the worker has not stored the row yet, as the login's package waits
/// behind a stall; what the row says once the end is stored; and how the call fails when it is not stored in time.
struct OvertakingEnd {
    const char* name;
    std::function<void(const SecurityToken& alice)> run;
    SessionStatus stored;
    LoginRecStatus recorded;
    const char* failure; ///< the answer to a write that failed
    // Reverts what the call left in force, so that alice can log in for the next end. A kick-out
    // leaves nothing to revert.
    std::function<void()> undo;
};

/// Whether the stall ends within the call's budget.
struct OvertakingCase {
    const char* name;
    const char* lockTimeout; ///< in seconds; null for the default
    bool releasedInTime;
};

TEST_F(Service, AnEndThatOvertakesTheWorkerAnswersOnlyOnceTheWorkerHasStoredIt)
{
    const OvertakingEnd ends[] = {
        {"a kick-out",
         [&](const SecurityToken& alice) { sessions().logoutOtherBySessionid(admin(), sessionID(alice)); },
         SessionStatus::KickedOut, LoginRecStatus::KickedOut, "SM_DB_ERROR", [] {}},
        {"a disable", [&](const SecurityToken&) { users().setAccountValidity(admin(), userNamed(L"alice"), false); },
         SessionStatus::Disabled, LoginRecStatus::KickedOut, "SM_DB_ERROR",
         [&] { users().setAccountValidity(admin(), userNamed(L"alice"), true); }},
        // Its list has no SM_DB_ERROR, so that a failed write leaves it as UNKNOWN.
        {"a switch to single-user mode",
         [&](const SecurityToken&) { sessions().setSystemMode(admin(), SINGLE_USER_MODE, 0); },
         SessionStatus::SingleUserMode, LoginRecStatus::EndedBySingleUserMode, "UNKNOWN",
         [&] { sessions().setSystemMode(admin(), MULTI_USER_MODE, 0); }},
        // Nobody is answered: its audit record alone says whether the ends are stored.
        {"a delayed switch to single-user mode",
         [&](const SecurityToken&) {
             // The delay of 10 is run out by moving the clock 10 s and running the due timers
             // here, so that the wait for the worker falls into this call. A failure does not come
             // out of it as an exception, which is why the expected answer is empty.
             sessions().setSystemMode(admin(), SINGLE_USER_MODE, 10);
             Clock::advance(10s);
             sessions().scheduler().runDueTimers();
         },
         SessionStatus::SingleUserMode, LoginRecStatus::EndedBySingleUserMode, "",
         [&] { sessions().setSystemMode(admin(), MULTI_USER_MODE, 0); }},
    };
    // The default time-out comes first, because the setting that the second case makes stays in
    // force.
    const OvertakingCase cases[] = {
        {"the worker stores it within the budget", nullptr, true},
        {"the worker is held past the budget", "1", false},
    };
    userIn(admin(), L"alice");
    SMDealThread& worker = *SMDealThread::instance();
    for (const auto& [name, lockTimeout, releasedInTime] : cases) {
        SCOPED_TRACE(name);
        if (lockTimeout) {
            setSetting("databaseparam/sm_dbase/lockTimeout", lockTimeout);
            restart();
        }
        for (const OvertakingEnd& end : ends) {
            SCOPED_TRACE(end.name);
            admin(); // its login is stored before the stall, and none is queued behind it
            std::promise<void> goOn;
            const auto alice = loginBehindAStall(goOn);
            // Taken after the login, whose own package is already waiting, so that a higher count
            // points to the package of the end.
            const std::size_t queuedBefore = worker.queued();
            auto ended = std::async(std::launch::async, [&] { return refusalOf([&] { end.run(alice); }); });
            // Once the session has ended in memory and its end is queued, the call waits for the worker.
            const bool posted = awaitSign([&] { return !isLive(alice) && worker.queued() > queuedBefore; });
            EXPECT_TRUE(posted) << "the call did not end the session";
            // Shows that the end has really overtaken the login: its row does not exist yet, so
            // the call has nothing that it could update by itself.
            EXPECT_EQ(count("tbl_SessionTable where SessionID = :1", sessionID(alice)), 0) << "the row was there";
            if (releasedInTime) {
                // The call must still be unanswered after 100 ms, as nothing can be stored before
                // goOn is kept in the next line.
                EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout) << "answered before the end was stored";
                goOn.set_value();
                EXPECT_EQ(ended.get(), "");
                EXPECT_EQ(storedStatus(alice), end.stored) << "answered as done, though not stored";
            } else {
                // Here the worker is let go only after the answer. The call gives up when its 1 s
                // is over and reports a failure, but the session stays ended in memory and its end
                // stays queued, so that the row gets its final status after all.
                EXPECT_EQ(ended.get(), end.failure) << "answered as done, though not stored";
                EXPECT_FALSE(isLive(alice));
                goOn.set_value();
            }
            settle();

            // The audit keeps to the answer that was given: 1 for the call that gave up, although
            // the end is stored by now.
            EXPECT_EQ(lastAudit()["result"], releasedInTime ? 0 : 1);
            EXPECT_EQ(storedStatus(alice), end.stored);
            EXPECT_EQ(recordedStatus(alice), end.recorded);
            EXPECT_FALSE(revives(alice));
            end.undo();
        }
    }
}

/// A package without effect, and no session record, that notes the thread that ends it: the worker's, or the sender's
/// when it was turned away.
class Marker : public IBasePkg {
public:
    explicit Marker(std::thread::id& endedOn) : IBasePkg(PkgType::AuditDetail), m_endedOn(endedOn) {}
    ~Marker() override { m_endedOn = std::this_thread::get_id(); }

private:
    // Belongs to the test and has to outlive the package, whose destructor writes to it. A test
    // may read it only after the worker is idle, or when the package ended on the test's own
    // thread.
    std::thread::id& m_endedOn;
};

TEST_F(Service, AFullQueueTurnsAPackageAwayAfterTheTimeOutButKeepsEverySessionRecord)
{
    userIn(admin(), L"alice");
    const auto alice = login(L"alice");
    settle();
    SMDealThread& worker = *SMDealThread::instance();
    // With these marks a single waiting package fills the queue, and the time-out of zero turns
    // the next one away at once.
    worker.setWaterMark(0, 1);
    worker.setTimeOutValue(0s);
    std::promise<void> reached;
    std::promise<void> goOn;
    std::thread::id queuedOn;
    std::thread::id refusedOn;

    SMDealThread::post<Hold>(reached, goOn);
    reached.get_future().wait();
    SMDealThread::post<Marker>(queuedOn);
    SMDealThread::post<Marker>(refusedOn);
    // The worker is held, and the logout may wait for it no longer than the time-out.
    EXPECT_EQ(refusalOf([&] { sessions().logout(alice); }), "UNKNOWN");
    goOn.set_value();
    worker.waitUntilIdle();

    // The second marker ended on this thread, so the worker never got it. The logout met the same
    // full queue and was answered as not stored, yet its package was kept, and the row is gone
    // once the worker has caught up.
    EXPECT_EQ(refusedOn, std::this_thread::get_id());
    EXPECT_NE(queuedOn, std::this_thread::get_id());
    EXPECT_EQ(count("tbl_SessionTable where SessionID = :1", sessionID(alice)), 0);
    EXPECT_EQ(recordedStatus(alice), LoginRecStatus::LoggedOut);
    EXPECT_FALSE(revives(alice));
}

/// Calls that meet the worker's full queue, and one that runs beside them, which must not wait for them.
struct QueueFullCase {
    const char* name;
    /// Makes what the calls need while the worker runs, and gives them.
    std::function<std::vector<std::function<void()>>()> prepare;
    // Whether alice is expected to have no session left afterwards. The ten logins leave theirs,
    // which are ended before the next case.
    bool endsAlicesSessions;
    // Stays empty in the cases without a call beside, and is then skipped.
    std::function<void()> beside;
};

TEST_F(Service, CallsThatMeetAFullQueueWaitOnceWithinTheirBudgetAndHoldUpNoOneElse)
{
    // The same second as in the setting below; the two have to change together, as the limits on
    // the waiting times are worked out from this one.
    constexpr std::chrono::milliseconds kLockTimeout{1000};
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    const SecurityToken& director = admin();
    userIn(director, L"alice");
    userIn(director, L"bob");
    const auto aliceTimes = [](int sessions) {
        std::vector<SecurityToken> tokens;
        for (int i = 0; i < sessions; ++i) {
            tokens.push_back(login(L"alice"));
        }
        return tokens;
    };
    const QueueFullCase cases[] = {
        {"ten logins", [] { return std::vector<std::function<void()>>(10, [] { login(L"alice"); }); }, false},
        {"ten kick-outs",
         [&] {
             std::vector<std::function<void()>> calls;
             for (const SecurityToken& alice : aliceTimes(10)) {
                 // Takes the session ID by value, since the tokens are gone by the time that the
                 // call runs.
                 calls.emplace_back(
                     [&director, id = sessionID(alice)] { sessions().logoutOtherBySessionid(director, id); });
             }
             return calls;
         },
         true},
        {"a disable of a user with three sessions",
         [&] {
             aliceTimes(3);
             return std::vector<std::function<void()>>{
                 [&director] { users().setAccountValidity(director, userNamed(L"alice"), false); }};
         },
         true, [] { sessions().validatePassword(userNamed(L"bob"), sent(kPassword), kTerminal); }},
        {"single-user mode ending three sessions",
         [&] {
             aliceTimes(3);
             return std::vector<std::function<void()>>{
                 [&director] { sessions().setSystemMode(director, SINGLE_USER_MODE, 0); }};
         },
         true},
    };
    SMDealThread& worker = *SMDealThread::instance();
    for (const QueueFullCase& queueFull : cases) {
        SCOPED_TRACE(queueFull.name);
        // Runs before the worker is held and the marks are lowered, as the logins in it have to be
        // stored first.
        const auto calls = queueFull.prepare();
        settle();
        std::promise<void> reached;
        std::promise<void> goOn;
        std::thread::id filler;
        SMDealThread::post<Hold>(reached, goOn);
        reached.get_future().wait();
        // Lowered only once the worker sits in the hold, so that the hold itself is no longer
        // waiting and the one marker behind it fills the queue.
        worker.setWaterMark(0, 1);
        SMDealThread::post<Marker>(filler);
        const std::size_t queuedBefore = worker.queued();

        // Has its full size before the threads start. Each thread writes to its own element alone,
        // which needs no lock, and the end of the block joins them before the times are read.
        std::vector<std::chrono::steady_clock::duration> answeredAfter(calls.size());
        {
            std::vector<std::jthread> callers;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                callers.emplace_back([&, i] {
                    const auto start = std::chrono::steady_clock::now();
                    EXPECT_EQ(refusalOf(calls[i]), "") << "call " << i;
                    answeredAfter[i] = std::chrono::steady_clock::now() - start;
                });
            }
            if (queueFull.beside) {
                // Once a call has queued a package, it has met the full queue.
                const auto giveUp = std::chrono::steady_clock::now() + 30s;
                while (worker.queued() <= queuedBefore) {
                    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no call queued a package";
                    std::this_thread::sleep_for(1ms);
                }
                const auto start = std::chrono::steady_clock::now();
                EXPECT_EQ(refusalOf(queueFull.beside), "");
                EXPECT_LT(std::chrono::steady_clock::now() - start, kLockTimeout / 2) << "the call beside waited";
            }
        }
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Allows 2 s for each call. Ten calls that waited one after another could take 10 s,
            // and a call that waited anew for each of three sessions 3 s.
            EXPECT_LT(answeredAfter[i], kLockTimeout + 1s) << "call " << i;
        }
        goOn.set_value();
        worker.setWaterMark(8000, 10000);
        settle();
        SessionCenter& center = *SessionCenterSingleton::instance();
        EXPECT_EQ(center.findSession(std::wstring(L"alice")).empty(), queueFull.endsAlicesSessions);
        // Brings back the mode and the account and ends the sessions that are left, whichever case
        // ran, so that the next one can log alice in and starts without sessions of hers.
        sessions().setSystemMode(director, MULTI_USER_MODE, 0);
        users().setAccountValidity(director, userNamed(L"alice"), true);
        for (const Session& session : center.findSession(std::wstring(L"alice"))) {
            sessions().logoutOtherBySessionid(director, session.getSessionID());
        }
    }
}

TEST_F(Service, AJournalBatchThatFailsStoresEachPackageOnItsOwnInOrder)
{
    userIn(admin(), L"alice");
    userIn(admin(), L"bob");
    // Three places where a batch can break: at its start, at one of its statements and at its end,
    // when all of its statements have already run. The outcome has to be the same for each.
    const std::pair<const char*, SqlFault::Trigger> faults[] = {
        {"a begin", SqlFault::begin()},
        {"a statement", SqlFault::containing("update tbl_SMUser")},
        {"a commit", SqlFault::commit()},
    };
    for (const auto& [what, trigger] : faults) {
        std::promise<void> goOn;
        const auto alice = loginBehindAStall(goOn);
        // The logout answers once it is stored, behind the worker that is held.
        auto loggedOut = std::async(std::launch::async, [&] { return refusalOf([&] { sessions().logout(alice); }); });
        // The two are the login held behind the stall and the logout of the same session. The
        // login of bob follows them, so that the worker finds packages of both users waiting when
        // the fault is in place and the stall ends.
        ASSERT_TRUE(awaitSign([] { return SMDealThread::instance()->queued() == 2; })) << "the logout was not queued";
        const auto bob = login(L"bob");
        {
            const SqlFault fault(pool(), trigger);
            goOn.set_value();
            EXPECT_EQ(loggedOut.get(), "") << what;
            settle();
            EXPECT_TRUE(fault.fired()) << what;
        }

        // Shows that the order was kept: stored the other way round, the delete would find no row,
        // and the login would then leave one behind.
        EXPECT_EQ(count("tbl_SessionTable where SessionID = :1", sessionID(alice)), 0) << what;
        EXPECT_EQ(recordedStatus(alice), LoginRecStatus::LoggedOut) << what;
        EXPECT_EQ(storedStatus(bob), SessionStatus::Active) << what;
        EXPECT_EQ(recordedStatus(bob), LoginRecStatus::Online) << what;
        sessions().logout(bob);
    }
}

TEST_F(Service, AnEndOfASessionThatMeetsABusyRowIsStoredOnceTheRowIsFree)
{
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    userIn(admin(), L"alice");
    const std::pair<const char*, std::function<void(const SecurityToken&)>> endings[] = {
        {"a logout", [](const SecurityToken& alice) { sessions().logout(alice); }},
        {"an assigned logout", [](const SecurityToken& alice) { sessions().assignedLogout(alice); }},
        {"a logout after the session fell asleep",
         [this](const SecurityToken& alice) {
             tickFor(kUntilAsleep, {admin()});
             ASSERT_FALSE(isLive(alice));
             sessions().logout(alice);
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        const auto alice = login(L"alice");
        ASSERT_EQ(storedStatus(alice), SessionStatus::Active);
        {
            OutsideClient other(database.address());
            other.lockRows("tbl_SessionTable", "SessionID = " + std::to_string(sessionID(alice)));
            EXPECT_EQ(refusalOf([&] { end(alice); }), "UNKNOWN") << "answered as done, though not stored";
            // The row has to stay locked until the worker has tried in vain and holds the logout
            // back. The end of this block then closes the other client, which frees the row.
            waitUntilHeldBack();
        }

        EXPECT_EQ(storedStatus(alice), std::nullopt);
        EXPECT_EQ(SMDealThread::instance()->heldBack(), 0U);
        EXPECT_FALSE(revives(alice));
        // After the restart the sessions in memory are gone, so the second check depends on the
        // database alone.
        restart();
        EXPECT_FALSE(revives(alice));
    }
}

/// The start, in microseconds since the epoch, of a transaction of the server in which a statement waits for a row
/// lock, once one has begun after `after`; nothing when none has within 30 s.
std::optional<std::int64_t> waitingTransactionAfter(std::int64_t after)
{
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    do {
        constexpr char kStart[] = "cast(extract(epoch from xact_start) * 1000000 as bigint)";
        // An aggregate over no rows still gives one row, which holds null. The having clause drops
        // it, so that the result is empty as long as no statement waits for a lock.
        if (auto started = db()->value<std::int64_t>(std::string("select min(") + kStart + ") from pg_stat_activity " +
                                                         "where wait_event_type = 'Lock' and " + kStart +
                                                         " > :1 having count(*) > 0",
                                                     after)) {
            return started;
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return std::nullopt;
}

TEST_F(Service, AKickOutBesideAJournalThatWaitsForAnotherUsersRowDoesNotWaitForThatRow)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "SQLite locks the whole database, never a row";
    }
    const SecurityToken& director = admin();
    userIn(director, L"alice");
    userIn(director, L"bob");
    settle();
    // The logins go into one batch, behind a stall.
    std::promise<void> reached;
    std::promise<void> goOn;
    SMDealThread::post<Hold>(reached, goOn);
    reached.get_future().wait();
    const SecurityToken alice[] = {login(L"alice"), login(L"alice")};
    const SecurityToken bob = login(L"bob");
    // Held by pointer, so that the lock can be given up in the middle of the test, once both
    // kick-outs have been answered.
    auto other = std::make_unique<OutsideClient>(database.address());
    other->lockRows("tbl_SMUser", "UserName = 'bob'");
    goOn.set_value();

    // While the batch waits for bob's row, alice's first row is still in the journal behind his: the kick-out answers
    // once the worker has stored her end, which it does while bob's row is still held.
    ASSERT_TRUE(waitingTransactionAfter(0)) << "the worker never waited for bob's row";
    EXPECT_EQ(refusalOf([&] { sessions().logoutOtherBySessionid(director, sessionID(alice[0])); }), "");
    EXPECT_EQ(storedStatus(alice[0]), SessionStatus::KickedOut) << "the kick-out answered before her end was stored";
    // Her second row is stored by then, and the kick-out's own transaction ends it at once.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(refusalOf([&] { sessions().logoutOtherBySessionid(director, sessionID(alice[1])); }), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the kick-out waited for bob's row";
    EXPECT_EQ(storedStatus(alice[1]), SessionStatus::KickedOut);
    for (const SecurityToken& session : alice) {
        EXPECT_FALSE(isLive(session));
    }
    EXPECT_TRUE(isLive(bob));

    other.reset();
    for (const SecurityToken& session : alice) {
        EXPECT_EQ(storedStatus(session), SessionStatus::KickedOut);
    }
    EXPECT_EQ(storedStatus(bob), SessionStatus::Active);
}

/// A marker that takes its time to end, as a package does that writes the audit record it carries.
class SlowToEnd : public Marker {
public:
    using Marker::Marker;
    // Runs before the destructor of Marker, which notes the thread, so the note appears 50 ms
    // after the end began. A wait that was over as soon as the queue is empty would come too early
    // to see it.
    ~SlowToEnd() override { std::this_thread::sleep_for(50ms); }
};

TEST_F(Service, TheStopTriesWhatIsHeldBackOnceWithinOneTimeOutThoughOneOfThemIsStored)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "SQLite locks the whole database: no package held back can be stored while others wait";
    }
    constexpr std::chrono::milliseconds kLockTimeout{1000};
    setSetting("databaseparam/sm_dbase/lockTimeout", "1");
    restart();
    userIn(admin(), L"alice");
    const SecurityToken alice[] = {login(L"alice"), login(L"alice"), login(L"alice"), login(L"alice")};
    settle();
    const auto rowOf = [](const SecurityToken& session) { return "SessionID = " + std::to_string(sessionID(session)); };
    // Two clients, because a rollback frees all the row locks of its transaction: this way the
    // first row can be freed alone while the other three stay locked.
    OutsideClient first(database.address());
    first.lockRows("tbl_SessionTable", rowOf(alice[0]));
    OutsideClient others(database.address());
    others.lockRows("tbl_SessionTable", rowOf(alice[1]) + " or " + rowOf(alice[2]) + " or " + rowOf(alice[3]));
    for (const SecurityToken& session : alice) {
        EXPECT_EQ(refusalOf([&] { sessions().logout(session); }), "UNKNOWN") << "answered as done, though not stored";
    }
    SMDealThread& worker = *SMDealThread::instance();
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (worker.heldBack() < std::size(alice)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the worker did not hold the logouts back";
        std::this_thread::sleep_for(5ms);
    }

    // The first row is freed as the stop's last try reaches it, whose budget is longer than a try's short wait.
    std::atomic<bool> closing = false;
    pool()->setStatementHook([&](std::string_view sql) {
        const auto end = Nerb::CallBudget::end();
        // A try with a short wait has no more than half a second left and is passed over. The
        // exchange lets one statement alone through, so that the rollback runs once, and closing
        // is false afterwards only if the last try came to a delete.
        if (closing && end && *end - std::chrono::steady_clock::now() > kLockTimeout / 2 &&
            sql.find("delete from tbl_SessionTable") != std::string_view::npos && closing.exchange(false)) {
            first.run("rollback;");
        }
    });
    closing = true;
    const auto start = std::chrono::steady_clock::now();
    worker.close();
    const auto took = std::chrono::steady_clock::now() - start;
    // The hook refers to locals of this test, so it has to be taken out before they go. The worker
    // is opened again for the calls that follow.
    pool()->setStatementHook({});
    worker.open();

    EXPECT_FALSE(closing) << "the stop did not try the first logout again";
    EXPECT_EQ(storedStatus(alice[0]), std::nullopt);
    // The limit is 1.5 s. Three rows stay locked during the stop, and a full wait for each of them
    // would take 3 s.
    EXPECT_LT(took, kLockTimeout + 500ms) << "the stop waited longer than one time-out";
    EXPECT_EQ(worker.heldBack(), 0U);
}

TEST_F(Service, WaitingForTheWorkerWaitsUntilItsPackagesHaveEnded)
{
    settle();
    std::thread::id endedOn;

    SMDealThread::post<SlowToEnd>(endedOn);
    SMDealThread::instance()->waitUntilIdle();

    // A default thread ID stands for no thread, so a different value shows that the destructor had
    // made its note before the wait was over.
    EXPECT_NE(endedOn, std::thread::id());
}

TEST_F(Service, ASettingKeepsSMManagersFromKickingEachOtherOut)
{
    setSetting("common/SMRightRestrict", "1");
    restart();
    const auto alice = login(userIn(admin(), L"alice", {L"SMManagers"}));
    const auto bob = login(userIn(admin(), L"bob", {L"SMManagers"}));

    EXPECT_THROW(sessions().logoutOtherBySessionid(alice, sessionID(bob)), SM_SMGROUPRIGHT_RESTRICT);
    // The setting leaves two ways open: a manager may still end a session of her own, and the
    // administrator may end that of a manager.
    sessions().logoutOtherBySessionid(alice, sessionID(login(L"alice")));
    sessions().logoutOtherBySessionid(admin(), sessionID(bob));
    EXPECT_FALSE(isLive(bob));
}

TEST_F(Service, AMonitorSeesEverySessionButCannotTakeOneOver)
{
    const auto alice = login(userIn(admin(), L"alice", {monitors(admin())}), kPassword, "192.0.2.7");
    // What a monitor gets in place of the token of another user: its printable part alone, which
    // is not accepted as a token below. Her own token is listed in full, as both are for the
    // administrator.
    const std::string adminWithoutSecrets = std::string(TokenFields(admin()).printInfo) + ";";

    EXPECT_THAT(listedTokens(alice), ElementsAre(adminWithoutSecrets, tokenText(alice)));
    EXPECT_FALSE(isLive(tokenFrom(adminWithoutSecrets)));
    EXPECT_THAT(listedTokens(admin()), ElementsAre(tokenText(admin()), tokenText(alice)));
    EXPECT_EQ(listedTokens(serviceToken()), listedTokens(admin()));

    EXPECT_EQ(own(sessions().getUserLoginSessions(admin(), userNamed(L"Alice")))[0].sessionID, sessionID(alice));
    EXPECT_EQ(own(sessions().getSessionByRemoteIP("192.0.2.7")).length(), 1U);
    EXPECT_THROW(sessions().getUserLoginSessions(alice, userNamed(kAdmin)), SM_EXCEED_RIGHT);
    EXPECT_THROW(sessions().getSessionMRB(serviceToken()), SM_INVALID_TOKEN);
    logout(alice);
    // The account still exists; the exception tells that it has no session any more.
    EXPECT_THROW(sessions().getUserLoginSessions(admin(), userNamed(L"alice")), SM_UNKNOWN_LOGIN_USER);
}

TEST_F(Service, AMessageGoesOnlyToLiveSessions)
{
    const std::int32_t live = sessionID(admin());
    EventRecorder events;
    for (const std::vector<std::int32_t>& receivers : {std::vector{4711, live}, {4711}, {}}) {
        sessions().sendMsg(admin(), {toSequence<longSeq>(receivers), L"Maintenance at noon"});
    }

    const auto forwarded = events.of(SMEvent::kSessionMessage);
    // Three messages are sent and two events come. The unknown ID 4711 is taken out of the first,
    // and the second goes out with its text although no receiver is left.
    ASSERT_EQ(forwarded.size(), 2U);
    EXPECT_THAT(toVector(forwarded[0].payload<SessionMsgInfo>().sessionIDs), ElementsAre(live));
    EXPECT_THAT(toVector(forwarded[1].payload<SessionMsgInfo>().sessionIDs), IsEmpty());
    EXPECT_STREQ(forwarded[1].payload<SessionMsgInfo>().message, L"Maintenance at noon");

    pass(120s);
    EXPECT_THAT(toVector(events.of(SMEvent::kLiveSessions).at(0).payload<Nerbcommon::ULongSeq>()), ElementsAre(live));
}

TEST_F(Service, ModulesAreWithheldFromThoseWhoLackTheirAccess)
{
    db()->execute("delete from tbl_AccessModuleMap");
    // The restart below puts the new rows into force. With the monitor's access alone, alice has
    // just Admin withheld, and the administrator nothing; Orphan is reported to neither of them.
    db()->execute("insert into tbl_AccessModuleMap values ('Admin', 201), ('Monitor', 202), ('Orphan', 4711)");
    restart();
    const auto alice = login(userIn(admin(), L"alice", {monitors(admin())}));

    EXPECT_THAT(toVector(own(sessions().getUnloadModule(alice))), ElementsAre("Admin"));
    EXPECT_THAT(toVector(own(sessions().getUnloadModule(admin()))), IsEmpty());
}

} // namespace
} // namespace Nerbsm::Testing
