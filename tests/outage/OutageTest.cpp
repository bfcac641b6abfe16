// Another program locks the database, its server stops or freezes, or the disk fills up: each call still returns in
// time, and says what it did.

#include <fmt/format.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <sstream>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "domain/DomainManagerImpl.h"
#include "host/DatabaseClaim.h"
#include "outage/Outage.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Await.h"
#include "support/Groups.h"
#include "support/OutsideClient.h"
#include "support/OwnPostgres.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// The tables that logins, session rows, grants, user changes, creations and group joins write.
constexpr const char* kWrittenTables[] = {"tbl_SessionTable",     "tbl_SMLoginRec", "tbl_SMUser",
                                          "tbl_SMUserHistoryRec", "tbl_AccessRec",  "tbl_SMGroupUserMap",
                                          "tbl_IDTable"};

TEST_F(Outage, AnotherClientHoldsTableAndRowLocksOfPostgres)
{
    if (!isPostgres()) {
        GTEST_SKIP() << "PostgreSQL's locks";
    }
    for (const char* table : kWrittenTables) {
        prepareRound();
        OutsideClient other(database.address());
        other.lock(table);
        playRound(fmt::format("{} locked", table));
    }
    prepareRound();
    std::string rows;
    for (const char* table : kWrittenTables) {
        rows += fmt::format("select count(*) from (select 1 from {} for update) as locked;\n", table);
    }
    {
        OutsideClient other(database.address());
        other.run("begin;\n" + rows);
        playRound("every row of those tables locked for update");
    }
    prepareRound();
    EXPECT_THAT(playRound("the locks freed"), IsEmpty());
    expectTheTruth();
}

TEST_F(Outage, AnotherProcessHoldsTheWriteLockOfSqlite)
{
    if (isPostgres()) {
        GTEST_SKIP() << "SQLite's lock";
    }
    prepareRound();
    {
        OutsideClient other(database.address());
        other.lock("");
        playRound("the write lock held by sqlite3");
    }
    prepareRound();
    EXPECT_THAT(playRound("the write lock freed"), IsEmpty());
    expectTheTruth();
}

TEST_F(Outage, AStopWithTheDatabaseLockedTakesOneTimeOutWhateverTheSessions)
{
    constexpr int kSessions = 100;
    // A stop that waits for each session would take hours: the lock ends then, so that the test ends too.
    constexpr auto kLetGoAfter = 30s;
    for (int session = 0; session < kSessions; ++session) {
        login(userIn(admin(), L"s" + std::to_wstring(session)));
    }
    settle();
    auto other = std::make_unique<OutsideClient>(database.address());
    other->lock("tbl_SessionTable");
    std::jthread letGo([&](const std::stop_token& stopped) {
        for (auto end = std::chrono::steady_clock::now() + kLetGoAfter;
             !stopped.stop_requested() && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(10ms);
        }
        other.reset();
    });

    const auto took = timeOf([&] { stop(); });
    letGo.request_stop();
    letGo.join();

    std::cout << fmt::format("[ figures ] a stop with the database locked and {} sessions: {} ms\n", kSessions,
                             took.count());
    EXPECT_LE(took, kCallBound);
    start();
    EXPECT_TRUE(isLive(admin()));
}

class ServerOutage : protected ServerOfItsOwn, public Outage {};

/// When `holds` first held, within `patience`; nothing when it did not.
std::optional<std::chrono::steady_clock::time_point> untilTrue(const std::function<bool()>& holds,
                                                               std::chrono::milliseconds patience)
{
    for (const auto deadline = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
        if (holds()) {
            return std::chrono::steady_clock::now();
        }
    }
    return std::nullopt;
}

/// What a grant writes: it holds the access lock for writing then, so that checks wait for it.
constexpr char kGrantedRights[] = "tbl_AccessRec";

