// The nerb-sm program, as a user runs it.

#include <fmt/format.h>

#include "host/Command.h"
#include "host/Installer.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

TEST_F(Command, InstallsPrivatelyAndServesUntilTold)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const auto expectPrivate = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "sm")) {
            EXPECT_EQ(entry.status().permissions() & ~fs::perms::owner_all, fs::perms::none) << entry.path();
        }
    };
    expectPrivate();

    const Outcome served =
        run("mkfifo ready; nerb-sm serve sm >ready & read line <ready; echo $line $!;"
            "nerb-sm serve sm; echo second $?; kill -TERM $!; wait $!");
    EXPECT_EQ(served.status, 0);
    const std::string pid = served.output.substr(11, served.output.find('\n') - 11);
    EXPECT_EQ(served.output, fmt::format("Serving sm {0}\nnerb-sm: another process, pid {0}, already serves sm: stop "
                                         "it, as in kill {0}, or serve another installation\nsecond 1\n",
                                         pid));
    EXPECT_TRUE(fs::exists(folder.path() / "sm/var/log/trace.log"));
    expectPrivate();
}

/// A start refused names the process that the lock file names only when that process holds the lock: not one that is
/// gone, nor a live one that holds none, as when the holder has not written its own pid; the next service writes its
/// own.
TEST_F(Command, ALockFileNamesOnlyTheHolderOfTheLock)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const std::string refused = "nerb-sm: another process already serves sm: stop it, or serve another installation\n";
    folder.write("sm/var/service.lock", run("sh -c true & wait; echo $!").output);
    EXPECT_EQ(run("flock sm/var/service.lock nerb-sm serve sm").output, refused);
    // The shell that flock starts lives while flock holds the lock.
    EXPECT_EQ(run("flock sm/var/service.lock sh -c 'echo $$ >sm/var/service.lock; nerb-sm serve sm; true'").output,
              refused);
    EXPECT_EQ(run("mkfifo ready; nerb-sm serve sm >ready & read line <ready; echo $line; echo $! >served; "
                  "kill -TERM $!; wait $!")
                  .output,
              "Serving sm\n");
    EXPECT_EQ(folder.read("sm/var/service.lock"), folder.read("served"));
}

TEST_F(Command, SuggestsCommandsThatWorkWhereTheUserStands)
{
    const std::string program = (Nerb::libraryPath() / "../bin/nerb-sm").lexically_normal().string();
    const Outcome installed = run("echo Adm1n-Secret | '" + program + "' install 'my sm'");
    ASSERT_EQ(installed.status, 0) << installed.output;
    const std::string suggestion = "Start it with: ";
    const std::size_t found = installed.output.find(suggestion);
    ASSERT_NE(found, std::string::npos) << installed.output;
    const std::string serve =
        installed.output.substr(found + suggestion.size(), installed.output.find('\n') - found - suggestion.size());
    EXPECT_EQ(serve, program + " serve 'my sm'");
    EXPECT_EQ(run("mkfifo ready; " + serve + " >ready & read line <ready; echo $line; kill -TERM $!; wait $!").output,
              "Serving my sm\n");

    EXPECT_THAT(run("echo Adm1n-Secret | nerb-sm install other").output,
                HasSubstr("Start it with: nerb-sm serve other"));
}

/// The tour makes its installation below TMPDIR, and removes it also when a stop signal ends it early: while its
/// service starts, or while it serves.
TEST_F(Command, TheTourLeavesNothingBehindWhenStopped)
{
    constexpr int kAttempts = 3;
    fs::create_directory(folder.path() / "tmp");
    const std::tuple<const char*, int, const char*> stops[] = {
        {"INT", SIGINT, "Installed on SQLite, in a temporary folder."},
        {"TERM", SIGTERM, "Started the service."},
    };
    for (const auto& [signal, number, sign] : stops) {
        SCOPED_TRACE(signal);
        Outcome stopped;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            stopped =
                run(fmt::format("rm -f said; mkfifo said; TMPDIR=\"$PWD/tmp\" tour >said & exec 3<said;"
                                "while read -r line <&3 && [ \"$line\" != '{}' ]; do :; done;"
                                "ls tmp; kill -{} $!; wait $!",
                                sign, signal));
            if (stopped.status != 0) {
                break;
            }
            std::cout << "[ retry ] the tour ended before the signal came\n";
        }
        EXPECT_EQ(stopped.status, 128 + number) << stopped.output;
        EXPECT_THAT(stopped.output, testing::StartsWith("nerb-tour-"));
        EXPECT_TRUE(fs::is_empty(folder.path() / "tmp"));
    }
}

