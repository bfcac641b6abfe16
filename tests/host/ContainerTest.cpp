#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/relations/SMRelCacheMgr.h"
#include "host/Container.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/OwnPostgres.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using Nerb::Container;

std::ptrdiff_t threads()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

/// A joined thread can linger in /proc for a moment.
bool threadsReturnTo(std::ptrdiff_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (threads() > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return threads() <= count;
}

TEST_F(Service, AFreshInstallationLoadsWholeAndAdmitsTheAdministrator)
{
    EXPECT_EQ(SMRelCacheMgr::instance()->getSMStatus(), SMStatus::Loaded);
    EXPECT_TRUE(isLive(admin()));
    EXPECT_THROW(login(kAdmin, "Wr0ng-Secret"), SM_LOGIN_FAILURE);
}

TEST_F(Service, StoppingLeavesNoThreadAndTheServiceStartsAgain)
{
    // The scheduler, the session manager's own thread, the worker and the event delivery.
    const auto withoutService = threads() - 4;
    admin();
    stop();
    EXPECT_TRUE(threadsReturnTo(withoutService));

    const Container container(root.path());
    EXPECT_EQ(container.version(), "Nerb-C SecurityService  Nov  1 2013 09:45:01");
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));
}

TEST_F(Service, AnInstallationIsServedOnlyOnce)
{
    EXPECT_THAT(thrownBy<std::runtime_error>([&] { Container second(root.path()); }).what(),
                testing::HasSubstr("already serves"));
}

/// The service on a PostgreSQL server of the test's own, whose processes the test may stop.
class OwnServer : protected OwnPostgres, public Service {
protected:
    /// The server's process whose session holds the claim. Throws when none does.
    pid_t claimHolder()
    {
        return NerbAutoTransaction(&m_onlooker, "claims")
            ->value<pid_t>("select pid " + kClaimsOfTheDatabase, Nerb::DatabaseClaim::kLockKey)
            .value();
    }

private:
    /// The advisory lock on the claim's key, unlike the transactions' write lock.
    static inline const std::string kClaimsOfTheDatabase =
        "from pg_locks where locktype = 'advisory' and granted and objsubid = 1 and "
        "((classid::bigint << 32) | objid::bigint) = :1 and database = "
        "(select oid from pg_database where datname = current_database())";

    NerbDBConnPool m_onlooker{database.address(), 1, 1};
};

/// A server's process ends the session of a client that has gone when it next runs, which on a busy server may be a
/// while later. Stops such a process for `moment`, from now on.
class SlowToRun {
public:
    SlowToRun(pid_t process, std::chrono::milliseconds moment)
    {
        if (process <= 0 || ::kill(process, SIGSTOP) != 0) {
            throw std::runtime_error("cannot stop the server's process " + std::to_string(process));
        }
        m_resume = std::jthread([process, moment] {
            std::this_thread::sleep_for(moment);
            ::kill(process, SIGCONT);
        });
    }

private:
    std::jthread m_resume;
};

/// Kills a child process, and waits for its end, when it goes out of scope.
class Killed {
public:
    explicit Killed(pid_t child) : m_child(child) {}
    ~Killed()
    {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    Killed(const Killed&) = delete;
    Killed& operator=(const Killed&) = delete;

private:
    pid_t m_child;
};

/// Shorter than the wait of a start for a claim that its holder has just left.
constexpr auto kSlowServerMoment = 300ms;

/// How long a start takes.
std::chrono::milliseconds timeToStart(const std::function<void()>& start)
{
    const auto began = std::chrono::steady_clock::now();
    start();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

/// A service that stopped in order cannot be answering: the next start need not wait out the lease.
TEST_F(OwnServer, AStoppedServiceLeavesTheDatabaseToTheNext)
{
    const SlowToRun server(claimHolder(), kSlowServerMoment);
    stop();
    EXPECT_LT(timeToStart([&] { start(); }), Nerb::DatabaseClaim::kLease);
    EXPECT_TRUE(isLive(admin()));
}

/// A supervisor starts the service again as soon as it has died; its server notices that death a moment later.
TEST_F(OwnServer, AKilledServiceLeavesTheDatabaseToTheNext)
{
    stop();
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        try {
            const Nerb::DatabaseClaim claim(database.address());
            if (::write(channel[1], "!", 1) == 1) {
                ::pause();
            }
        } catch (...) {
            // The parent reads no sign.
        }
        ::_exit(EXIT_FAILURE);
    }
    std::optional<SlowToRun> slowServer;
    {
        const Killed claimant(child);
        ::close(channel[1]);
        char sign = 0;
        const auto signs = ::read(channel[0], &sign, 1);
        ::close(channel[0]);
        ASSERT_EQ(signs, 1) << "the claim failed";
        slowServer.emplace(claimHolder(), kSlowServerMoment);
    }
    // A killed service noted no orderly stop, so the start waits as after a lost claim.
    EXPECT_GE(timeToStart([&] { start(); }), Nerb::DatabaseClaim::kLease);
    EXPECT_TRUE(isLive(admin()));
    stop();
    EXPECT_LT(timeToStart([&] { start(); }), Nerb::DatabaseClaim::kLease);
}

TEST_F(Service, AMissingStartParameterFailsCleanly)
{
    stop();
    const auto before = threads();
    for (const auto& [missing, reason] : {std::pair{"dbtag", "database tag"}, {"moduleid", "module id is empty"}}) {
        auto parameters = Container::defaultParameters();
        parameters.erase(missing);
        const auto error = thrownBy<Nerb::StartError>([&] { Container container(root.path(), parameters); });
        EXPECT_EQ(error.code, 30005);
        EXPECT_THAT(error.what(), testing::HasSubstr(reason));
        EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("the database said")));
        EXPECT_TRUE(threadsReturnTo(before));
    }
    start();
}

TEST_F(Service, AnUnreadableTableFailsTheStartCleanly)
{
    stop();
    const auto before = threads();
    NerbDBConnPool connections(database.address(), 1, 1);
    for (const std::string table : {"tbl_StaticTypeViewTable", "tbl_SMUser", "tbl_SMACL", "tbl_GroupOprDevMap",
                                    "tbl_SMGroupUserMap", "tbl_SessionTable"}) {
        SCOPED_TRACE(table);
        NerbAutoTransaction(&connections)->execute("alter table " + table + " rename to hidden");
        // PostgreSQL folds the names of tables to lower case.
        const auto lower = [](std::string text) {
            std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        const std::string reason = thrownBy<Nerb::StartError>([&] { Container container(root.path()); }).what();
        EXPECT_THAT(lower(reason),
                    testing::ContainsRegex("the database " + database.address().name +
                                           " holds no installation, or only a part of one .*" + lower(table)));
        EXPECT_THAT(reason, testing::EndsWith("restore it from a backup, or make a new installation with nerb-sm "
                                              "install"));
        EXPECT_TRUE(threadsReturnTo(before));
        NerbAutoTransaction(&connections)->execute("alter table hidden rename to " + table);
    }
    start();
}

} // namespace
} // namespace Nerbsm::Testing
