// The nerb-sm program, as a user runs it.

#include <fmt/format.h>
#include <sys/wait.h>

#include "host/Installer.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class Command : public testing::Test {
protected:
    struct Outcome {
        int status;
        std::string output;
    };

    /// Runs a shell script in the temporary folder, with nerb-sm on the path.
    Outcome run(const std::string& script) const
    {
        const auto command = fmt::format("cd '{}' && PATH='{}/../bin':$PATH && ({}) >output 2>&1",
                                         folder.path().string(), Nerb::libraryPath().string(), script);
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), folder.read("output")};
    }

    TempRoot folder;
};

TEST_F(Command, InstallsPrivatelyAndServesUntilTold)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "sm")) {
        EXPECT_EQ(entry.status().permissions() & ~fs::perms::owner_all, fs::perms::none) << entry.path();
    }

    const Outcome served =
        run("mkfifo ready; nerb-sm serve sm >ready & read line <ready; echo $line;"
            "nerb-sm serve sm; echo second $?; kill -TERM $!; wait $!");
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.output, "Serving sm\nnerb-sm: another process already serves sm\nsecond 1\n");
}

TEST_F(Command, ARefusalIsOneLineAndChangesNothing)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const std::string keys = folder.read("sm/etc/security/keys");

    const std::pair<const char*, const char*> cases[] = {
        {"echo Other-Secret1 | nerb-sm install sm", "already holds an installation"},
        {"echo Other-Secret1 | nerb-sm install sm/etc", "is not empty"},
        {"echo Other-Secret1 | nerb-sm install /proc/new", "cannot create"},
        {"echo Other-Secret1 | nerb-sm install new --postgresql smdb --server 'host=127.0.0.1 port=1'",
         "cannot use the database"},
        {"echo | nerb-sm install new", "password is empty: type it twice at the prompt, or pipe it in"},
        {"printf 'Other-Secret1\\nOther-Secret2\\n' | nerb-sm install new", "the two passwords differ"},
        // The installed policy judges the first password as it judges a change, before any database is used.
        {"printf 'a\\na\\n' | nerb-sm install new", "the password policy SuperUserMinPwdLength"},
        {"printf 'Aa1-%0196d\\n' 0 | nerb-sm install new", "the password policy MaxPwdLength"},
        {"echo a | nerb-sm install new --postgresql smdb --server 'host=127.0.0.1 port=1'", "SuperUserMinPwdLength"},
        {"nerb-sm serve new", "no usable installation"},
    };
    for (const auto& [script, reason] : cases) {
        const Outcome outcome = run(script);
        EXPECT_EQ(outcome.status, 1) << script;
        EXPECT_THAT(outcome.output, HasSubstr(reason));
        EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
        EXPECT_FALSE(fs::exists(folder.path() / "new")) << script;
    }
    EXPECT_EQ(folder.read("sm/etc/security/keys"), keys);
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

    const Outcome unknown = run("nerb-sm bogus");
    EXPECT_NE(unknown.status, 0);
    EXPECT_THAT(unknown.output, HasSubstr("install DIR makes an installation, and serve DIR runs it"));
}

/// Points the installation at a PostgreSQL server that refuses, or at one it cannot reach as said.
TEST_F(Command, AFailedStartTellsTheDatabasesWordsWithoutItsSecrets)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm").status, 0);
    const std::string settings = folder.read("sm/etc/conf/system.xml");

    constexpr char kRefused[] = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    const std::tuple<std::string, std::string, const char*> cases[] = {
        {"sqlite", "var/db", "unable to open database file"},
        {"postgresql", "host=127.0.0.1 port=1 password=Conninfo-Secret1", kRefused},
        {"postgresql", "host=127.0.0.1 port=1 password=Conninfo Secret1",
         "the connection string is not valid: missing \"=\" after \"...\""},
        // As the settings file spells a password with quotes in it.
        {"postgresql", "host=127.0.0.1 port=1 password=Conninfo&quot;Secret1 Other&quot;Secret1",
         "the connection string is not valid: missing \"=\" after \"...\" in"},
        {"postgresql", "postgresql://sm:Uri@Secret1@127.0.0.1:1/smdb",
         "the connection string is not valid: its host holds \"@\""},
        {"postgresql", "postgresql://sm:Uri-Secret1@127.0.0.1:1/smdb", kRefused},
        {"postgresql", "postgresql://sm:Uri-Secret1@[127.0.0.1:1/smdb", "the connection string is not valid"},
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
        EXPECT_THAT(outcome.output, HasSubstr("the database said: " + std::string(reason)));
        EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
        for (const std::string& shown : {outcome.output, folder.read("sm/var/log/trace.log")}) {
            EXPECT_THAT(shown, testing::Not(HasSubstr("Secret1"))) << server;
        }
    }
}

/// A database made by hand, with the test server's super user.
void runOn(const Nerb::Sql::Address& database, const std::string& statement)
{
    NerbDBConnPool pool(database, 1, 1);
    NerbAutoTransaction(&pool)->execute(statement);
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
