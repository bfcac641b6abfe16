/*
 * Runs a service against a database whose statements fail or whose tables are held by another
 * client, and checks that a change is either refused with nothing altered or stored by the time it
 * answers success. The fixture sets a one-second lock wait and hands out obstacles, which take
 * effect when made and end when the returned pointer is released. Tests put an obstacle up, time a
 * call through its refusal text, then compare the running service's view with the stored rows.
 * Many of them restart the service afterwards, so that the verdict rests on what the database kept
 * rather than on memory.
 */
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "support/Accounts.h"
#include "support/Classes.h"
#include "support/Groups.h"
#include "support/OutsideClient.h"
#include "support/Service.h"
#include "support/Sessions.h"
#include "support/SqlFault.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using Clock = std::chrono::steady_clock;

/// What the database's locks are set to wait in these tests, and what an answer may take beyond one such wait.
constexpr std::chrono::seconds kLockTimeout{1};
// Kept below one lock wait, so that a second wait can't hide in it: the bound is 1.8 s, while two
// waits take at least 2 s.
constexpr std::chrono::milliseconds kLeeway{800};

/// A fault of the database for as long as it lives.
using Fault = std::function<std::shared_ptr<void>()>;

// A recipe for a fault, with the name it has in test traces. Nothing is locked or made to fail
// until make is called, so a table of obstacles can be built before any set-up runs.
struct Obstacle {
    const char* name;
    Fault make;
};

class LockedDatabase : public Service {
protected:
    LockedDatabase()
    {
        // The setting is written before the restart below, so that the service comes up with the
        // short wait.
        setSetting("databaseparam/sm_dbase/lockTimeout", std::to_string(kLockTimeout.count()));
        restart();
    }

    /// Another program that holds `table` (PostgreSQL) or the whole database (SQLite) against writers.
    Obstacle outsideClientLocking(const std::string& table)
    {
        // The table name is copied because make runs after this function has returned. The fixture
        // is captured by pointer, so an obstacle must not outlive its test.
        return {"an outside client's lock", [this, table] {
                    auto client = std::make_shared<OutsideClient>(database.address());
                    client->lock(table);
                    return std::shared_ptr<void>(client);
                }};
    }

    /// A statement of the calling thread's that fails; the service's other threads go on.
    static Obstacle failing(const char* name, SqlFault::Trigger trigger)
    {
        return {name, [trigger] {
                    // Read when the fault is made, not when the obstacle is described, so make
                    // must run on the same thread as the work that is to fail.
                    const auto caller = std::this_thread::get_id();
                    return std::shared_ptr<void>(std::make_shared<SqlFault>(pool(), [=](std::string_view sql) {
                        return std::this_thread::get_id() == caller && trigger(sql);
                    }));
                }};
    }

    /// Runs `work` against the obstacle and gives its refusal; fails the test when it waits more than one lock wait.
    static std::string refusalWithin(const Obstacle& obstacle, const std::function<void()>& work)
    {
        // Taken before the clock starts, so getting the lock isn't counted, and released on
        // return, so the caller's later checks meet a free database.
        const std::shared_ptr<void> held = obstacle.make();
        const auto start = Clock::now();
        std::string refusal = refusalOf(work);
        // A late answer is recorded without ending the test, and the refusal is still returned for
        // the caller to compare.
        EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway) << "waited for more than one lock time-out";
        return refusal;
    }
};

/// A change that ends a session of bob's, and what it leaves once it has answered success.
struct Ending {
    const char* name;
    // Both tokens are passed to every ending; disabling goes by the user's name and leaves bob's
    // token unused.
    std::function<void(const SecurityToken& by, const SecurityToken& bob)> run;
    SessionStatus stored;
    // Compared with the stored validity of the account and also with whether bob can log in again.
    bool accountStays;
};

