// The server of a PostgreSQL database ends the session that holds a service's claim on it, in each way that a server,
// its administrator or its settings can: a second service on the database, in a process of its own, serves only once
// the first has stopped, so no right that one revoked is granted by the other.

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iomanip>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "framework/ProcessLocks.h"
#include "host/Container.h"
#include "outage/Outage.h"
#include "platform/os/Files.h"
#include "platform/sql/ClaimLease.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Await.h"
#include "support/FrozenServer.h"
#include "support/Groups.h"
#include "support/OutsideClient.h"
#include "support/OwnPostgres.h"
#include "support/Relay.h"
#include "support/Sessions.h"
#include "support/Shell.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using Nerb::DatabaseClaim;
using Steady = std::chrono::steady_clock;
using testing::HasSubstr;

constexpr wchar_t kGroup[] = L"Operators";
constexpr wchar_t kMember[] = L"olga";
const AccessInfo kReboot = request(L"Router", "NE=1", L"Reboot");

/// What a process that may serve is asked, by name, and how it answers.
using Questions = std::map<std::string, std::function<std::string()>>;

/// Whether olga may reboot NE=1, asked of the service in this process.
std::string memberMay()
{
    const auto answers =
        own(AccessManagerSingleton::instance()->checkUserAccess(kMember, toSequence<AccessInfoSeq>({kReboot})));
    return answers[0] == 1 ? "granted" : "refused";
}

/// The description that `kQuestions`' "describe" gives olga in the process that answers it.
std::string descriptionBy(pid_t process)
{
    return "described by process " + std::to_string(process);
}

const Questions kQuestions = {
    {"may", memberMay},
    {"describe",
     [] {
         const std::string text = descriptionBy(::getpid());
         users().setUserDesc(serviceToken(), userNamed(kMember), std::wstring(text.begin(), text.end()).c_str());
         return std::string("described");
     }},
    {"revoke",
     [] {
         revoke(serviceToken(), idOfGroup(kGroup), kReboot);
         return std::string("revoked");
     }},
};

long millisecondsOf(Steady::duration duration)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

/// A service in a process of its own, started through `Container` on an installation: it says "serving" once it
/// serves, or why it did not start, and then answers the questions that it is sent, one a line, until its input ends.
/// Make it while no service runs in this process. This process starts no thread for it, so that the next child is
/// the fork of a process of one thread; it notes the end of every child while it waits for any of them.
class ServedElsewhere {
public:
    ServedElsewhere(const fs::path& root, const Questions& questions)
    {
        int input[2];
        int output[2];
        int console[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(console, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "no pipe for the child");
        }
        m_child = ::fork();
        if (m_child == -1) {
            throw std::system_error(errno, std::generic_category(), "no child");
        }
        if (m_child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Of what this process holds open, such as the pipes of another child, it keeps only its own ends.
            ::dup2(console[1], STDERR_FILENO);
            ::dup2(input[0], kChildInput);
            ::dup2(output[1], kChildOutput);
            ::close_range(STDERR_FILENO + 1, kChildInput - 1, 0);
            ::close_range(kChildOutput + 1, ~0U, 0);
            serve(root, questions, kChildInput, kChildOutput);
        }
        ::close(input[0]);
        ::close(output[1]);
        ::close(console[1]);
        m_input = input[1];
        m_output = output[0];
        m_console = console[0];
        ::fcntl(m_console, F_SETFL, O_NONBLOCK);
        children().push_back(this);
    }

    ~ServedElsewhere()
    {
        ::close(m_input);
        if (!exitCode(30s)) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        std::erase(children(), this);
        ::close(m_output);
        ::close(m_console);
    }

    ServedElsewhere(const ServedElsewhere&) = delete;
    ServedElsewhere& operator=(const ServedElsewhere&) = delete;

    pid_t pid() const { return m_child; }

    /// "serving", or why the start failed; empty when nothing came within `patience`.
    std::string start(std::chrono::milliseconds patience = 60s)
    {
        const std::string said = line(patience);
        if (said.starts_with("serving since ")) {
            m_servingSince = Steady::time_point(Steady::duration(std::stoll(said.substr(14))));
            return "serving";
        }
        return said;
    }

    /// When it began to serve, by the steady clock, which every process of the machine shares.
    Steady::time_point servingSince() const { return m_servingSince; }

    /// Its answer to a question of `Questions`; empty when it does not answer, as after its end.
    std::string ask(const std::string& question) { return send(question) ? answer(30s) : ""; }

    /// Sends it a question of `Questions`, and returns at once; false when it cannot take it, as after its end.
    bool send(const std::string& question)
    {
        const std::string text = question + "\n";
        return ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    /// Its answer to the question sent before; empty when none comes within `patience`.
    std::string answer(std::chrono::milliseconds patience) { return line(patience); }

    /// Its exit code, once it has ended, within `patience`.
    std::optional<int> exitCode(std::chrono::milliseconds patience)
    {
        const auto deadline = Steady::now() + patience;
        for (noteEnds(); !m_status && Steady::now() < deadline; noteEnds()) {
            std::this_thread::sleep_for(kGlance);
        }
        if (!m_status) {
            return std::nullopt;
        }
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
    }

    /// When this process saw it end: at the moment it did or a glance later, if this process was waiting then.
    std::optional<Steady::time_point> endedAt() const { return m_endedAt; }

    /// What it has written to standard error.
    std::string console()
    {
        char buffer[512];
        for (ssize_t length; (length = ::read(m_console, buffer, sizeof buffer)) > 0;) {
            m_written.append(buffer, static_cast<std::size_t>(length));
        }
        return m_written;
    }

private:
    /// Between two looks at the children.
    static constexpr auto kGlance = 2ms;
    /// Where the child finds its ends of the pipes.
    static constexpr int kChildInput = 100;
    static constexpr int kChildOutput = 101;

    static std::vector<ServedElsewhere*>& children()
    {
        static std::vector<ServedElsewhere*> all;
        return all;
    }

    /// Notes the end of every child that has ended since the last look.
    static void noteEnds()
    {
        for (ServedElsewhere* child : children()) {
            int status = 0;
            if (!child->m_status && ::waitpid(child->m_child, &status, WNOHANG) == child->m_child) {
                child->m_endedAt = Steady::now();
                child->m_status = status;
            }
        }
    }

    [[noreturn]] static void serve(const fs::path& root, const Questions& questions, int input, int output)
    {
        const auto say = [output](const std::string& text) {
            const std::string line = text + "\n";
            return ::write(output, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        };
        try {
            const Nerb::Container container(root);
            say(fmt::format("serving since {}", Steady::now().time_since_epoch().count()));
            std::string question;
            for (char character = 0; ::read(input, &character, 1) == 1;) {
                if (character != '\n') {
                    question += character;
                    continue;
                }
                std::string answer = "unknown question";
                if (const auto known = questions.find(question); known != questions.end()) {
                    const std::string refusal = refusalOf([&] { answer = known->second(); });
                    answer = refusal.empty() ? answer : refusal;
                }
                say(answer);
                question.clear();
            }
        } catch (const std::exception& error) {
            say(error.what());
            ::_exit(EXIT_FAILURE);
        }
        ::_exit(EXIT_SUCCESS);
    }

    /// The next line that it says, without its end; empty when none comes within `patience`.
    std::string line(std::chrono::milliseconds patience)
    {
        const auto deadline = Steady::now() + patience;
        std::size_t end = 0;
        while ((end = m_said.find('\n')) == std::string::npos) {
            noteEnds();
            if (Steady::now() >= deadline) {
                return "";
            }
            pollfd waiting{m_output, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kGlance).count())) != 1) {
                continue;
            }
            char buffer[512];
            const ssize_t length = ::read(m_output, buffer, sizeof buffer);
            if (length <= 0) {
                return "";
            }
            m_said.append(buffer, static_cast<std::size_t>(length));
        }
        std::string said = m_said.substr(0, end);
        m_said.erase(0, end + 1);
        return said;
    }

    pid_t m_child = 0;
    int m_input = -1;
    int m_output = -1;
    int m_console = -1;
    std::string m_said;
    std::string m_written;
    Steady::time_point m_servingSince{};
    std::optional<int> m_status;
    std::optional<Steady::time_point> m_endedAt;
};

