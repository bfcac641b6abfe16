// Starting and stopping nerb-sm serve, as an operator does, with what can be wrong with an installation.

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "host/Command.h"
#include "host/Installer.h"
#include "platform/os/Files.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// A port on loopback that takes connections and never answers them, as a frozen database server does.
class FrozenServer {
public:
    FrozenServer() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
        socklen_t size = sizeof address;
        if (!m_socket || ::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_socket.get(), SOMAXCONN) != 0 ||
            ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "no listening socket");
        }
        m_port = ntohs(address.sin_port);
    }

    std::string server() const { return fmt::format("host=127.0.0.1 port={}", m_port); }

    /// Whether somebody has tried to connect.
    bool wasCalled() const
    {
        pollfd waiting{m_socket.get(), POLLIN, 0};
        return ::poll(&waiting, 1, 0) == 1;
    }

private:
    Nerb::Descriptor m_socket;
    int m_port = 0;
};

/// A SQLite installation "sm" made by nerb-sm in a temporary folder.
class Serve : public testing::Test {
protected:
    Serve()
    {
        EXPECT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
        m_system = folder.read(kSystem);
    }

    ScriptRun run(const std::string& script) const { return runScript(folder.path(), script); }

    /// Serves sm until the service has started, and then sends `signal`.
    ScriptRun serveAndSend(const std::string& signal) const
    {
        return run(
            fmt::format("rm -f ready; mkfifo ready; {} 2>warnings >ready & read line <ready; echo $line; "
                        "cat warnings; kill -{} $!; wait $!; echo stopped $?",
                        kServe, signal));
    }

    /// Points the installation's database entry at `frozen`.
    void useServer(const FrozenServer& frozen) const
    {
        std::string changed = m_system;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"sqlite\"", "\"postgresql\""},
                                       {"\"var/db\"", '"' + frozen.server() + '"'}}) {
            changed.replace(changed.find(from), from.size(), to);
        }
        folder.write(kSystem, changed);
    }

    /// Serves sm with SIGHUP as a terminal leaves it, also when the tests run under nohup.
    static constexpr char kServe[] = "env --default-signal=HUP nerb-sm serve sm";
    static constexpr char kSettings[] = "sm/etc/conf/settings.xml";
    static constexpr char kSystem[] = "sm/etc/conf/system.xml";
    static constexpr char kInventory[] = "sm/var/inventory.txt";

    TempRoot folder;
    std::string m_system;
};

TEST_F(Serve, AnUnusableInventoryIsToldAtOnceAndTheServiceStartsWithoutWaiting)
{
    const std::string file = (folder.path() / kInventory).string();
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { fs::remove(folder.path() / kInventory); }, "cannot read " + file + ": it does not exist"},
        {[&] { folder.write(kInventory, "{\"kind\":\"inventory\",\"version\":1}\ngarbage\n"); },
         "cannot use " + file + ": line 2: it is no JSON object"},
        {[&] { folder.write(kInventory, ""); }, "cannot use " + file + ": it lacks the heading"},
    };
    for (const auto& [spoil, fault] : cases) {
        spoil();
        const ScriptRun served = serveAndSend("TERM");
        EXPECT_THAT(served.output, testing::StartsWith("Serving sm\nnerb-sm: " + fault)) << served.output;
        EXPECT_THAT(served.output, testing::EndsWith("; the service starts without its network elements and subnets, "
                                                     "and reads the file again at each question\nstopped 0\n"));
        EXPECT_LT(served.took, 5s);
    }
}

TEST_F(Serve, EveryStopSignalEndsAServiceInOrder)
{
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        EXPECT_EQ(serveAndSend(signal).output, "Serving sm\nstopped 0\n") << signal;
    }
}

TEST_F(Serve, AHangUpGoesOnBeingIgnoredUnderNohup)
{
    EXPECT_EQ(run("rm -f ready; mkfifo ready; nohup nerb-sm serve sm >ready 2>&1 & read line <ready; echo $line; "
                  "kill -HUP $!; sleep 1; kill -0 $! && echo alive; kill -TERM $!; wait $!; echo stopped $?")
                  .output,
              "Serving sm\nalive\nstopped 0\n");
}