/// Points the installation at a PostgreSQL server that refuses, or at one it cannot reach as said.
TEST_F(Command, AFailedStartTellsTheDatabasesWordsWithoutItsSecrets)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const std::string settings = folder.read("sm/etc/conf/system.xml");

    constexpr char kRefused[] = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    const std::tuple<std::string, std::string, const char*> cases[] = {
        {"sqlite", "var/db", "cannot use the database file "},
        {"postgresql", "host=127.0.0.1 port=1 password=Kwqzinfo-Secret1", kRefused},
        {"postgresql", "host=127.0.0.1 port=1 password=Kwqzinfo Secret1",
         "the connection string is not valid: missing \"=\" after \"...\""},
        // As the settings file spells a password with quotes in it.
        {"postgresql", "host=127.0.0.1 port=1 password=Kwqzinfo&quot;Secret1 Other&quot;Secret1",
         "the connection string is not valid: missing \"=\" after \"...\" in"},
        {"postgresql", "postgresql://sm:Uri@Secret1@127.0.0.1:1/smdb",
         "the connection string is not valid: its host holds \"@\""},
        {"postgresql", "postgresql://sm:Uri-Secret1@127.0.0.1:1/smdb", kRefused},
        {"postgresql", "postgresql://sm:Uri-Secret1@[127.0.0.1:1/smdb", "the connection string is not valid"},
        {"postgresql", "postgresql://sm:Uri/Secret1@127.0.0.1:1/smdb",
         "the connection string is not valid: a URI's user and password end at its first"},
        {"postgresql", "postgresql://sm:Uri?Secret1@127.0.0.1:1/smdb", kRefused},
        {"postgresql", "postgresql://sm:Uri#Secret1@127.0.0.1:1/smdb", kRefused},
        {"postgresql", "postgresql://sm:Uri%Secret1@127.0.0.1:1/smdb",
         "the connection string is not valid: invalid percent-encoded token: \"...\""},
        {"postgresql", "sm:Uri-Secret1@127.0.0.1", "the server is not valid: a host name holds no \"@\""},
    };
    fs::rename(folder.path() / "sm/var/db/smdb.db", folder.path() / "smdb.db");
    for (const auto& [type, server, reason] : cases) {
        std::string changed = settings;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"sqlite\"", '"' + type + '"'},
                                       {"\"var/db\"", '"' + server + '"'},
                                       {"name=\"password\" value=\"\"", "name=\"password\" value=\"Entry-Secret1\""}}) {
            changed.replace(changed.find(from), from.size(), to);
        }
        folder.write("sm/etc/conf/system.xml", changed);
        const Outcome outcome = run("nerb-sm serve sm");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_THAT(outcome.output, testing::StartsWith("nerb-sm: the service did not start: "));
        EXPECT_THAT(outcome.output, HasSubstr((type == "sqlite" ? "" : "the database said: ") + std::string(reason)));
        EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
        std::vector<std::string> shown{outcome.output};
        for (const auto& log : fs::directory_iterator(folder.path() / "sm/var/log")) {
            shown.push_back(folder.read(log.path()));
        }
        for (const std::string& text : shown) {
            for (const char* piece : {"Secr", "ecre", "cret", "ret1"}) {
                EXPECT_THAT(text, testing::Not(HasSubstr(piece))) << server;
            }
        }
    }
}

TEST(Install, APostgresDatabaseThatItCannotUseIsRefusedWithWhatToDo)
{
    TempRoot root;
    TestDatabase ascii(root.path());
    TestDatabase locked(root.path());
    if (!ascii.isPostgres()) {
        GTEST_SKIP() << "a PostgreSQL server only";
    }
    Nerb::Sql::Address server = ascii.address();
    server.name = "postgres";
    runOn(server, "create database " + ascii.address().name + " encoding 'SQL_ASCII' locale 'C' template template0");
    EXPECT_THAT(
        thrownBy<std::runtime_error>([&] { Nerb::install(root.path() / "a", kPassword, {ascii.address()}); }).what(),
        HasSubstr("has the encoding SQL_ASCII, and must have UTF8: make it anew, as in createdb -E UTF8"));

    const std::string user = locked.address().name + "_user";
    runOn(server, "create role " + user + " login password 'Us3r-Secret'");
    Nerb::Sql::createDatabase(locked.address());
    runOn(locked.address(), "revoke all on schema public from public");
    Nerb::Sql::Address asUser = locked.address();
    asUser.user = user;
    asUser.password = kPassword;
    const std::string refusal =
        thrownBy<std::runtime_error>([&] { Nerb::install(root.path() / "b", kPassword, {asUser}); }).what();
    runOn(server, "drop role " + user);
    EXPECT_THAT(refusal, HasSubstr("the user " + user + " may not create tables in the schema public"));
    EXPECT_THAT(refusal, HasSubstr("GRANT USAGE, CREATE ON SCHEMA public TO " + user));
    EXPECT_FALSE(fs::exists(root.path() / "a"));
    EXPECT_FALSE(fs::exists(root.path() / "b"));
}

TEST_F(Service, ADatabaseThatHoldsAnInstallationIsRefused)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "only a database server can be shared";
    }
    stop();
    const fs::path second = root.path() / "second";
    EXPECT_THAT(thrownBy<std::runtime_error>([&] { Nerb::install(second, kPassword, {database.address()}); }).what(),
                HasSubstr("already holds an installation"));
    EXPECT_FALSE(fs::exists(second));
    start();
    EXPECT_TRUE(isLive(admin()));
}

} // namespace
} // namespace Nerbsm::Testing