/// An installation whose member olga may reboot NE=1, and a copy of it, which serves the same database; no service
/// runs in this process.
class Claim : protected ServerOfItsOwn, public Service {
protected:
    Claim()
    {
        if (!server) {
            return;
        }
        registerClass(L"Router", {L"Reboot"});
        addNE("NE=1", "Router");
        grant(admin(), createGroup(admin(), kGroup), kReboot);
        userIn(admin(), kMember, {kGroup});
        settle();
        stop();
        fs::copy(root.path(), copy(), fs::copy_options::recursive);
    }

    /// A folder of the test's own, which holds the copy.
    const fs::path& folder() const { return m_copies.path(); }
    fs::path copy() const { return folder() / "copy"; }

    /// The database, reached through the server's Unix socket, which a refusal of loopback leaves open.
    Nerb::Sql::Address throughSocket() const
    {
        Nerb::Sql::Address address = database.address();
        address.server = server->socketAddress();
        return address;
    }

    /// Makes the copy reach the server through its Unix socket.
    void copyReachesThroughSocket() const
    {
        const fs::path file = "copy/etc/conf/system.xml";
        std::string settings = m_copies.read(file);
        const std::string loopback = "host='127.0.0.1'";
        ASSERT_NE(settings.find(loopback), std::string::npos) << settings;
        settings.replace(settings.find(loopback), loopback.size(), "host='" + server->socketFolder() + "'");
        m_copies.write(file, settings);
    }

    /// Makes the installation, not its copy, connect as `user` with `password`.
    void servesAs(const std::string& user, const std::string& password) const
    {
        const fs::path file = root.path() / "etc/conf/system.xml";
        std::string settings = root.read(file);
        for (const auto& [key, value] : {std::pair{"user", user}, std::pair{"password", password}}) {
            const std::string head = fmt::format("<param name=\"{}\" value=\"", key);
            const std::size_t start = settings.find(head);
            ASSERT_NE(start, std::string::npos) << settings;
            const std::size_t begin = start + head.size();
            settings.replace(begin, settings.find('"', begin) - begin, value);
        }
        root.write(file, settings);
    }

    /// Makes the installation, not its copy, reach the server on loopback through `port`.
    void reachesThrough(int port) const
    {
        const fs::path file = root.path() / "etc/conf/system.xml";
        std::string settings = root.read(file);
        const std::string direct = fmt::format("port='{}'", server->port());
        ASSERT_NE(settings.find(direct), std::string::npos) << settings;
        settings.replace(settings.find(direct), direct.size(), fmt::format("port='{}'", port));
        root.write(file, settings);
    }

    /// Olga's description as the database holds it.
    std::string storedDescription()
    {
        return asked<std::string>("select nerb_description from tbl_SMUser where UserName = :1", std::string("olga"));
    }

    /// The server's process whose session holds the claim; 0 when none does.
    int claimHolder()
    {
        return asked<int>(
            "select pid from pg_locks where locktype = 'advisory' and granted and objsubid = 1 and "
            "((classid::bigint << 32) | objid::bigint) = :1 and "
            "database = (select oid from pg_database where datname = current_database())",
            DatabaseClaim::kLockKey);
    }

    /// The first value that a query gives another client of the database, through the server's Unix socket; the
    /// type's empty value without a row.
    template <class T, class... Args>
    T asked(std::string_view query, const Args&... args)
    {
        return NerbAutoTransaction(&onlooker(), "claims")->value<T>(query, args...).value_or(T{});
    }

    /// Runs statements as another client of the database.
    void runOutside(const std::string& statements) const { OutsideClient(throughSocket()).run(statements); }

    std::int64_t claimGeneration()
    {
        return asked<std::int64_t>("select Generation from tbl_ServiceClaim where ID = 1");
    }

    /// Silences the claim's connection of the service that serves the installation, which reaches the server through
    /// `network`, has the server end that session, and starts a second service on the copy, which takes the claim
    /// while the first cannot notice.
    std::unique_ptr<ServedElsewhere> supersede(Relay& network, const Questions& questions)
    {
        const std::int64_t before = claimGeneration();
        const int holder = claimHolder();
        EXPECT_NE(holder, 0);
        EXPECT_TRUE(network.hold(asked<int>("select client_port from pg_stat_activity where pid = :1", holder)));
        runOutside(fmt::format("select pg_terminate_backend({}, 30000);", holder));
        EXPECT_EQ(claimHolder(), 0);
        auto second = std::make_unique<ServedElsewhere>(copy(), questions);
        EXPECT_TRUE(awaitSign([&] { return claimGeneration() == before + 1; })) << "the second start took no claim";
        return second;
    }

    /// Ends the session of the claim, as a DBA does, and gives when.
    Steady::time_point endTheClaimsSession()
    {
        const int holder = claimHolder();
        EXPECT_NE(holder, 0);
        runOutside(fmt::format("select pg_terminate_backend({});", holder));
        return Steady::now();
    }

    /// Serves the installation and makes `lose` happen twice. A second service started on the copy a moment after the
    /// first loss finds that the first has taken its claim back, and is refused. One started at once after the second
    /// loss may take the claim first: it serves only once the first has stopped, with its sentence and exit code 1.
    /// Either way, the one that serves then revokes olga's right, and the other does not grant it. Gives whether the
    /// first kept the session of its claim through the first loss.
    bool expectOneServiceAtATime(const std::string& loss, const std::function<void()>& lose)
    {
        SCOPED_TRACE(loss);
        ServedElsewhere first(root.path(), kQuestions);
        EXPECT_EQ(first.start(), "serving");
        EXPECT_EQ(first.ask("may"), "granted");
        const int holder = claimHolder();
        EXPECT_NE(holder, 0);

        lose();
        std::this_thread::sleep_for(DatabaseClaim::kNoticeBound);
        const int heldBy = claimHolder();
        EXPECT_NE(heldBy, 0) << "the first service did not take its claim back";
        {
            ServedElsewhere second(copy(), kQuestions);
            EXPECT_EQ(second.start(), fmt::format("another process already serves the database {}: stop it, or give "
                                                  "this installation a database of its own",
                                                  database.address().name))
                << second.console();
            EXPECT_EQ(second.exitCode(5s), 1);
            EXPECT_EQ(first.ask("may"), "granted");
            EXPECT_EQ(claimHolder(), heldBy);
        }

        const auto lost = Steady::now();
        lose();
        ServedElsewhere second(copy(), kQuestions);
        const std::string started = second.start();
        if (started == "serving") {
            // The second took the claim before the first could take it back: the first has stopped by then.
            EXPECT_EQ(first.exitCode(0ms), 1);
            const auto stopped = first.endedAt().value_or(Steady::time_point::max());
            EXPECT_LT(stopped, second.servingSince());
            EXPECT_EQ(first.console(), fmt::format("nerb-sm: another process took the database {}: this service "
                                                   "stopped\n",
                                                   database.address().name));
            EXPECT_EQ(second.ask("revoke"), "revoked");
            EXPECT_EQ(second.ask("may"), "refused");
            EXPECT_EQ(first.ask("may"), "");
            std::cout << fmt::format(
                "[ figures ] {}: the second service took the claim; the first stopped {} ms "
                "after the loss began, the second served {} ms after that\n",
                loss, millisecondsOf(stopped - lost), millisecondsOf(second.servingSince() - stopped));
        } else {
            EXPECT_EQ(started, fmt::format("another process already serves the database {}: stop it, or give this "
                                           "installation a database of its own",
                                           database.address().name));
            EXPECT_EQ(second.exitCode(5s), 1);
            EXPECT_EQ(first.ask("revoke"), "revoked");
            EXPECT_EQ(first.ask("may"), "refused");
            EXPECT_EQ(second.ask("may"), "");
            EXPECT_FALSE(first.exitCode(0ms)) << first.console();
            std::cout << fmt::format(
                "[ figures ] {}: the first service kept or took back its claim, and the second "
                "was refused\n",
                loss);
        }
        return heldBy == holder;
    }

