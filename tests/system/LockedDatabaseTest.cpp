#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/Accounts.h"
#include "support/OutsideClient.h"
#include "support/Service.h"
#include "support/Sessions.h"
#include "support/SqlFault.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using Clock = std::chrono::steady_clock;

/// What the database's locks are set to wait in these tests, and what an answer may take beyond one such wait.
constexpr std::chrono::seconds kLockTimeout{1};
constexpr std::chrono::milliseconds kLeeway{800};

/// A fault of the database for as long as it lives.
using Fault = std::function<std::shared_ptr<void>()>;

struct Obstacle {
    const char* name;
    Fault make;
};

class LockedDatabase : public Service {
protected:
    LockedDatabase()
    {
        setSetting("databaseparam/sm_dbase/lockTimeout", std::to_string(kLockTimeout.count()));
        restart();
    }

    /// Another program that holds `table` (PostgreSQL) or the whole database (SQLite) against writers.
    Obstacle outsideClientLocking(const std::string& table)
    {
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
                    const auto caller = std::this_thread::get_id();
                    return std::shared_ptr<void>(std::make_shared<SqlFault>(pool(), [=](std::string_view sql) {
                        return std::this_thread::get_id() == caller && trigger(sql);
                    }));
                }};
    }

    /// Runs `work` against the obstacle and gives its refusal; fails the test when it waits more than one lock wait.
    static std::string refusalWithin(const Obstacle& obstacle, const std::function<void()>& work)
    {
        const std::shared_ptr<void> held = obstacle.make();
        const auto start = Clock::now();
        std::string refusal = refusalOf(work);
        EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway) << "waited for more than one lock time-out";
        return refusal;
    }
};

/// A change that ends a session of bob's, and what it leaves once it has answered success.
struct Ending {
    const char* name;
    std::function<void(const SecurityToken& by, const SecurityToken& bob)> run;
    SessionStatus stored;
    bool accountStays;
};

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
            const SecurityToken& director = admin();
            ASSERT_EQ(storedStatus(bob), SessionStatus::Active);

            const std::string refusal = refusalWithin(obstacle, [&] { ending.run(director, bob); });

            EXPECT_THAT(refusal, testing::AnyOf("SM_DB_ERROR", "SM_MIT_ERROR"));
            EXPECT_EQ(lastAudit()["result"], static_cast<int>(AuditResult::Failure));
            EXPECT_TRUE(cachedUser(L"bob").accountValidity);
            EXPECT_TRUE(storedAccount(L"bob").accountValidity);
            EXPECT_TRUE(isLive(bob));
            EXPECT_EQ(storedStatus(bob), SessionStatus::Active);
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
    users().setUserDesc(admin(), userNamed(L"bob"), L"Night shift");
    EXPECT_EQ(std::wstring(storedAccount(L"bob").description.in()), L"Night shift");
}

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
    settle();
    {
        const std::shared_ptr<void> held = outsideClientLocking("tbl_SessionTable").make();
        const auto start = Clock::now();
        stop();
        EXPECT_LT(Clock::now() - start, kLockTimeout + kLeeway);
    }
    start();
    EXPECT_TRUE(revives(live.front()));
    EXPECT_TRUE(revives(live.back()));
    EXPECT_FALSE(revives(ended));
}

} // namespace
} // namespace Nerbsm::Testing