/// A start that waits for its database ends at once on a signal, without serving, and leaves the installation sound.
TEST_F(Serve, AStopSignalCutsAStartShort)
{
    const FrozenServer frozen;
    useServer(frozen);
    for (const auto& [signal, number] : {std::pair{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
        const ScriptRun stopped = run(fmt::format("{} & sleep 2; kill -{} $!; wait $!", kServe, signal));
        EXPECT_TRUE(frozen.wasCalled());
        EXPECT_EQ(stopped.status, 128 + number);
        EXPECT_EQ(stopped.output, fmt::format("nerb-sm: stopped by SIG{} before the service had started\n", signal));
        EXPECT_LT(stopped.took, 3s) << signal;
    }
    folder.write(kSystem, m_system);
    EXPECT_EQ(serveAndSend("TERM").output, "Serving sm\nstopped 0\n");
}

TEST_F(Serve, AnUnreadableSettingsFileIsNamedWithItsLineBeforeAnyDatabaseIsTried)
{
    const FrozenServer frozen;
    const std::string settings = folder.read(kSettings);
    const std::size_t cut = settings.find("<param", settings.size() / 2) + 10;
    const auto lineOfCut = 1 + std::count(settings.begin(), settings.begin() + static_cast<std::ptrdiff_t>(cut), '\n');
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {kSettings, "", "it has no root element"},
        {kSettings, settings.substr(0, cut), fmt::format("line {}: ", lineOfCut)},
        {kSettings, "{not: xml}", "it holds text outside its root element"},
        {kSettings, "<config><group></config>", "line 1: start-end tags mismatch"},
        {kSystem, "", "it has no root element"},
        {kSystem, m_system.substr(0, m_system.size() - 12), "line "},
    };
    for (const auto& [file, content, fault] : cases) {
        useServer(frozen);
        folder.write(kSettings, settings);
        folder.write(file, content);
        const ScriptRun refused = run("nerb-sm serve sm");
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.output, testing::StartsWith(fmt::format("nerb-sm: cannot read {}: {}",
                                                                    (folder.path() / file).string(), fault)));
        EXPECT_THAT(refused.output, testing::EndsWith("; mend it, or restore it from a copy\n"));
        EXPECT_EQ(std::ranges::count(refused.output, '\n'), 1) << refused.output;
        EXPECT_THAT(folder.read("sm/var/log/trace.log"),
                    HasSubstr(refused.output.substr(std::string_view("nerb-sm: ").size())));
    }
    fs::remove(folder.path() / kSettings);
    EXPECT_THAT(run("nerb-sm serve sm").output, HasSubstr("settings.xml: it does not exist; "));
    EXPECT_FALSE(frozen.wasCalled());
}

TEST(ServeOnPostgres, ADatabaseNotInUtf8IsRefusedInTheWordsOfInstall)
{
    TempRoot folder;
    TestDatabase installed(folder.path());
    TestDatabase latin(folder.path());
    if (!installed.isPostgres()) {
        GTEST_SKIP() << "a PostgreSQL server only";
    }
    Nerb::Sql::createDatabase(installed.address());
    Nerb::install(folder.path() / "sm", kPassword, {installed.address()});
    Nerb::Sql::Address server = installed.address();
    server.name = "postgres";
    runOn(server, "create database " + latin.address().name + " encoding 'LATIN1' locale 'C' template template0");
    for (const char* file : {"sm/etc/conf/settings.xml", "sm/etc/conf/system.xml"}) {
        std::string content = folder.read(file);
        content.replace(content.find(installed.address().name), installed.address().name.size(), latin.address().name);
        folder.write(file, content);
    }

    const ScriptRun refused = runScript(folder.path(), "nerb-sm serve sm");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output,
                HasSubstr("the database " + latin.address().name +
                          " has the encoding LATIN1, and must have UTF8: make it anew, as in createdb -E UTF8"));
}

TEST_F(Service, ACopiedInstallationIsRefusedItsDatabaseWhileTheFirstServesIt)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "a copy of a SQLite installation has a database of its own";
    }
    const TempRoot other(TempRoot::JustAFolder{});
    fs::copy(root.path(), other.path() / "copy", fs::copy_options::recursive);

    const ScriptRun refused = runScript(other.path(), "nerb-sm serve copy");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, fmt::format("nerb-sm: another process already serves the database {}: stop it, or give "
                                          "this installation a database of its own\n",
                                          database.address().name));
    EXPECT_TRUE(isLive(admin()));
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));

    stop();
    EXPECT_EQ(runScript(other.path(),
                        "mkfifo ready; nerb-sm serve copy >ready & read line <ready; echo $line; kill $!; wait $!")
                  .output,
              "Serving copy\n");
    start();
}

} // namespace
} // namespace Nerbsm::Testing