    /// Serves the installation and stops it (SIGSTOP); a copy takes its claim meanwhile, revokes olga's right and stops
    /// in order. When the first runs again, it finds its claim free, and stops instead of taking it back.
    void expectTheFirstToStopOnceAnotherServedMeanwhile();

private:
    /// Through the socket, which a refusal of loopback leaves open.
    NerbDBConnPool& onlooker()
    {
        if (!m_onlooker) {
            m_onlooker.emplace(throughSocket(), 1, 1);
        }
        return *m_onlooker;
    }

    TempRoot m_copies{TempRoot::JustAFolder{}};
    std::optional<NerbDBConnPool> m_onlooker;
};

/// While it lives, the server refuses every new connection through loopback, as after a DBA's change to pg_hba.conf.
class LoopbackRefused {
public:
    explicit LoopbackRefused(const OwnPostgres& server) : m_server(server) { m_server.refuseLoopback(); }
    ~LoopbackRefused() { m_server.admitLoopback(); }
    LoopbackRefused(const LoopbackRefused&) = delete;
    LoopbackRefused& operator=(const LoopbackRefused&) = delete;

private:
    const OwnPostgres& m_server;
};

/// When `service` first answered "may" with anything but "granted", within `patience`; nothing when it did not.
std::optional<Steady::time_point> whenNoLongerGranting(ServedElsewhere& service, std::chrono::milliseconds patience)
{
    for (const auto deadline = Steady::now() + patience; Steady::now() < deadline;) {
        if (service.ask("may") != "granted") {
            return Steady::now();
        }
        std::this_thread::sleep_for(DatabaseClaim::kWatchPeriod / 10);
    }
    return std::nullopt;
}

/// When `service` answered "may" with "granted" again, within `patience`; nothing when it did not.
std::optional<Steady::time_point> whenGrantingAgain(ServedElsewhere& service, std::chrono::milliseconds patience)
{
    for (const auto deadline = Steady::now() + patience; Steady::now() < deadline;) {
        if (service.ask("may") == "granted") {
            return Steady::now();
        }
        std::this_thread::sleep_for(DatabaseClaim::kWatchPeriod / 10);
    }
    return std::nullopt;
}

TEST_F(Claim, AfterTheClaimsSessionIsTerminatedNoSecondServiceServesBesideTheFirst)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    EXPECT_FALSE(expectOneServiceAtATime(
        "pg_terminate_backend", [&] { runOutside(fmt::format("select pg_terminate_backend({});", claimHolder())); }));
}

TEST_F(Claim, AfterAFastRestartOfTheServerNoSecondServiceServesBesideTheFirst)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    EXPECT_FALSE(expectOneServiceAtATime("pg_ctl restart -m fast", [&] { server->controlServer("restart", "fast"); }));
}

TEST_F(Claim, AfterAnImmediateRestartOfTheServerNoSecondServiceServesBesideTheFirst)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    EXPECT_FALSE(
        expectOneServiceAtATime("pg_ctl restart -m immediate", [&] { server->controlServer("restart", "immediate"); }));
}

/// A server that is down gives the claim to nobody, whether it stopped in order or hard: the service answers checks
/// from memory for F after the claim was last confirmed, then none until the server is up and it has its claim back.
TEST_F(Claim, AServiceWhoseServerIsDownAnswersChecksForTheLeaseTermAndAgainOnceItHasItsClaimBack)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving");
    for (const char* mode : {"fast", "immediate"}) {
        SCOPED_TRACE(std::string("pg_ctl stop -m ") + mode);
        ASSERT_EQ(first.ask("may"), "granted");
        server->controlServer("stop", mode);
        const auto stopped = Steady::now();
        const auto refusing = whenNoLongerGranting(first, DatabaseClaim::kLease + 5s);
        ASSERT_TRUE(refusing) << "the service answered from memory throughout";
        // A question that a loaded machine answers late confirms the claim from when it was sent: half the term
        // shows that the service answered from memory.
        EXPECT_GE(*refusing - stopped, DatabaseClaim::kLeaseTerm / 2);
        EXPECT_LE(*refusing - stopped, DatabaseClaim::kLeaseTerm + DatabaseClaim::kNoticeBound);
        server->controlServer("restart");
        const auto up = Steady::now();
        const auto back = whenGrantingAgain(first, DatabaseClaim::kNoticeBound + 5s);
        ASSERT_TRUE(back) << "the service did not take its claim back";
        EXPECT_LE(*back - up, DatabaseClaim::kNoticeBound + 2s);
        std::cout << fmt::format(
            "[ figures ] pg_ctl stop -m {}: checks refused {} ms after the stop, answered {} ms "
            "after the server was up\n",
            mode, millisecondsOf(*refusing - stopped), millisecondsOf(*back - up));
    }
}

/// The server is up and says no to the service: a line of pg_hba.conf that a DBA put first (a rotated password or a
/// full server would say no as well), then the claim's session ended. The service answers nothing and writes nothing
/// until the server lets it take its claim back; once another process holds it by then, it stops.
TEST_F(Claim, AServiceThatTheServerRefusesAnswersNothingAndWritesNothingUntilItHasItsClaimBack)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    copyReachesThroughSocket();
    const std::string described = storedDescription();
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving");
    ASSERT_EQ(first.ask("may"), "granted");
    {
        const LoopbackRefused refused(*server);
        const auto ended = endTheClaimsSession();
        const auto stopped = whenNoLongerGranting(first, DatabaseClaim::kNoticeBound + 5s);
        ASSERT_TRUE(stopped) << "the first service went on answering after the server refused it";
        EXPECT_LE(*stopped - ended, DatabaseClaim::kNoticeBound);
        EXPECT_NE(first.ask("describe"), "described");
        std::cout << fmt::format(
            "[ figures ] refused by the server, the service stopped answering {} ms after its "
            "claim's session ended\n",
            millisecondsOf(*stopped - ended));
    }
    const auto admitted = Steady::now();
    const auto back = whenGrantingAgain(first, DatabaseClaim::kNoticeBound + 5s);
    ASSERT_TRUE(back) << "the first service did not take its claim back";
    EXPECT_LE(*back - admitted, DatabaseClaim::kNoticeBound);
    EXPECT_EQ(storedDescription(), described);

    std::optional<LoopbackRefused> refused(std::in_place, *server);
    endTheClaimsSession();
    EXPECT_TRUE(whenNoLongerGranting(first, DatabaseClaim::kNoticeBound + 5s));
    ServedElsewhere second(copy(), kQuestions);
    ASSERT_EQ(second.start(), "serving") << second.console();
    EXPECT_NE(first.ask("may"), "granted");
    EXPECT_NE(first.ask("describe"), "described");
    EXPECT_EQ(second.ask("revoke"), "revoked");
    EXPECT_NE(first.ask("may"), "granted");
    EXPECT_NE(first.ask("describe"), "described");
    EXPECT_EQ(storedDescription(), described);

    refused.reset();
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    EXPECT_EQ(first.console(), fmt::format("nerb-sm: another process took the database {}: this service stopped\n",
                                           database.address().name));
    EXPECT_EQ(second.ask("may"), "refused");
    EXPECT_EQ(storedDescription(), described);
}