// Each ending first meets every obstacle in turn and must leave session and account as they were.
// It then runs unhindered, which shows that the refusals came from the obstacle and not from the
// call itself.
TEST_F(LockedDatabase, AnEndOfSessionsThatCannotBeStoredChangesNothingAndOneThatAnswersSuccessIsStored)
{
    userIn(admin(), L"bob", {});
    const Ending endings[] = {
        {"disabling the account",
         [](const SecurityToken& by, const SecurityToken&) {
             users().setAccountValidity(by, userNamed(L"bob"), false);
         },
         SessionStatus::Disabled, false},
        {"kicking the session out",
         [](const SecurityToken& by, const SecurityToken& bob) {
             sessions().logoutOtherBySessionid(by, sessionID(bob));
         },
         SessionStatus::KickedOut, true},
    };
    // The failures strike at successive points of a change, from its begin through two different
    // writes to the commit, so a change half done at any of them would show.
    const Obstacle obstacles[] = {
        failing("a failed begin", SqlFault::begin()),
        failing("a failed write of the sessions' rows", SqlFault::containing("update tbl_SessionTable")),
        failing("a failed write of the logout date", SqlFault::containing("nerb_lastlogoutdate")),
        failing("a failed commit", SqlFault::commit()),
        outsideClientLocking("tbl_SessionTable"),
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        for (const Obstacle& obstacle : obstacles) {
            SCOPED_TRACE(obstacle.name);
            const SecurityToken bob = login(L"bob");
            // Fetched before the obstacle goes up, so that whatever this needs from the database
            // can't run into the fault.
            const SecurityToken& director = admin();
            ASSERT_EQ(storedStatus(bob), SessionStatus::Active);

            const std::string refusal = refusalWithin(obstacle, [&] { ending.run(director, bob); });

            // Either code will do, since the obstacles stop the two endings at different points.
            EXPECT_THAT(refusal, testing::AnyOf("SM_DB_ERROR", "SM_MIT_ERROR"));
            EXPECT_EQ(lastAudit()["result"], static_cast<int>(AuditResult::Failure));
            // Cache and database are checked separately: a change applied in memory but rolled
            // back in storage would pass the second check only.
            EXPECT_TRUE(cachedUser(L"bob").accountValidity);
            EXPECT_TRUE(storedAccount(L"bob").accountValidity);
            EXPECT_TRUE(isLive(bob));
            EXPECT_EQ(storedStatus(bob), SessionStatus::Active);
            // Discards the running service's state, so bob's session can come back only from what
            // was stored.
            restart();
            EXPECT_TRUE(revives(bob));
            EXPECT_TRUE(logsIn(L"bob"));
        }

        const SecurityToken bob = login(L"bob");
        const SecurityToken& director = admin();
        ASSERT_EQ(storedStatus(bob), SessionStatus::Active);
        ending.run(director, bob);
        EXPECT_EQ(lastAudit()["result"], static_cast<int>(AuditResult::Success));
        EXPECT_FALSE(isLive(bob));
        EXPECT_EQ(storedStatus(bob), ending.stored);
        restart();
        EXPECT_FALSE(revives(bob));
        EXPECT_EQ(storedAccount(L"bob").accountValidity, ending.accountStays);
        EXPECT_EQ(logsIn(L"bob"), ending.accountStays);
        // Undoes the disabling, without which bob's login for the next ending would fail. The
        // administrator's token is fetched again because the service was restarted since director
        // was taken.
        users().setAccountValidity(admin(), userNamed(L"bob"), true);
    }
}

TEST_F(LockedDatabase, AUserChangeWaitsForTheLockOfItsTableOnce)
{
    userIn(admin(), L"bob", {});
    const std::string refusal = refusalWithin(outsideClientLocking("tbl_SMUser"),
                                              [&] { users().setUserDesc(admin(), userNamed(L"bob"), L"Night shift"); });

    EXPECT_EQ(refusal, "SM_MIT_ERROR");
    EXPECT_EQ(cachedUser(L"bob").description, L"");
    EXPECT_EQ(std::wstring(storedAccount(L"bob").description.in()), L"");
    // The same call goes through once the lock is gone, so the refused attempt left nothing behind
    // that blocks a later one.
    users().setUserDesc(admin(), userNamed(L"bob"), L"Night shift");
    EXPECT_EQ(std::wstring(storedAccount(L"bob").description.in()), L"Night shift");
}