TEST_F(ServerOutage, FrozenForHalfAMinuteEveryCallFailsInTimeAndOnceThawedTheNextRoundSucceeds)
{
    if (!server) {
        GTEST_SKIP() << "a PostgreSQL server";
    }
    constexpr auto kFrozen = 30s;
    const AccessInfo standing = request(L"Router", "NE=1", L"Reboot");
    const auto refusesChecks = [&] { return !refusalOf([&] { may(admin(), standing); }).empty(); };
    prepareRound();
    {
        std::promise<void> frozen;
        std::chrono::steady_clock::time_point frozenAt;
        const FaultAtStatement fault(kGrantedRights, [&] {
            server->freeze();
            frozenAt = std::chrono::steady_clock::now();
            frozen.set_value();
        });
        const std::jthread thaw([&, frozenYet = frozen.get_future()] {
            if (frozenYet.wait_for(kFrozen) == std::future_status::ready) {
                std::this_thread::sleep_for(kFrozen);
                server->thaw();
            }
        });
        playRound("the server frozen for 30 s in a grant");
        // Its claim unconfirmed for so long, the service refuses the checks that it answered from memory.
        const auto refusing = untilTrue(refusesChecks, kFrozen);
        ASSERT_TRUE(refusing) << "checks were answered throughout a freeze of " << kFrozen.count() << " s";
        EXPECT_GE(*refusing - frozenAt, Nerb::DatabaseClaim::kLeaseTerm - Nerb::DatabaseClaim::kWatchPeriod);
        std::cout << fmt::format("[ figures ] frozen: checks refused {} ms after the freeze\n",
                                 std::chrono::duration_cast<std::chrono::milliseconds>(*refusing - frozenAt).count());
    }
    ASSERT_TRUE(untilTrue([&] { return !refusesChecks(); }, Nerb::DatabaseClaim::kLease))
        << "the service did not confirm its claim once the server thawed";
    prepareRound();
    EXPECT_THAT(playRound("the server thawed"), IsEmpty());
    expectTheTruth();
}

TEST_F(ServerOutage, StoppedHardEveryCallFailsInTimeAndOnceRestartedTheNextRoundSucceeds)
{
    if (!server) {
        GTEST_SKIP() << "a PostgreSQL server";
    }
    prepareRound();
    {
        const FaultAtStatement fault(kGrantedRights, [&] { server->controlServer("stop"); });
        playRound("the server stopped hard in a grant");
    }
    server->controlServer("restart");
    prepareRound();
    EXPECT_THAT(playRound("the server started again"), IsEmpty());
    expectTheTruth();
}

// The server stores each commit and then waits for the standby: the service learns that from the server, in the
// call's time, and answers as it stored it.
/// A block for psql that evaluates `does`, an expression of `pid`, for each process whose commit waits for the standby,
/// until its own process is ended.
std::string onWaitingCommits(const std::string& does)
{
    return "do $$ begin loop perform pg_stat_clear_snapshot(); perform " + does +
           " from pg_stat_activity where wait_event = 'SyncRep'; perform pg_sleep(0.005); end loop; end $$;";
}

// Each commit waits after the server has stored it. The service ends the process and learns that it committed, or a
// DBA's tool ends it first: either way the answer is what the server stored.
TEST_F(ServerOutage, AStandbyThatNeverAnswersHoldsUpEachCommitAndEachAnswerSaysWhatTheServerStored)
{
    if (!server) {
        GTEST_SKIP() << "a PostgreSQL server";
    }
    prepareRound();
    server->awaitAStandbyThatNeverAnswers();
    EXPECT_THAT(playRound("a synchronous standby that never answers"), IsEmpty());
    prepareRound();
    {
        OutsideClient dba(database.address());
        dba.send(onWaitingCommits("pg_terminate_backend(pid)"));
        EXPECT_THAT(playRound("each waiting commit's process ended by another program"), IsEmpty());
        OutsideClient(database.address())
            .run(
                "select pg_terminate_backend(pid) from pg_stat_activity where query like 'do $$%' and pid <> "
                "pg_backend_pid();");
    }
    server->configure(OwnPostgres::kStandbys, "");
    expectTheTruth();
}

/// Freezes the server, from a thread of its own, as soon as a commit waits for the standby. Its client has connected
/// when it is made, so that it sees a commit from the start of the commit's wait.
class FreezeAtWaitingCommit {
public:
    FreezeAtWaitingCommit(OwnPostgres& server, const Nerb::Sql::Address& database) : m_dba(database)
    {
        commitWaits();
        m_watcher = std::jthread([this, &server](const std::stop_token& stop) { watch(server, stop); });
    }

    /// Stops watching, once the change has answered. Gives whether it froze the server.
    bool froze()
    {
        m_watcher.request_stop();
        m_watcher.join();
        return m_froze;
    }

    /// Why it did not freeze the server.
    std::string failure() const { return m_failure.empty() ? "no commit waited for the standby" : m_failure; }

private:
    bool commitWaits()
    {
        return m_dba.run("select exists (select from pg_stat_activity where wait_event = 'SyncRep');") == "t\n";
    }