/// A network cuts the service off its server, which learns so at once (its connections reset) and frees the claim,
/// while the service hears nothing more. A copy that reaches the server serves only once the first has stopped
/// answering, and when the network is mended, the first finds its claim taken and stops.
TEST_F(Claim, AServiceCutOffItsServerStopsAnsweringBeforeAnotherServesAndStopsOnceItReachesTheServerAgain)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    Relay network(server->port());
    reachesThrough(network.port());
    const std::string described = storedDescription();
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving");
    ASSERT_EQ(first.ask("may"), "granted");

    network.cut();
    const auto cut = Steady::now();
    ServedElsewhere second(copy(), kQuestions);
    const auto stopped = whenNoLongerGranting(first, DatabaseClaim::kLease + 5s);
    ASSERT_EQ(second.start(), "serving") << second.console();
    ASSERT_TRUE(stopped) << "the first service went on answering when it was cut off";
    EXPECT_LT(*stopped, second.servingSince());
    EXPECT_LE(*stopped - cut, DatabaseClaim::kLeaseTerm + DatabaseClaim::kWatchPeriod);
    EXPECT_NE(first.ask("may"), "granted");
    EXPECT_NE(first.ask("describe"), "described");
    EXPECT_EQ(second.ask("revoke"), "revoked");
    EXPECT_NE(first.ask("may"), "granted");

    network.mend();
    const auto mended = Steady::now();
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 10s), 1);
    const auto ended = first.endedAt().value_or(Steady::time_point::max());
    EXPECT_LE(ended - mended, DatabaseClaim::kNoticeBound);
    EXPECT_EQ(first.console(), fmt::format("nerb-sm: another process took the database {}: this service stopped\n",
                                           database.address().name));
    EXPECT_EQ(second.ask("may"), "refused");
    EXPECT_EQ(storedDescription(), described);
    std::cout << fmt::format(
        "[ figures ] cut off: the first service stopped answering {} ms after the cut, the second served {} ms "
        "after the cut; once mended, the first stopped {} ms later\n",
        millisecondsOf(*stopped - cut), millisecondsOf(second.servingSince() - cut), millisecondsOf(ended - mended));
}

/// The watcher's questions keep the claim's session from being idle; the other sessions are opened anew.
TEST_F(Claim, AnIdleSessionTimeOutEndsNoClaimAndNoSecondServiceServesBesideTheFirst)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    constexpr auto kIdleSessionTimeout = 2s;
    runOutside(fmt::format("alter database {} set idle_session_timeout = '{}s';", database.address().name,
                           kIdleSessionTimeout.count()));
    EXPECT_TRUE(expectOneServiceAtATime("idle_session_timeout",
                                        [&] { std::this_thread::sleep_for(kIdleSessionTimeout + 1s); }));
}

TEST_F(Claim, AServiceWhoseClaimAnotherProcessTookStopsWithinTheBoundAndTheNextStartWaitsTheLease)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    {
        ServedElsewhere first(root.path(), kQuestions);
        ASSERT_EQ(first.start(), "serving");
        // The other client waits for the claim, and the server gives it at once when it ends the first's session.
        OutsideClient other(database.address());
        const auto lost = Steady::now();
        other.run(fmt::format("select pg_terminate_backend({}); select pg_advisory_lock({});", claimHolder(),
                              DatabaseClaim::kLockKey));
        EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
        const auto stopped = first.endedAt().value_or(Steady::time_point::max());
        std::cout << fmt::format("[ figures ] a service whose claim another process took stopped after {} ms\n",
                                 millisecondsOf(stopped - lost));
        EXPECT_LE(stopped - lost, DatabaseClaim::kNoticeBound);
        const std::string sentence =
            fmt::format("another process took the database {}: this service stopped", database.address().name);
        EXPECT_EQ(first.console(), "nerb-sm: " + sentence + "\n");
        EXPECT_THAT(root.read("var/log/trace.log"), HasSubstr(sentence));
        EXPECT_EQ(first.ask("may"), "");
    }
    // The first noted no orderly stop.
    const auto began = Steady::now();
    ServedElsewhere second(copy(), kQuestions);
    ASSERT_EQ(second.start(), "serving");
    EXPECT_GE(second.servingSince() - began, DatabaseClaim::kLease);
    EXPECT_EQ(second.ask("may"), "granted");
}

/// As a supervisor sees it.
TEST_F(Claim, ServeEndsWithExitCode1AndItsSentenceWhenAnotherProcessTookItsDatabase)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    const std::string client =
        fmt::format("psql -X -q -A -t '{} dbname={}'", server->address(), database.address().name);
    const ScriptRun served = runScript(
        folder(),
        fmt::format("rm -f ready; mkfifo ready; nerb-sm serve {0} >ready 2>console & serve=$!; read line <ready; "
                    "echo $line; holder=$({1} -c \"select pid from pg_locks where locktype = 'advisory' and objsubid = "
                    "1 and ((classid::bigint << 32) | objid::bigint) = {2} and granted\"); "
                    "{1} -c \"select pg_terminate_backend($holder)\" -c 'select pg_advisory_lock({2})' "
                    "-c 'select pg_sleep(3)' >/dev/null & wait $serve; echo exit $?; cat console; wait",
                    root.path().string(), client, DatabaseClaim::kLockKey));
    EXPECT_EQ(served.output,
              fmt::format("Serving {}\nexit 1\nnerb-sm: another process took the database {}: this service stopped\n",
                          root.path().string(), database.address().name));
}