// The worker is already waiting for the lock when the user change arrives. If the change sat out
// the worker's wait and then began its own, it would need nearly 2 s and miss the 1.8 s bound.
TEST_F(LockedDatabase, AChangeBehindTheWorkerWaitingForALockWaitsOneLockTimeOutInAll)
{
    userIn(admin(), L"bob", {});
    const SecurityToken& director = admin();
    settle();
    std::string refusal;
    {
        // Both tables are needed: the first holds up the worker's storing of the login, the second
        // the user change itself.
        const std::shared_ptr<void> held = outsideClientLocking("tbl_SessionTable, tbl_SMUser").make();
        std::promise<void> storing;
        // A promise may be set only once, yet more than one statement can match the hook, such as
        // the begin and then the insert.
        std::once_flag once;
        // The worker's first statement for the login: the begin of its transaction, which waits for the lock.
        pool()->setStatementHook([&](std::string_view sql) {
            if (sql == "begin" || sql.find("insert into tbl_SessionTable") != std::string_view::npos) {
                std::call_once(once, [&] { storing.set_value(); });
            }
        });
        // Returns although its row can't be written yet; the storing is left to the worker.
        login(L"bob");
        // Ensures that the worker has reached its statement before the clock starts. The 30 s only
        // limit how long a broken run hangs.
        ASSERT_EQ(storing.get_future().wait_for(30s), std::future_status::ready) << "the worker never stored the login";

        const auto start = Clock::now();
        refusal = refusalOf([&] { users().setUserDesc(director, userNamed(L"bob"), L"Night shift"); });
        EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway)
            << "waited for the worker's lock time-out, then its own";
        // The hook refers to storing and once, so it is removed while both still exist.
        pool()->setStatementHook({});
    }

    EXPECT_EQ(refusal, "SM_MIT_ERROR");
    EXPECT_EQ(cachedUser(L"bob").description, L"");
    EXPECT_EQ(std::wstring(storedAccount(L"bob").description.in()), L"");
}

/// Calls of one kind made at once, each on an object of its own.
struct Kind {
    const char* name;
    std::function<void(int)> run;     ///< the call on object `i`
    std::function<bool(int)> changed; ///< whether object `i` shows that call's change, to the running service
    std::string answer;               ///< what a call answers that meets the lock
};