    void watch(OwnPostgres& server, const std::stop_token& stop)
    {
        try {
            while (!stop.stop_requested()) {
                if (commitWaits()) {
                    server.freeze();
                    m_froze = true;
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
        } catch (const std::exception& failure) {
            m_failure = failure.what();
        }
    }

    OutsideClient m_dba;
    bool m_froze = false;
    std::string m_failure;
    std::jthread m_watcher;
};

// Neither the commit's process nor the server can be asked, so nobody knows whether the change was stored: no call
// answers until the server does, and then every answer is what it stored.
TEST_F(ServerOutage, AChangeWhoseCommitCannotBeSettledIsReadBackBeforeTheNextAnswer)
{
    if (!server) {
        GTEST_SKIP() << "a PostgreSQL server";
    }
    struct Change {
        std::string name;
        std::function<void()> make;
        std::function<bool()> isStored;
        std::string writes; ///< a table that the trace names
        std::string refusal = "SM_DB_ERROR";
    };
    const AccessInfo reboot = request(L"Router", "NE=1", L"Reboot");
    const auto kicked = login(userIn(admin(), L"kay"));
    auto member = login(L"olga");
    const UserGroupName operators = groupByID(idOfGroup(L"Operators"));
    const auto port = toSequence<SubResAccInfoSeq>(std::vector<SubResAccInfo>{{"Port=1", 7, L"Reboot"}});
    const auto mayRebootPort = [&] {
        return own(AccessManagerSingleton::instance()->checkSubResAccess(member, "NE=1", L"Router", port))[0] != 0;
    };
    userGroups().allocateGroupSubResAccess(admin(), operators, "NE=1", port, {});
    const auto retries = [this] {
        PolicyPairSeq_var all;
        DomainManagerSingleton::instance()->getSecurityPolicy(admin(), all.out());
        for (const PolicyPair& policy : toVector(all.in())) {
            if (std::string_view(policy.name.in()) == "MaxLoginRetryNum") {
                return static_cast<std::int32_t>(policy.value);
            }
        }
        return -1;
    };
    const std::int32_t newRetries = retries() + 1;
    const std::vector<Change> changes = {
        {"sub-resource revocation",
         [&] { userGroups().allocateGroupSubResAccess(admin(), operators, "NE=1", {}, port); },
         [&] { return !mayRebootPort(); }, "tbl_SubSORight"},
        {"revocation", [&] { revoke(admin(), idOfGroup(L"Operators"), reboot); }, [&] { return !may(member, reboot); },
         "tbl_AccessRec"},
        {"kick-out", [&] { sessions().logoutOtherBySessionid(admin(), sessionID(kicked)); },
         [&] { return !revives(kicked); }, "tbl_SessionTable"},
        {"policy change",
         [&] {
             DomainManagerSingleton::instance()->setSecurityPolicy(
                 admin(), toSequence<PolicyPairSeq>(std::vector<PolicyPair>{
                              {ACCOUNT_POLICY, "MaxLoginRetryNum", static_cast<CORBA::Short>(newRetries)}}));
         },
         [&] { return retries() == newRetries; }, "tbl_SMSecurityPolicy", "SM_MIT_ERROR"},
    };
    // A change that another cause refuses before its commit, under load say, is made again.
    constexpr int kAttempts = 3;
    server->awaitAStandbyThatNeverAnswers();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_FALSE(change.isStored());
        std::string refusal;
        std::chrono::milliseconds took{};
        for (int attempt = 1;; ++attempt) {
            settle(); // so that the commit which the server freezes in is the change's
            FreezeAtWaitingCommit freezing(*server, database.address());
            took = timeOf([&] { refusal = refusalOf(change.make); });
            if (freezing.froze()) {
                break;
            }
            ASSERT_FALSE(change.isStored()) << "it answered \"" << refusal << "\" before the server was frozen";
            ASSERT_LT(attempt, kAttempts) << freezing.failure() << " in " << kAttempts << " tries";
            std::cout << fmt::format("[ retry ] the {} answered \"{}\", and {}\n", change.name, refusal,
                                     freezing.failure());
        }
        EXPECT_EQ(refusal, change.refusal);
        EXPECT_LE(took, kCallBound);
        EXPECT_THAT(root.read("var/log/trace.log"),
                    AllOf(HasSubstr("did not say in time whether it committed"),
                          ContainsRegex("noteUnknownOutcome>>  [^\n]*" + change.writes)));
        std::string whileFrozen;
        const auto checkTook = timeOf([&] { whileFrozen = refusalOf([&] { may(admin(), reboot); }); });
        EXPECT_THAT(whileFrozen, Not(IsEmpty())) << "a call answered from caches that may be wrong";
        EXPECT_LE(checkTook, kCallBound);

        server->thaw();
        std::this_thread::sleep_for(NerbDBConnPool::kRespite);
        EXPECT_TRUE(change.isStored()) << "the server stored it before it waited for the standby";
        std::cout << fmt::format("[ figures ] a {} of unknown outcome: {} ms; a call while frozen: {} ms\n",
                                 change.name, took.count(), checkTook.count());
    }
    server->configure(OwnPostgres::kStandbys, "");
    restart();
    member = login(L"olga");
    for (const Change& change : changes) {
        EXPECT_TRUE(change.isStored()) << change.name << " after a restart";
    }
}

/// From now on, no file of this process may grow past `bytes`: a write beyond fails as on a full disk.
void fillTheDisk(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit full{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &full);
}

/// How long a child that plays a round may take, on a full disk and under the sanitizers.
constexpr auto kChildBound = 300s;

/// Runs `work` in a child process, which may fill its disk, and gives what it returns. The service must be stopped.
std::string inAChild(const std::function<std::string()>& work)
{
    int channel[2];
    const pid_t child = ::pipe(channel) == 0 ? ::fork() : -1;
    if (child == -1) {
        throw std::system_error(errno, std::generic_category());
    }
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(channel[0]);
        std::string answer;
        try {
            answer = work();
        } catch (const std::exception& error) {
            answer = std::string("failed: ") + error.what();
        }
        const bool written = ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    ::close(channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + kChildBound;
    std::string answer;
    std::array<char, 4096> buffer;
    bool closed = false;
    while (!closed && awaitInput(channel[0], deadline)) {
        const ssize_t count = ::read(channel[0], buffer.data(), buffer.size());
        closed = count <= 0;
        answer.append(buffer.data(), std::max<ssize_t>(count, 0));
    }
    ::close(channel[0]);
    const std::optional<int> status = closed ? exitWithin(child, kSignBound) : std::nullopt;
    if (!status) {
        ADD_FAILURE() << "the child did not end within " << kChildBound.count() << " s";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return answer;
    }
    EXPECT_EQ(status, EXIT_SUCCESS) << "the child ended with " << *status;
    return answer;
}

std::string serialized(const RoundResult& result)
{
    std::string text =
        fmt::format("{} {} {}\n", result.slowestCheck.count(), result.idleCheck.count(), result.falseAnswers);
    for (const Outcome& outcome : result.calls) {
        text += fmt::format("{}\t{}\t{}\n", outcome.call, outcome.took.count(), outcome.refusal);
    }
    return text;
}

RoundResult deserialized(const std::string& text)
{
    std::istringstream lines(text);
    RoundResult result;
    long slowest = 0;
    long idle = 0;
    lines >> slowest >> idle >> result.falseAnswers;
    result.slowestCheck = std::chrono::milliseconds(slowest);
    result.idleCheck = std::chrono::milliseconds(idle);
    lines.ignore();
    for (std::string call, took, refusal;
         std::getline(lines, call, '\t') && std::getline(lines, took, '\t') && std::getline(lines, refusal);) {
        result.calls.push_back({call, refusal, std::chrono::milliseconds(std::stol(took))});
    }
    return result;
}

TEST_F(Outage, AFullDiskRefusesWhatCannotBeStoredTearsNoAuditLineAndIsNamedAtAStart)
{
    // Room for a few more audit records, and less than the database has.
    constexpr rlim_t kRoom = 1500;
    const auto audit = root.path() / "var/log/audit.jsonl";
    prepareRound();
    stop();
    const std::string played = inAChild([&] {
        start();
        forgetTheProcess();
        resumeTheSessions();
        fillTheDisk(std::filesystem::file_size(audit) + kRoom);
        const RoundResult result = runRound();
        stop();
        return serialized(result);
    });
    start();
    ASSERT_FALSE(played.starts_with("failed")) << played;
    judge("a full disk", deserialized(played));
    forgetTheProcess(isPostgres() ? Journal::Kept : Journal::Lost);
    expectTheTruth();

    stop();
    const std::string said = inAChild([&] {
        fillTheDisk(0);
        start();
        return std::string("started");
    });
    start();
    std::cout << "[ figures ] a start on a full disk: " << said << '\n';
    // Whatever the database, the logs would lose every line.
    EXPECT_EQ(said, fmt::format("failed: the disk of {} is full: free space and start again",
                                (root.path() / "var/log").string()));
}

} // namespace
} // namespace Nerbsm::Testing