/// Waits up to `bound` for `sign`; false when it did not come.
bool waitFor(const std::function<bool()>& sign, std::chrono::seconds bound)
{
    const auto deadline = Steady::now() + bound;
    while (!sign()) {
        if (Steady::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/// The lines of `text` that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.find(part) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

/// The moment at the head of a line of the trace, "2026-12-30 02:46:40.723", in milliseconds.
std::int64_t millisecondsAt(const std::string& line)
{
    std::tm moment{};
    std::istringstream(line.substr(0, 19)) >> std::get_time(&moment, "%Y-%m-%d %H:%M:%S");
    return std::int64_t{::timegm(&moment)} * 1000 + std::stoi(line.substr(20, 3));
}

/// `nerb-sm serve` on an installation in the background, as an operator starts it, with its output and its console
/// in files of `folder`; stopped with SIGTERM at the end.
class ServedByCommand {
public:
    ServedByCommand(const fs::path& folder, const fs::path& root) : m_folder(folder)
    {
        runScript(folder, fmt::format("nerb-sm serve {} >out 2>console & echo $! >pid", root.string()));
        m_process = std::stoi(Nerb::readFile(folder / "pid").value_or("-1"));
    }
    ~ServedByCommand() { stop(); }
    ServedByCommand(const ServedByCommand&) = delete;
    ServedByCommand& operator=(const ServedByCommand&) = delete;

    /// Whether it says that it serves within `bound`.
    bool serves(std::chrono::seconds bound) const
    {
        return waitFor([&] { return read("out").starts_with("Serving "); }, bound);
    }
    std::string console() const { return read("console"); }
    /// Whether it has ended within 20 seconds of a SIGTERM.
    bool stop() const
    {
        if (m_process <= 0) {
            return false;
        }
        ::kill(m_process, SIGTERM);
        return waitFor([&] { return ::kill(m_process, 0) != 0; }, 20s);
    }

private:
    std::string read(const char* file) const { return Nerb::readFile(m_folder / file).value_or(""); }

    fs::path m_folder;
    pid_t m_process = 0;
};

/// A trace line without its moment and thread, and with its numbers left out: what a line that repeats repeats.
std::string kindOf(const std::string& line)
{
    std::string kind = line.substr(std::min(line.find("] "), line.size()));
    std::erase_if(kind, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    return kind;
}

/// As an operator sees it on the console and in the logs: one sentence when the server stops under a serving service,
/// one when it answers again, and between them each line of the trace at most once a second, with the tries that it
/// leaves out counted.
TEST_F(Claim, AServerThatStopsWhileTheServiceServesIsToldOnceAndItsReturnOnce)
{
    if (!server) {
        GTEST_SKIP() << "a server of the test's own";
    }
    const ServedByCommand serving(folder(), root.path());
    ASSERT_TRUE(serving.serves(60s));
    const auto console = [&] { return serving.console(); };
    const auto trace = [&] { return Nerb::readFile(root.path() / "var/log/trace.log").value_or(""); };
    const std::string name = database.address().name;
    const std::string unreachable = fmt::format(
        "nerb-sm: the database {} cannot be reached: the service goes on, and what needs the database fails until "
        "it answers again; {} says why\n",
        name, (root.path() / "var/log/trace.log").string());
    constexpr std::int64_t kCountedMs = 10000; // of the outage
    const std::size_t before = trace().size();
    // The lines of the outage's first `kCountedMs`; empty until the trace has a line after them.
    const auto outage = [&] {
        std::vector<std::string> lines = linesWith(trace().substr(before), "");
        if (lines.empty() || millisecondsAt(lines.back()) - millisecondsAt(lines.front()) < kCountedMs) {
            return std::vector<std::string>{};
        }
        const std::int64_t first = millisecondsAt(lines.front());
        std::erase_if(lines, [&](const auto& line) { return millisecondsAt(line) - first > kCountedMs; });
        return lines;
    };

    server->controlServer("stop");
    EXPECT_TRUE(waitFor([&] { return console() == unreachable; }, 10s)) << console();
    ASSERT_TRUE(waitFor([&] { return !outage().empty(); }, 30s)) << trace().substr(before);
    const std::vector<std::string> lines = outage();
    server->controlServer("restart");
    EXPECT_TRUE(waitFor([&] { return console().size() > unreachable.size(); }, 20s));
    EXPECT_TRUE(serving.stop());

    EXPECT_EQ(console(), unreachable + fmt::format("nerb-sm: the database {} answers again\n", name));
    const std::string system = Nerb::readFile(root.path() / "var/log/system.log").value_or("");
    EXPECT_EQ(linesWith(system, "id=18024 ").size(), 1U) << system;
    EXPECT_EQ(linesWith(system, "id=18023 ").size(), 1U) << system;
    // The id of a session that the single-user mode ended.
    EXPECT_EQ(linesWith(system, "id=18022 ").size(), 0U) << system;
    EXPECT_EQ(linesWith(system, "cannot be reached").size(), 1U) << system;
    std::map<std::string, std::int64_t> lastOfKind;
    constexpr char kClaimsCount[] = "(DatabaseClaim: ";
    int claimsLines = 0; // the lines that name a try of the claim's watcher, whatever they say of it
    int claimsTries = 0; // as those lines count them
    for (const std::string& line : lines) {
        const auto [last, isFirst] = lastOfKind.emplace(kindOf(line), millisecondsAt(line));
        // The trace's moments are of the wall clock, the pace of the steady one.
        EXPECT_TRUE(isFirst || millisecondsAt(line) - last->second >= 990) << line;
        EXPECT_TRUE(isFirst || line.ends_with(" since the last such line)")) << line;
        last->second = millisecondsAt(line);
        const std::size_t count = line.find(kClaimsCount);
        if (count != std::string::npos) {
            claimsTries += 1 + std::stoi(line.substr(count + std::strlen(kClaimsCount)));
        }
        claimsLines += count != std::string::npos || line.find("DatabaseClaim>>error, SQL: ") != std::string::npos;
    }
    // At most one a second, and the statement that the server did not answer as it stopped.
    EXPECT_LE(claimsLines, kCountedMs / 1000 + 2);
    // The watcher asks every 250 ms.
    EXPECT_GE(claimsTries, 20);
    std::cout << fmt::format(
        "[ figures ] {} trace lines, of {} kinds and {} bytes, in {} ms of the outage, naming {} "
        "tries of the claim's watcher in {} lines\n",
        lines.size(), lastOfKind.size(),
        std::accumulate(lines.begin(), lines.end(), std::size_t{0},
                        [](std::size_t bytes, const auto& line) { return bytes + line.size() + 1; }),
        kCountedMs, claimsTries, claimsLines);
}

/// The server refuses the service's connection once the claim's session has ended, for each cause that a DBA can give
/// it in turn: the console names that refusal with what to do, not a server that cannot be reached, and then the return
/// once the server lets the service in. The service serves as a user of its own, since the server holds a superuser to
/// none of its limits.
TEST_F(Claim, ARefusalByTheServerWhileTheServiceServesIsToldWithWhatToDoAndSoIsItsReturn)
{
    if (!server) {
        GTEST_SKIP() << "a server of the test's own";
    }
    const std::string name = database.address().name;
    const std::string user = name + "_user";
    constexpr char kSecret[] = "Us3r-Secret-9";
    OutsideClient dba(throughSocket());
    dba.run(
        fmt::format("create role {0} login password '{1}'; grant all on all tables in schema public to {0}; "
                    "grant all on all sequences in schema public to {0};",
                    user, kSecret));
    servesAs(user, kSecret);
    const auto statements = [&](const std::string& text) { return [&dba, text] { dba.run(text); }; };
    const std::string refusedConnection = fmt::format(
        "nerb-sm: the server of the database {} refused the connection: the service answers no call until "
        "the server lets it in; ",
        name);
    struct Refusal {
        const char* cause;
        std::function<void()> refuse;
        std::function<void()> admit;
        std::string sentence;
    };
    const std::vector<Refusal> refusals = {
        {"a rotated password", statements(fmt::format("alter role {} password 'Rotated-Secret-7';", user)),
         statements(fmt::format("alter role {} password '{}';", user, kSecret)),
         fmt::format("nerb-sm: the server of the database {} refused the password: the service answers no call until "
                     "the server takes it; check the user and the password of the database entry in {}\n",
                     name, (root.path() / "etc/conf/system.xml").string())},
        {"a line of pg_hba.conf", [&] { server->refuseLoopback(); }, [&] { server->admitLoopback(); },
         refusedConnection + "let the server's pg_hba.conf admit this user from this machine\n"},
        {"the user's connection limit", statements(fmt::format("alter role {} connection limit 0;", user)),
         statements(fmt::format("alter role {} connection limit -1;", user)),
         refusedConnection +
             fmt::format("the user {0} has as many connections as its connection limit lets it have: end those that "
                         "it need not keep, or raise the limit, as in ALTER ROLE {0} CONNECTION LIMIT -1\n",
                         user)},
        {"a user that may not log in", statements(fmt::format("alter role {} nologin;", user)),
         statements(fmt::format("alter role {} login;", user)),
         refusedConnection +
             fmt::format("the user {0} may not log in: have a superuser let it, as in ALTER ROLE {0} LOGIN\n", user)},
        {"the right to connect", statements(fmt::format("revoke connect on database {} from public;", name)),
         statements(fmt::format("grant connect on database {} to public;", name)),
         refusedConnection + fmt::format("the user {1} lacks the right to connect to it: have its owner grant it, as "
                                         "in GRANT CONNECT ON DATABASE {0} TO {1}\n",
                                         name, user)},
    };
    const ServedByCommand serving(folder(), root.path());
    ASSERT_TRUE(serving.serves(60s)) << serving.console();
    std::string told;
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.cause);
        ASSERT_TRUE(waitFor([&] { return claimHolder() != 0; }, 10s)) << "the service holds no claim";
        refusal.refuse();
        const auto ended = endTheClaimsSession();
        told += refusal.sentence;
        const bool isTold = waitFor([&] { return serving.console() == told; }, 10s);
        const auto toldAfter = Steady::now() - ended;
        refusal.admit();
        ASSERT_TRUE(isTold) << serving.console();
        EXPECT_LE(toldAfter, DatabaseClaim::kNoticeBound);
        told += fmt::format("nerb-sm: the database {} answers again\n", name);
        ASSERT_TRUE(waitFor([&] { return serving.console() == told; }, 10s)) << serving.console();
        std::cout << fmt::format("[ figures ] {}: told {} ms after the claim's session ended\n", refusal.cause,
                                 millisecondsOf(toldAfter));
    }
    EXPECT_TRUE(serving.stop());

    const std::string system = Nerb::readFile(root.path() / "var/log/system.log").value_or("");
    EXPECT_EQ(linesWith(system, "id=18024 ").size(), refusals.size()) << system;
    EXPECT_EQ(linesWith(system, "cannot be reached").size(), 0U) << system;
    const std::string trace = Nerb::readFile(root.path() / "var/log/trace.log").value_or("");
    EXPECT_EQ(linesWith(trace, "refuses to confirm the claim").size(), refusals.size()) << trace;
}

/// As an operator sees it: a start on the database of a service that was killed says at once, on the console, what it
/// waits for and how long at most, rather than seeming to hang.
TEST_F(Claim, AStartAfterAKillSaysAtOnceWhatItWaitsForAndHowLongAtMost)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    {
        ServedElsewhere killed(root.path(), kQuestions);
        ASSERT_EQ(killed.start(), "serving");
        ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
        ASSERT_EQ(killed.exitCode(5s), 128 + SIGKILL);
    }
    const auto began = Steady::now();
    const ServedByCommand serving(folder(), root.path());
    const bool said = waitFor([&] { return serving.console().ends_with("\n"); }, 10s);
    const auto saidAfter = Steady::now() - began;
    EXPECT_TRUE(serving.serves(std::chrono::duration_cast<std::chrono::seconds>(DatabaseClaim::kLease) + 10s));
    EXPECT_TRUE(serving.stop());

    ASSERT_TRUE(said) << "the start said nothing";
    EXPECT_LE(saidAfter, 1s);
    EXPECT_EQ(serving.console(),
              fmt::format("nerb-sm: the last service of the database {} did not stop in order: waiting "
                          "{:g} s at most, so that it has stopped answering if it still runs\n",
                          database.address().name, std::chrono::duration<double>(DatabaseClaim::kLease).count()));
    std::cout << fmt::format("[ figures ] the start said what it waits for {} ms after it began\n",
                             millisecondsOf(saidAfter));
}

/// A client that holds the note of the claim, its row or its whole table, keeps a start from noting itself there for
/// the lock time-out: the start names that session and what to do, and one after it has gone serves.
TEST_F(Claim, AStartThatAnotherSessionKeepsFromTheClaimsNoteNamesThatSession)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    const std::map<std::string, std::function<void(OutsideClient&)>> holds = {
        {"select for update", [](OutsideClient& other) { other.lockRows("tbl_ServiceClaim", "ID = 1"); }},
        {"lock table", [](OutsideClient& other) { other.lock("tbl_ServiceClaim"); }},
    };
    for (const auto& [hold, take] : holds) {
        SCOPED_TRACE(hold);
        std::optional<OutsideClient> other(std::in_place, database.address());
        std::string process = other->run("select pg_backend_pid();");
        process.erase(process.find_last_not_of('\n') + 1);
        take(*other);
        {
            ServedElsewhere refused(root.path(), kQuestions);
            EXPECT_EQ(refused.start(),
                      fmt::format("another session of the database {} holds the note of its claim, the row of "
                                  "tbl_ServiceClaim: end that session (the server's process {}), or its transaction, "
                                  "and start again",
                                  database.address().name, process));
            EXPECT_EQ(refused.exitCode(5s), 1);
        }
        other.reset();
        ServedElsewhere started(root.path(), kQuestions);
        EXPECT_EQ(started.start(), "serving") << started.console();
        EXPECT_EQ(started.ask("may"), "granted");
    }
}