// Ten callers of one kind start together against locked tables. Waiting one after another would
// take about 10 s, but each must answer within 2 s. Access checks are timed both while the calls
// wait and after they have answered.
TEST_F(LockedDatabase, CallsQueuedBehindAnOutsideLockEachAnswerWithinOneBudgetAndChangeNothing)
{
    constexpr int kCalls = 10;
    constexpr auto kBudgetLeeway = 1s;
    constexpr auto kAtOnce = 100ms;
    const auto numbered = [](const wchar_t* stem, int i) { return stem + std::to_wstring(i); };
    const auto reboot = [](int ne) { return request(L"Router", "NE=" + std::to_string(ne), L"Reboot"); };
    // Asks by user ID rather than by session token, so it can also be used after the restart
    // without a live session of olga's.
    const auto memberMay = [](const AccessInfo& access) {
        return own(AccessManagerSingleton::instance()->checkAccessByUserID(
                   userID(L"olga"), toSequence<AccessInfoSeq>({access})))[0] == 1;
    };

    registerClass(L"Router", {L"Reboot"});
    // Elements 0 to 9 are for the grants, 10 to 19 for the revocations, and 20 carries the
    // standing access, hence 21 in all.
    for (int ne = 0; ne < 2 * kCalls + 1; ++ne) {
        addNE("NE=" + std::to_string(ne), "Router");
    }
    const std::int32_t operators = createGroup(admin(), L"Operators");
    createGroup(admin(), L"Night");
    const SecurityToken olga = login(userIn(admin(), L"olga", {L"Operators"}));
    const AccessInfo standing = reboot(2 * kCalls);
    grant(admin(), operators, standing);
    userIn(admin(), L"bob", {});
    std::vector<SecurityToken> bobs;
    for (int i = 0; i < kCalls; ++i) {
        createUser(admin(), numbered(L"u", i));
        // Granted in advance so that the revocation of call i has something to take away: call 3
        // revokes the access to NE=13.
        grant(admin(), operators, reboot(kCalls + i));
        bobs.push_back(login(L"bob"));
    }
    const SecurityToken& director = admin();

    // Since no call may change anything, several kinds share the users u0 to u9. For a revocation,
    // changed is true when the access is gone.
    const Kind kinds[] = {
        {"grant", [&](int i) { grant(director, operators, reboot(i)); }, [&](int i) { return memberMay(reboot(i)); },
         "SM_DB_ERROR"},
        {"revocation", [&](int i) { revoke(director, operators, reboot(kCalls + i)); },
         [&](int i) { return !memberMay(reboot(kCalls + i)); }, "SM_DB_ERROR"},
        {"user change", [&](int i) { users().setUserDesc(director, userNamed(numbered(L"u", i)), L"Night shift"); },
         [&](int i) { return cachedUser(numbered(L"u", i)).description == L"Night shift"; }, "SM_MIT_ERROR"},
        {"group creation", [&](int i) { createGroup(director, numbered(L"new", i)); },
         [&](int i) {
             return SMManagerBase::getSMCacheMgr()->getIDByName(SMClass::kUserGroup, numbered(L"new", i)) != 0;
         },
         "SM_MIT_ERROR"},
        {"group join", [&](int i) { joinGroups(director, numbered(L"u", i), {L"Night"}); },
         [&](int i) {
             const auto groups = SMManagerBase::getSMCacheMgr()->getGroupIDsByUser(numbered(L"u", i));
             return std::ranges::find(groups, idOfGroup(L"Night")) != groups.end();
         },
         "SM_MIT_ERROR"},
        {"kick-out", [&](int i) { sessions().logoutOtherBySessionid(director, sessionID(bobs[i])); },
         [&](int i) { return !revives(bobs[i]); }, "SM_DB_ERROR"},
        {"disable", [&](int i) { users().setAccountValidity(director, userNamed(numbered(L"u", i)), false); },
         [&](int i) { return !cachedUser(numbered(L"u", i)).accountValidity; }, "SM_MIT_ERROR"},
    };
    settle();
    ASSERT_TRUE(may(olga, standing));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Sized before the threads start, so that each caller writes only its own element and
        // needs no lock.
        std::vector<std::string> answers(kCalls);
        std::vector<std::chrono::milliseconds> took(kCalls);
        std::chrono::milliseconds checkDuring{};
        std::chrono::milliseconds checkAfter{};
        {
            const std::shared_ptr<void> held =
                outsideClientLocking(
                    "tbl_AccessRec, tbl_SMUser, tbl_SMGroup, tbl_SMGroupUserMap, tbl_SessionTable, "
                    "tbl_SMLoginRec, tbl_IDTable")
                    .make();
            {
                // The threads are joined at the end of this block, so all answers are in before
                // the second check is timed and before the vectors are read.
                std::vector<std::jthread> callers;
                for (int i = 0; i < kCalls; ++i) {
                    callers.emplace_back([&, i] {
                        const auto start = Clock::now();
                        answers[i] = refusalOf([&] { kind.run(i); });
                        took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                    });
                }
                // A quarter of the lock wait, 250 ms, gives the callers time to queue while the
                // first wait is still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(kLockTimeout) / 4);
                const auto start = Clock::now();
                EXPECT_TRUE(may(olga, standing));
                EXPECT_TRUE(isLive(olga));
                checkDuring = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            }
            // The callers are done but the tables are still locked, so this measures whether the
            // lock alone slows a check. It gets 100 ms, whereas the check made among the waiting
            // calls may take up to 2 s.
            const auto start = Clock::now();
            EXPECT_TRUE(may(olga, standing));
            EXPECT_TRUE(isLive(olga));
            checkAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        }
        for (int i = 0; i < kCalls; ++i) {
            EXPECT_EQ(answers[i], kind.answer) << "call " << i;
            EXPECT_LT(took[i], kLockTimeout + kBudgetLeeway) << "call " << i;
            EXPECT_FALSE(kind.changed(i)) << "call " << i;
        }
        EXPECT_LT(checkDuring, kLockTimeout + kBudgetLeeway);
        EXPECT_LT(checkAfter, kAtOnce);
        std::string times;
        for (const auto time : took) {
            times += std::to_string(time.count()) + " ";
        }
        std::cout << kind.name << ": calls took " << times << "ms; a check took " << checkDuring.count()
                  << " ms meanwhile and " << checkAfter.count() << " ms after them\n";
    }

    // Looks for changes that were refused but reached the database all the same, which a freshly
    // started service would show.
    restart();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int i = 0; i < kCalls; ++i) {
            EXPECT_FALSE(kind.changed(i)) << "call " << i << " after a restart";
        }
    }
    // Guards against an empty success: if the group had lost all its access, the grants would look
    // unchanged too.
    EXPECT_TRUE(memberMay(standing));
}