/// A superseded service's write that has proven its claim's count holds the note's row, and the writers' lock, until it
/// commits; cut off before its commit, it keeps them. The start that takes the claim ends that session before it counts
/// itself in the note, and serves.
TEST_F(Claim, AStartEndsASupersededWriteThatHoldsTheClaimsNoteAndServes)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    OutsideClient superseded(database.address());
    std::string process = superseded.run("select pg_backend_pid();");
    process.erase(process.find_last_not_of('\n') + 1);
    superseded.run(
        "begin; select pg_advisory_xact_lock(hashtext('nerb write lock')); "
        "select Generation from tbl_ServiceClaim where ID = 1 for share;");

    ServedElsewhere started(root.path(), kQuestions);
    ASSERT_EQ(started.start(), "serving") << started.console();
    EXPECT_EQ(started.ask("may"), "granted");
    EXPECT_EQ(asked<int>(fmt::format("select 1 from pg_stat_activity where pid = {}", process)), 0);
    EXPECT_EQ(linesWith(Nerb::readFile(root.path() / "var/log/trace.log").value_or(""),
                        fmt::format(">>ended the session {} ", process))
                  .size(),
              1U);
}

/// A process that cannot run, stopped or starved, cannot notice its loss: the lease of the next start covers it.
TEST_F(Claim, AStartThatTakesTheClaimOfAStoppedProcessServesOnlyOnceThatProcessHasNoticedAndEnded)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving");
    const int holder = claimHolder();
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    runOutside(fmt::format("select pg_terminate_backend({});", holder));

    ServedElsewhere second(copy(), kQuestions);
    const auto deadline = Steady::now() + 30s;
    while ((claimHolder() == holder || claimHolder() == 0) && Steady::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto taken = Steady::now();
    std::this_thread::sleep_for(DatabaseClaim::kLease / 4);
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    const auto resumed = Steady::now();

    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    const auto stopped = first.endedAt().value_or(Steady::time_point::max());
    EXPECT_LE(stopped - resumed, DatabaseClaim::kNoticeBound);
    ASSERT_EQ(second.start(), "serving");
    EXPECT_LT(stopped, second.servingSince());
    std::cout << fmt::format(
        "[ figures ] the first service stopped {} ms after it ran again; the second, which had "
        "taken the claim {} ms before that, served {} ms after the first stopped\n",
        millisecondsOf(stopped - resumed), millisecondsOf(resumed - taken),
        millisecondsOf(second.servingSince() - stopped));
    EXPECT_EQ(second.ask("revoke"), "revoked");
    EXPECT_EQ(second.ask("may"), "refused");
}

/// Stopped for longer than the whole life of another service, a process finds its claim free when it runs again; but
/// the other may have changed the database under its caches, and the note of the claim tells it.
TEST_F(Claim, AServiceThatFindsThatAnotherServedMeanwhileStopsInsteadOfTakingItsClaimBack)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    expectTheFirstToStopOnceAnotherServedMeanwhile();
}

/// An installation made before the note existed: the first start makes it, and each start counts itself there.
TEST_F(Claim, AStartOnADatabaseWithoutTheNoteMakesItAndAServiceThatAnotherSupersededStops)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    runOutside("drop table tbl_ServiceClaim;");
    expectTheFirstToStopOnceAnotherServedMeanwhile();
    EXPECT_EQ(asked<std::string>("select Released || ' ' || Generation from tbl_ServiceClaim"), "1 2");
}

void Claim::expectTheFirstToStopOnceAnotherServedMeanwhile()
{
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving");
    const int holder = claimHolder();
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    runOutside(fmt::format("select pg_terminate_backend({});", holder));
    {
        ServedElsewhere second(copy(), kQuestions);
        ASSERT_EQ(second.start(), "serving");
        EXPECT_EQ(second.ask("revoke"), "revoked");
    }
    EXPECT_EQ(claimHolder(), 0);
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    EXPECT_EQ(first.console(), fmt::format("nerb-sm: another process took the database {}: this service stopped\n",
                                           database.address().name));
    EXPECT_EQ(first.ask("may"), "");
}

/// Another start takes the claim and counts itself while the first service still has its pooled connections and its
/// watcher cannot notice: the relay between the first and the server holds the watcher's connection silent. The
/// first's next change must not land: it fails as a database error, and the service stops at once, as its watcher
/// would, without waiting for that watcher or for the answer.
TEST_F(Claim, AWriteOfAServiceThatAnotherStartSupersededFailsAndTheServiceStops)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    Relay network(server->port());
    reachesThrough(network.port());
    const std::string described = storedDescription();
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving") << first.console();
    const std::unique_ptr<ServedElsewhere> second = supersede(network, kQuestions);
    ASSERT_FALSE(HasFailure());

    const auto written = Steady::now();
    // The process ends on a thread of its own while the call unwinds, and mostly before the answer leaves: which comes
    // first is a race between two threads of the service, as it should be, since the stop waits for no caller. An
    // answer is the one that the call gives for a commit that failed.
    const std::string answer = first.ask("describe");
    EXPECT_THAT(answer, testing::AnyOf("SM_MIT_ERROR", "")) << first.console();
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    // Well before the watcher's question on the held connection runs out of time.
    const auto stopped = first.endedAt().value_or(Steady::time_point::max());
    EXPECT_LE(stopped - written, DatabaseClaim::kNoticeBound);
    std::cout << fmt::format("[ figures ] a superseded write was answered \"{}\"; the service stopped {} ms after it\n",
                             answer, millisecondsOf(stopped - written));
    const std::string sentence =
        fmt::format("another process took the database {}: this service stopped", database.address().name);
    EXPECT_EQ(first.console(), "nerb-sm: " + sentence + "\n");
    const std::string trace = root.read("var/log/trace.log");
    EXPECT_THAT(trace, HasSubstr("another start has taken the claim on this database since this service's"));
    EXPECT_THAT(trace, HasSubstr(sentence));
    EXPECT_EQ(storedDescription(), described);
    ASSERT_EQ(second->start(), "serving") << second->console();
    EXPECT_EQ(second->ask("may"), "granted");
    EXPECT_EQ(storedDescription(), described);
}

/// A check that passed its look at the lease waits for the access lock behind a change, which waits for a lock of the
/// database; the process is stopped meanwhile, past its lease, its sessions are ended, and a copy serves and revokes
/// the right. Once the first runs again, the check is not answered from the view of before the pause.
TEST_F(Claim, ACheckThatWaitedBehindAChangeAcrossAPauseIsNotAnsweredFromTheOldView)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    const fs::path settings = root.path() / "etc/conf/settings.xml";
    std::string text = root.read(settings);
    const std::string budget = "name=\"lockTimeout\" value=\"5\"";
    ASSERT_NE(text.find(budget), std::string::npos);
    text.replace(text.find(budget), budget.size(), "name=\"lockTimeout\" value=\"40\"");
    root.write(settings, text);
    Questions questions = kQuestions;
    questions["grant meanwhile"] = [] {
        std::thread([] { refusalOf([] { grant(serviceToken(), idOfGroup(kGroup), kReboot); }); }).detach();
        return std::string("granting");
    };
    ServedElsewhere first(root.path(), questions);
    ASSERT_EQ(first.start(), "serving") << first.console();
    ASSERT_EQ(first.ask("may"), "granted");

    OutsideClient locker(database.address());
    locker.lock("tbl_AccessRec");
    OutsideClient onlooker(throughSocket());
    const auto waitingForTheTable = [&] {
        return onlooker.run(
                   "select count(*) from pg_locks where not granted and "
                   "relation = to_regclass('tbl_accessrec');") != "0\n";
    };
    ASSERT_EQ(first.ask("grant meanwhile"), "granting");
    ASSERT_TRUE(awaitSign(waitingForTheTable)) << "the grant did not wait for the table";
    ASSERT_TRUE(first.send("may"));
    ASSERT_TRUE(awaitSign([&] { return threadsQueuedAt(AccessMutex, first.pid()) == 1; }))
        << "the check did not wait for the access lock";

    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    onlooker.run(
        "select pg_terminate_backend(pid, 5000) from pg_stat_activity where "
        "datname = current_database() and pid <> pg_backend_pid();");
    ServedElsewhere second(copy(), kQuestions);
    ASSERT_EQ(second.start(), "serving") << second.console();
    EXPECT_EQ(second.ask("revoke"), "revoked");
    EXPECT_EQ(second.ask("may"), "refused");
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);

    const std::string answer = first.answer(30s);
    EXPECT_NE(answer, "granted") << "answered from the view of before the pause";
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    std::cout << fmt::format("[ figures ] the check that waited across the pause answered \"{}\"\n", answer);
    EXPECT_EQ(second.ask("may"), "refused");
}

/// What `leaseAfterASuspendOf` gives where the system lets no process make a time namespace.
constexpr char kNoTimeNamespace[] = "no time namespace could be made";

/// How a copy of this process sees the lease that it holds now, "held" or "lapsed", when the copy's boot clock has run
/// `suspended` ahead of its steady clock, as after the machine slept that long: a fork in a time namespace of its own.
std::string leaseAfterASuspendOf(std::chrono::seconds suspended)
{
    enum Seen { Held = 10, Lapsed, NoTimeNamespace };
    const std::string offsets = fmt::format("boottime {} 0\n", suspended.count());
    const pid_t copy = ::fork();
    if (copy == 0) {
        // Root needs no user namespace, and others need one to set the time namespace's offsets.
        if (::unshare(CLONE_NEWTIME) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWTIME) != 0) {
            ::_exit(NoTimeNamespace);
        }
        const int file = ::open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
        if (file < 0 || ::write(file, offsets.data(), offsets.size()) != static_cast<ssize_t>(offsets.size())) {
            ::_exit(NoTimeNamespace);
        }
        // The namespace's clocks are those of the children.
        const pid_t inside = ::fork();
        if (inside == 0) {
            ::_exit(Nerb::Sql::ClaimLease::isHeld() ? Held : Lapsed);
        }
        ::_exit(exitWithin(inside, kSignBound).value_or(NoTimeNamespace));
    }
    switch (exitWithin(copy, kSignBound).value_or(NoTimeNamespace)) {
    case Held: return "held";
    case Lapsed: return "lapsed";
    default: return kNoTimeNamespace;
    }
}