// A wait for each session would add up to about 100 s, against a bound of 1.8 s for the whole
// stop.
TEST_F(LockedDatabase, AStopWaitsForItOnceWhateverTheNumberOfSessions)
{
    constexpr int kSessions = 100;
    userIn(admin(), L"bob", {});
    std::vector<SecurityToken> live;
    for (int session = 0; session < kSessions; ++session) {
        live.push_back(login(L"bob"));
    }
    const SecurityToken ended = login(L"bob");
    logout(ended);
    // Lets the logins and the logout be stored before the table is locked, since the checks after
    // the start depend on those rows.
    settle();
    {
        const std::shared_ptr<void> held = outsideClientLocking("tbl_SessionTable").make();
        const auto start = Clock::now();
        stop();
        EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway);
    }
    // Started only after the lock is released, so that loading the sessions isn't hindered.
    start();
    EXPECT_TRUE(revives(live.front()));
    EXPECT_TRUE(revives(live.back()));
    EXPECT_FALSE(revives(ended));
}

/// A change that ends bob's session by writing its row, and the status that it stores there.
struct RowEnding {
    const char* name;
    std::function<void(const SecurityToken& bob)> run;
    SessionStatus stored;
};

// Two outcomes are allowed: a refusal, or a success whose status is already in the row. What must
// not happen is a success that a restart undoes.
TEST_F(LockedDatabase, AnEndOfASessionWhoseRowAnotherClientHoldsIsRefusedOrStoredNeverAnsweredAndLost)
{
    userIn(admin(), L"bob", {});
    const RowEnding endings[] = {
        {"a kick-out", [&](const SecurityToken& bob) { sessions().logoutOtherBySessionid(admin(), sessionID(bob)); },
         SessionStatus::KickedOut},
        {"a switch to single-user mode",
         [&](const SecurityToken&) { sessions().setSystemMode(admin(), SINGLE_USER_MODE, 0); },
         SessionStatus::SingleUserMode},
        // Last, since bob's password is another afterwards.
        {"a password reset",
         [&](const SecurityToken&) { users().resetPassword(admin(), userNamed(L"bob"), sent(kSecondPassword), false); },
         SessionStatus::KickedOut},
    };
    for (const RowEnding& ending : endings) {
        SCOPED_TRACE(ending.name);
        const SecurityToken bob = login(L"bob");
        // Called for its effect alone, so that any login it needs takes place before the row is
        // held and not within the timed call.
        admin();
        ASSERT_EQ(storedStatus(bob), SessionStatus::Active);
        std::string answer;
        {
            OutsideClient other(database.address());
            other.lockRows("tbl_SessionTable", "SessionID = " + std::to_string(sessionID(bob)));
            const auto start = Clock::now();
            answer = refusalOf([&] { ending.run(bob); });
            EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway) << "waited for more than one lock time-out";
            // An empty answer means that the call wasn't refused. The row is read while the other
            // client still holds it, so a status written only after the release would not count.
            if (answer.empty()) {
                const auto row =
                    db()->value<int>("select Status from tbl_SessionTable where SessionID = :1", sessionID(bob));
                EXPECT_EQ(row, static_cast<int>(ending.stored)) << "answered as done before it was stored";
            }
        }
        std::cout << ending.name << " against a held row answered \"" << answer << "\"\n";
        // Leaves single-user mode in case the switch took effect, and is repeated after the
        // restart so that bob can log in for the next ending.
        sessions().setSystemMode(admin(), MULTI_USER_MODE, 0);
        restart();
        if (answer.empty()) {
            EXPECT_FALSE(revives(bob));
        }
        sessions().setSystemMode(admin(), MULTI_USER_MODE, 0);
    }
}

} // namespace
} // namespace Nerbsm::Testing