/// The lease that the claim holds is measured on the boot clock: a machine that resumes after a suspend longer than F
/// answers no call from it, though its steady clock stood still meanwhile.
TEST_F(Claim, TheLeaseCountsTheTimeThatTheMachineWasSuspended)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    start();
    ASSERT_TRUE(Nerb::Sql::ClaimLease::isHeld());
    if (leaseAfterASuspendOf(0s) == kNoTimeNamespace) {
        stop();
        GTEST_SKIP() << "this system lets no process make a time namespace, without which no clock can be moved";
    }
    const std::pair<std::chrono::seconds, std::string> cases[] = {
        {0s, "held"},
        {std::chrono::ceil<std::chrono::seconds>(DatabaseClaim::kLeaseTerm), "lapsed"},
        {24h, "lapsed"},
    };
    for (const auto& [suspended, seen] : cases) {
        EXPECT_EQ(leaseAfterASuspendOf(suspended), seen) << "after a suspend of " << suspended.count() << " s";
    }
    stop();
}

/// Questions about a session of olga's: "login" logs her in and gives her token, "logout" logs that session out;
/// "check" tells whether `token` passes the token check, and "revive" whether its client gets the session back.
Questions sessionQuestions(const std::string& token = "")
{
    static std::optional<SecurityToken> olgas;
    return {
        {"login",
         [] {
             olgas = login(kMember);
             return std::string(tokenText(*olgas));
         }},
        {"logout",
         [] {
             sessions().logout(olgas.value());
             return std::string("logged out");
         }},
        {"check", [token] { return std::string(isLive(tokenFrom(token)) ? "passed" : "refused"); }},
        {"revive", [token] { return std::string(revives(tokenFrom(token)) ? "revived" : "refused"); }},
    };
}

TEST_F(Claim, ALogoutOfAServiceThatAnotherStartSupersededIsNotAnsweredAsDone)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    Relay network(server->port());
    reachesThrough(network.port());
    ServedElsewhere first(root.path(), sessionQuestions());
    ASSERT_EQ(first.start(), "serving") << first.console();
    const std::string token = first.ask("login");
    const std::int32_t session = sessionID(tokenFrom(token));
    const auto stored = [&] { return asked<int>("select Status from tbl_SessionTable where SessionID = :1", session); };
    ASSERT_TRUE(awaitSign([&] { return stored() == static_cast<int>(SessionStatus::Active); }))
        << "the login was not stored";
    const std::unique_ptr<ServedElsewhere> second = supersede(network, sessionQuestions(token));
    ASSERT_FALSE(HasFailure());

    // A logout that cannot be stored is not done: the service answers it as a failure, or ends first.
    const std::string answer = first.ask("logout");
    EXPECT_THAT(answer, testing::AnyOf("UNKNOWN", "")) << first.console();
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 5s), 1);
    std::cout << fmt::format("[ figures ] a superseded logout was answered \"{}\"\n", answer);
    ASSERT_EQ(second->start(), "serving") << second->console();
    if (answer == "logged out") {
        EXPECT_EQ(second->ask("check"), "refused") << "a logout answered as done came undone at the copy";
        EXPECT_EQ(second->ask("revive"), "refused");
    }
}

/// The first service's change holds the writers' lock in a transaction on the server when the network stops carrying
/// that connection and the claim's, both ways, while the server's side of them lives on; the claim's session ends, as
/// its keepalives end it. The copy that takes the claim ends the session that the first left open, and names it in
/// its trace: its first change lands at once, and nothing of the first's change does.
TEST_F(Claim, ACopyThatTakesOverFromAServiceCutOffInsideATransactionChangesTheDatabaseAtOnce)
{
    if (!server) {
        GTEST_SKIP() << "a claim on a PostgreSQL database";
    }
    Relay network(server->port());
    reachesThrough(network.port());
    ServedElsewhere first(root.path(), kQuestions);
    ASSERT_EQ(first.start(), "serving") << first.console();
    int writer = 0;
    {
        OutsideClient other(throughSocket());
        other.lockRows("tbl_SMUser", "UserName = 'olga'");
        ASSERT_TRUE(first.send("describe"));
        ASSERT_TRUE(waitFor(
            [&] {
                writer = asked<int>(
                    "select pid from pg_stat_activity where wait_event_type = 'Lock' and "
                    "datname = current_database()");
                return writer != 0;
            },
            10s))
            << "the first service's change did not wait for olga's row";
        const int holder = claimHolder();
        ASSERT_NE(holder, 0);
        for (const int held : {writer, holder}) {
            ASSERT_TRUE(network.hold(asked<int>("select client_port from pg_stat_activity where pid = :1", held)));
        }
        runOutside(fmt::format("select pg_terminate_backend({}, 30000);", holder));
    }
    const std::string writerState = fmt::format(
        "select 1 from pg_stat_activity a join pg_locks l on l.pid = a.pid where a.pid = {} and "
        "a.state = 'idle in transaction' and l.locktype = 'advisory' and l.granted and l.objsubid = 1 and "
        "((l.classid::bigint << 32) | l.objid::bigint) = hashtext('nerb write lock')",
        writer);
    ASSERT_TRUE(waitFor([&] { return asked<int>(writerState) == 1; }, 10s))
        << "the first service's change did not hold the writers' lock, idle in its transaction";

    ServedElsewhere second(copy(), kQuestions);
    ASSERT_EQ(second.start(), "serving") << second.console();
    const std::string revoked = second.ask("revoke");
    const auto changed = Steady::now();
    EXPECT_EQ(revoked, "revoked");
    EXPECT_LE(changed - second.servingSince(), DatabaseClaim::kLease + Nerb::Sql::kDefaultStatementTimeout);
    EXPECT_EQ(second.ask("may"), "refused");
    EXPECT_EQ(asked<int>(fmt::format("select 1 from pg_stat_activity where pid = {}", writer)), 0);
    const std::vector<std::string> ended = linesWith(Nerb::readFile(copy() / "var/log/trace.log").value_or(""),
                                                     fmt::format(">>ended the session {} ", writer));
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_THAT(ended[0], testing::AllOf(HasSubstr("client 127.0.0.1:"), HasSubstr("idle in transaction since")));
    std::cout << fmt::format(
        "[ figures ] the copy's first change after a take-over from a service cut off inside a "
        "transaction answered \"{}\" {} ms after it served; its trace: {}\n",
        revoked, millisecondsOf(changed - second.servingSince()), ended[0]);
    EXPECT_EQ(first.exitCode(DatabaseClaim::kNoticeBound + 20s), 1) << first.console();
    EXPECT_NE(storedDescription(), descriptionBy(first.pid()));
}

/// The claim is the first connection of a start: a frozen server holds the start up for the installation's
/// statementTimeout, not the default's 7 s.
TEST(ClaimConnection, KeepsTheInstallationsTimeOuts)
{
    const TempRoot folder(TempRoot::JustAFolder{});
    ASSERT_EQ(runScript(folder.path(), "echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const FrozenServer frozen;
    const auto change = [&](const char* file, const std::vector<std::pair<std::string, std::string>>& changes) {
        std::string text = folder.read(file);
        for (const auto& [from, to] : changes) {
            ASSERT_NE(text.find(from), std::string::npos) << from;
            text.replace(text.find(from), from.size(), to);
        }
        folder.write(file, text);
    };
    change("sm/etc/conf/system.xml", {{"\"sqlite\"", "\"postgresql\""}, {"\"var/db\"", '"' + frozen.server() + '"'}});
    change("sm/etc/conf/settings.xml",
           {{"name=\"lockTimeout\" value=\"5\"", "name=\"lockTimeout\" value=\"1\""},
            {"name=\"statementTimeout\" value=\"7\"", "name=\"statementTimeout\" value=\"3\""}});

    const ScriptRun refused = runScript(folder.path(), "nerb-sm serve sm");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, HasSubstr("did not answer within 3000 ms")) << refused.output;
    EXPECT_GE(refused.took, 3s);
    EXPECT_LT(refused.took, 6s);
}

} // namespace
} // namespace Nerbsm::Testing
