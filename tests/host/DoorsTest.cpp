// Each way in which a user can get nerb-sm wrong: it is refused with one sentence that says what to do, with exit 2
// for a wrong command line and 1 for a failure, it leaves nothing behind, and it shows no piece of a password.

#include <fmt/format.h>

#include <map>
#include <sstream>

#include "host/Command.h"
#include "host/Container.h"
#include "runtime/service/SecurityControllerImpl.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr int kUsageFailure = 2;
constexpr int kFailure = 1;
constexpr std::size_t kPiece = 4;

/// The database password that PGPASSWORD gives in every row.
constexpr char kEnvironmentSecret[] = "Lm4-Ty6+Gc8";

struct Door {
    std::string script;
    std::string sentence;
    int status;
    /// Written in the row's server; its pieces may not show either.
    std::string secret = {};
};

std::string percentEncoded(std::string_view text)
{
    std::string encoded;
    for (const char character : text) {
        encoded += std::isalnum(static_cast<unsigned char>(character)) ? std::string(1, character)
                                                                       : fmt::format("%{:02X}", character);
    }
    return encoded;
}

/// System.xml with the value of the database entry's password, the one place where it may stand, taken out.
std::string withoutDocumentedPassword(std::string text)
{
    constexpr std::string_view kField = "<param name=\"password\" value=\"";
    if (const std::size_t field = text.find(kField); field != std::string::npos) {
        const std::size_t start = field + kField.size();
        text.erase(start, text.find('"', start) - start);
    }
    return text;
}

class Doors : public Command {
protected:
    /// Expects no piece of `secret`, as written or percent-decoded, in the output and in no file below the folder.
    void expectNoPieceOf(std::string_view secret, const std::string& row) const
    {
        std::map<std::string, std::string> shown;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            if (entry.is_regular_file()) {
                const std::string text = folder.read(entry.path().lexically_relative(folder.path()));
                shown[entry.path().string()] =
                    entry.path().filename() == "system.xml" ? withoutDocumentedPassword(text) : text;
            }
        }
        for (const std::string& written : {std::string(secret), percentEncoded(secret)}) {
            for (std::size_t at = 0; at + kPiece <= written.size(); ++at) {
                const std::string piece = written.substr(at, kPiece);
                for (const auto& [file, text] : shown) {
                    EXPECT_THAT(text, testing::Not(HasSubstr(piece))) << row << "\nin " << file;
                }
            }
        }
    }

    void expectRefused(const Door& door, const fs::path& made)
    {
        const Outcome outcome = run(fmt::format("export PGPASSWORD='{}'; {}", kEnvironmentSecret, door.script));
        EXPECT_EQ(outcome.status, door.status) << door.script << '\n' << outcome.output;
        EXPECT_THAT(outcome.output, testing::StartsWith("nerb-sm")) << door.script;
        EXPECT_THAT(outcome.output, HasSubstr(door.sentence)) << door.script;
        EXPECT_EQ(std::ranges::count(outcome.output, '\n'), 1) << outcome.output;
        EXPECT_FALSE(fs::exists(folder.path() / made)) << door.script;
        expectNoPieceOf(kEnvironmentSecret, door.script);
        expectNoPieceOf(door.secret, door.script);
    }
};

std::string installOn(const std::string& server)
{
    return "echo Adm1n-Secret | nerb-sm install new --postgresql smdb --server '" + server + "'";
}

TEST_F(Doors, EachBadInputIsRefusedWithASentenceAndLeavesNothing)
{
    ASSERT_EQ(run("echo Adm1n-Secret | nerb-sm install sm; touch afile").status, 0);
    const std::string keys = folder.read("sm/etc/security/keys");
    constexpr char kRefused[] = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    const Door doors[] = {
        {"nerb-sm", "nerb-sm: give a subcommand: install DIR makes an installation, and serve DIR runs it",
         kUsageFailure},
        {"nerb-sm --bogus", "--bogus is neither a subcommand nor an option; give a subcommand", kUsageFailure},
        {"nerb-sm frobnicate", "frobnicate is neither a subcommand nor an option", kUsageFailure},
        {"nerb-sm help", "help is neither a subcommand nor an option", kUsageFailure},
        // Of several words, the first that is wrong.
        {"nerb-sm start sm", "nerb-sm: start is neither a subcommand nor an option", kUsageFailure},
        {"nerb-sm serve sm extra more", "nerb-sm serve: extra is neither one of its options", kUsageFailure},
        {"nerb-sm install new --bogus", "nerb-sm install: --bogus is neither one of its options", kUsageFailure},
        {"nerb-sm serve sm extra", "nerb-sm serve: extra is neither one of its options", kUsageFailure},
        {"nerb-sm install", "nerb-sm install: DIR is required", kUsageFailure},
        {"nerb-sm install new --postgresql", "--postgresql needs a value", kUsageFailure},
        {"nerb-sm install ''", "nerb-sm install: DIR is empty: name the installation's folder", kUsageFailure},
        {"nerb-sm serve ''", "nerb-sm serve: DIR is empty", kUsageFailure},
        {"nerb-sm install new --postgresql ''", "--postgresql is given an empty value", kUsageFailure},
        {"nerb-sm install new --postgresql smdb --user ''", "--user is given an empty value", kUsageFailure},
        {"nerb-sm install new --postgresql smdb --server ''", "--server is given an empty value", kUsageFailure},
        {"nerb-sm install new --server db.example.net", "--server requires --postgresql", kUsageFailure},
        {"echo | nerb-sm install new", "password is empty: type it twice at the prompt, or pipe it in", kFailure},
        {"printf 'Other-Secret1\\nOther-Secret2\\n' | nerb-sm install new", "the two passwords differ", kFailure},
        {"printf 'Other\\tSecret1\\n' | nerb-sm install new", "holds a control character, such as a tab", kFailure},
        // The installed policy judges the first password as it judges a change, before anything is written.
        {"printf 'a\\na\\n' | nerb-sm install new", "password must have at least 8 characters: choose another",
         kFailure},
        {"echo abcdefgh1 | nerb-sm install new", "must hold at least 1 upper-case letter", kFailure},
        {"printf 'Aa1-%0196d\\n' 0 | nerb-sm install new", "must have at most 16 characters", kFailure},
        // The folder and the database are checked before the password is read.
        {"echo a | nerb-sm install new --postgresql smdb --server 'host=127.0.0.1 port=1'",
         std::string(kRefused) + "; check that the database server runs and takes connections where --server says",
         kFailure},
        {"echo Other-Secret1 | nerb-sm install sm", "sm already holds an installation: serve it, or name", kFailure},
        {"echo Other-Secret1 | nerb-sm install sm/etc", "sm/etc is not empty: name a new or empty folder", kFailure},
        {"echo Other-Secret1 | nerb-sm install afile", "afile is a file, not a folder", kFailure},
        {"echo Other-Secret1 | nerb-sm install /proc/new", "cannot create /proc/new", kFailure},
        {"nerb-sm serve new", "new is no installation: new/var/service.lock cannot be opened", kFailure},
        {"nerb-sm serve afile", "afile is no installation: afile/var/service.lock", kFailure},
        // The password, or what stands where it would, shows nowhere, whatever libpq makes of the server.
        {installOn("host=127.0.0.1 port=1"), kRefused, kFailure},
        {installOn("host=127.0.0.1 port=1 password=Kv3-Qp7=Xw2"), kRefused, kFailure, "Kv3-Qp7=Xw2"},
        {"echo Adm1n-Secret | nerb-sm install new --postgresql smdb --server \"host=127.0.0.1 port=1 password='Kv3 "
         "Qp7\\'Xw2'\"",
         kRefused, kFailure, "Kv3 Qp7'Xw2"},
        {installOn("host=127.0.0.1 port=abc password=Kv3Qp7Xw2"),
         "invalid integer value \"abc\" for connection option \"port\"", kFailure, "Kv3Qp7Xw2"},
        {installOn("host=no-such-host.invalid password=Kv3-Qp7-Xw2"), "could not translate host name", kFailure,
         "Kv3-Qp7-Xw2"},
        {installOn("host=127.0.0.1 port=1 password=Kv3 Qp7-Xw2"), "the connection string is not valid", kFailure,
         "Kv3 Qp7-Xw2"},
        {installOn("postgresql://sm:Kv3/Qp7-Xw2@127.0.0.1:1/smdb"), "write a \"/\" of a password in a URI as %2F",
         kFailure, "Kv3/Qp7-Xw2"},
        {installOn("postgresql://sm:Kv3?Qp7-Xw2@127.0.0.1:1/smdb"), kRefused, kFailure, "Kv3?Qp7-Xw2"},
        {installOn("postgresql://sm:Kv3#Qp7-Xw2@127.0.0.1:1/smdb"), kRefused, kFailure, "Kv3#Qp7-Xw2"},
        {installOn("postgresql://sm:Kv3@Qp7-Xw2@127.0.0.1:1/smdb"), "its host holds \"@\"", kFailure, "Kv3@Qp7-Xw2"},
        {installOn("postgresql://sm:Kv3%Qp7-Xw2@127.0.0.1:1/smdb"), "invalid percent-encoded token", kFailure,
         "Kv3%Qp7-Xw2"},
        {installOn("postgresql://sm:" + percentEncoded("Kv3/Qp7@Xw2") + "@127.0.0.1:1/smdb"), kRefused, kFailure,
         "Kv3/Qp7@Xw2"},
        {installOn("postgresql://sm:Kv3-Qp7-Xw2@no-such-host.invalid/smdb"), "could not translate host name", kFailure,
         "Kv3-Qp7-Xw2"},
        {installOn("sm:Kv3-Qp7-Xw2@127.0.0.1"), "a host name holds no \"@\"", kFailure, "Kv3-Qp7-Xw2"},
    };
    for (const Door& door : doors) {
        expectRefused(door, "new");
    }
    EXPECT_EQ(folder.read("sm/etc/security/keys"), keys);
}

TEST_F(Doors, APipedPasswordLosesItsLineEnd)
{
    ASSERT_EQ(run("printf 'Tz8#Rv4qWn2!\\r\\nTz8#Rv4qWn2!\\r\\n' | nerb-sm install sm").status, 0);
    const Nerb::Container service(folder.path() / "sm");
    EXPECT_TRUE(isLive(login(L"Administrator", "Tz8#Rv4qWn2!")));
    EXPECT_THROW(login(L"Administrator", "Tz8#Rv4qWn2!\r"), SM_LOGIN_FAILURE);
}

TEST_F(Doors, AtATerminalThePolicyJudgesThePasswordBeforeItIsAskedAgain)
{
    const Outcome outcome = run("printf 'a\\n' | script -qec 'nerb-sm install new' /dev/null");
    EXPECT_EQ(outcome.status, kFailure);
    EXPECT_THAT(outcome.output, HasSubstr("Password for Administrator: "));
    EXPECT_THAT(outcome.output, HasSubstr("the administrator's password must have at least 8 characters"));
    EXPECT_THAT(outcome.output, testing::Not(HasSubstr("Again")));
    EXPECT_FALSE(fs::exists(folder.path() / "new"));
}

TEST_F(Doors, TellsThePackagesVersionAndTheModules)
{
    const Outcome outcome = run("nerb-sm --version");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.output, testing::MatchesRegex("nerb-sm [0-9]+\\.[0-9]+\\.[0-9]+\n" +
                                                      std::string(getVersion("SecurityController")) + "\n"));
}

/// The test server's connection string, by its keywords.
std::map<std::string, std::string> testServer()
{
    std::map<std::string, std::string> options;
    std::istringstream words(std::getenv("NERB_TEST_POSTGRES"));
    for (std::string word; words >> word;) {
        options[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
    }
    return options;
}

/// A user of the test server with a password that holds every character that a URI treats apart, and empty
/// databases that it owns.
class PostgresDoors : public Doors {
protected:
    static constexpr char kSecret[] = "Pq7/Zx9?Kv3#Wm2@Hb5%Rt8";

    void SetUp() override
    {
        if (!superUser.isPostgres()) {
            GTEST_SKIP() << "a PostgreSQL server only";
        }
        server = testServer();
        user = superUser.address().name + "_user";
        maintenance.name = "postgres";
        runOn(maintenance, "create role " + user + " login password '" + kSecret + "'");
    }

    void TearDown() override
    {
        if (superUser.isPostgres()) {
            databases.clear();
            runOn(maintenance, "drop role if exists " + user);
        }
    }

    /// A new, empty database that the user owns.
    std::string newDatabase()
    {
        const TestDatabase& database = *databases.emplace_back(std::make_unique<TestDatabase>(folder.path()));
        runOn(maintenance, "create database " + database.address().name + " owner " + user +
                               " encoding 'UTF8' locale 'C' template template0");
        return database.address().name;
    }

    /// The name of a new database, on which the installation "pg" has been made, reached on the server's host and
    /// port as the user; empty when the install failed.
    std::string installedOnANewDatabase()
    {
        const std::string name = newDatabase();
        const Outcome installed =
            run(fmt::format("echo Adm1n-Secret | PGPASSWORD='{}' nerb-sm install pg --postgresql {} --server 'host={} "
                            "port={}' --user {}",
                            kSecret, name, server["host"], server["port"], user));
        EXPECT_EQ(installed.status, 0) << installed.output;
        return installed.status == 0 ? name : "";
    }

    bool holdsTables(const std::string& name) const
    {
        Nerb::Sql::Address address = superUser.address();
        address.name = name;
        NerbDBConnPool pool(address, 1, 1);
        return NerbAutoTransaction(&pool)->exists("select 1 from pg_tables where schemaname = 'public'");
    }

    /// Serves the installation `root` until it says so, then stops it, with the environment that `prefix` sets.
    Outcome serveOnce(const std::string& root, const std::string& prefix = "") const
    {
        return run(fmt::format(
            "rm -f ready-{0}; mkfifo ready-{0}; {1} nerb-sm serve {0} >ready-{0} & read line <ready-{0}; echo $line; "
            "kill -TERM $!; wait $!",
            root, prefix));
    }

    TestDatabase superUser{folder.path()};
    Nerb::Sql::Address maintenance = superUser.address();
    std::map<std::string, std::string> server;
    std::string user;
    std::vector<std::unique_ptr<TestDatabase>> databases;
};

TEST_F(PostgresDoors, WhatInstallConnectedWithIsWhatServeConnectsWith)
{
    const std::string name = newDatabase();
    const Outcome installed =
        run(fmt::format("echo Adm1n-Secret | PGPASSWORD='{}' PGPORT={} PGUSER={} nerb-sm install "
                        "pg --postgresql {} --server {}",
                        kSecret, server["port"], user, name, server["host"]));
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_EQ(serveOnce("pg", "env -u PGPORT -u PGPASSWORD -u PGUSER").output, "Serving pg\n");
    EXPECT_THAT(folder.read("pg/etc/conf/system.xml"),
                HasSubstr(fmt::format("<param name=\"password\" value=\"{}\" />", kSecret)));
    expectNoPieceOf(kSecret, "installed with PGPORT");

    const std::string uriName = newDatabase();
    const Outcome fromUri =
        run(fmt::format("echo Adm1n-Secret | env -u PGPASSWORD nerb-sm install uri --postgresql {} --server "
                        "'postgresql://{}:{}@{}:{}/other?connect_timeout=5'",
                        uriName, user, percentEncoded(kSecret), server["host"], server["port"]));
    ASSERT_EQ(fromUri.status, 0) << fromUri.output;
    EXPECT_EQ(serveOnce("uri", "env -u PGPASSWORD").output, "Serving uri\n");
    expectNoPieceOf(kSecret, "installed from a URI");
}

TEST_F(PostgresDoors, ADatabaseThatRefusesIsNamedWithWhatToDo)
{
    const std::string name = newDatabase();
    const std::string closed = newDatabase();
    runOn(maintenance, fmt::format("revoke connect on database {} from public, {}", closed, user));
    const std::string host = fmt::format("host={} port={}", server["host"], server["port"]);
    const std::string at = fmt::format("--server '{}' --user {}", host, user);
    const Door doors[] = {
        {fmt::format("echo Adm1n-Secret | nerb-sm install new --postgresql {} {}", name, at),
         fmt::format("password authentication failed for user \"{}\"; check the user and PGPASSWORD", user), kFailure},
        {fmt::format("echo Adm1n-Secret | env -u PGPASSWORD nerb-sm install new --postgresql {} --server '{} user={} "
                     "password=Kq7-Zt4-Wv9'",
                     name, host, user),
         fmt::format("password authentication failed for user \"{}\"; check the user and the password in --server",
                     user),
         kFailure, "Kq7-Zt4-Wv9"},
        {fmt::format("echo Adm1n-Secret | PGPASSWORD='{}' nerb-sm install new --postgresql {} {}", kSecret, closed, at),
         fmt::format("permission denied for database \"{0}\"; the user {1} lacks the right to connect to it: have "
                     "its owner grant it, as in GRANT CONNECT ON DATABASE {0} TO {1}",
                     closed, user),
         kFailure},
        {fmt::format(
             "echo Adm1n-Secret | env -u PGPASSWORD PGPASSFILE=no-such-file nerb-sm install new --postgresql {} {}",
             name, at),
         "no password supplied; set PGPASSWORD to the password of the database's user", kFailure},
        {fmt::format("echo Adm1n-Secret | PGPASSWORD='{}' nerb-sm install new --postgresql {}_none {}", kSecret, name,
                     at),
         fmt::format("database \"{}_none\" does not exist", name), kFailure},
    };
    for (const Door& door : doors) {
        expectRefused(door, "new");
        expectNoPieceOf(kSecret, door.script);
    }
    EXPECT_FALSE(holdsTables(name));
}

/// A start whose user may not connect to the database, or may only read its tables, names the right and the GRANT that
/// gives it, which then lets the service start.
TEST_F(PostgresDoors, AStartWithoutTheRightsItNeedsNamesTheGrant)
{
    const std::string name = installedOnANewDatabase();
    ASSERT_FALSE(name.empty());
    Nerb::Sql::Address installation = superUser.address();
    installation.name = name;
    struct Case {
        std::string revoke;
        Nerb::Sql::Address on;
        std::string said;
        std::string advice;
        std::string grant;
    };
    const Case cases[] = {
        {fmt::format("revoke connect on database {} from public, {}", name, user), maintenance,
         fmt::format("connection to server at \"{}\", port {} failed: FATAL:  permission denied for database \"{}\"",
                     server["host"], server["port"], name),
         "lacks the right to connect to it: have its owner grant it",
         fmt::format("GRANT CONNECT ON DATABASE {} TO {}", name, user)},
        {fmt::format("revoke insert, update, delete on all tables in schema public from {}", user), installation,
         "permission denied for table tbl_serviceclaim (SQLSTATE 42501)",
         "lacks rights on the installation's tables: have their owner grant them",
         fmt::format("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {}", user)},
    };
    for (const Case& lacking : cases) {
        runOn(lacking.on, lacking.revoke);
        const Outcome refused = run("timeout 60 nerb-sm serve pg");
        EXPECT_EQ(refused.status, kFailure);
        EXPECT_EQ(refused.output, fmt::format("nerb-sm: the service did not start: the database {} refuses its user a "
                                              "right; the database said: {}; the user {} {}, as in {}\n",
                                              name, lacking.said, user, lacking.advice, lacking.grant));
        runOn(lacking.on, lacking.grant);
        EXPECT_EQ(serveOnce("pg").output, "Serving pg\n") << lacking.grant;
    }
}

/// A start that the server refuses, for a rotated password, a connection limit or a database closed by a DBA, names
/// that refusal with what to do, not a server that cannot be reached, and the start goes once the DBA has undone it.
TEST_F(PostgresDoors, AStartThatTheServerRefusesSaysSoWithWhatToDo)
{
    const std::string name = installedOnANewDatabase();
    ASSERT_FALSE(name.empty());
    const std::string connection =
        fmt::format("connection to server at \"{}\", port {} failed: FATAL:  ", server["host"], server["port"]);
    const std::string refusedConnection =
        fmt::format("the server of the database {} refused the connection; the database said: {}", name, connection);
    struct Refusal {
        std::string refuse;
        std::string sentence;
        std::string admit;
    };
    const Refusal refusals[] = {
        {fmt::format("alter role {} password 'Rotated-Secret-7'", user),
         fmt::format("the server of the database {0} refused the password; the database said: {1}password "
                     "authentication failed for user \"{2}\"; check the user and the password of the database "
                     "entry in {3}",
                     name, connection, user, (folder.path() / "pg/etc/conf/system.xml").string()),
         fmt::format("alter role {} password '{}'", user, kSecret)},
        {fmt::format("alter database {} connection limit 0", name),
         refusedConnection +
             fmt::format("too many connections for database \"{0}\"; the database {0} has as many connections as its "
                         "connection limit lets it have: end those that it need not keep, or raise the limit, as in "
                         "ALTER DATABASE {0} CONNECTION LIMIT -1",
                         name),
         fmt::format("alter database {} connection limit -1", name)},
        {fmt::format("alter database {} allow_connections false", name),
         refusedConnection + fmt::format("database \"{0}\" is not currently accepting connections; the database {0} "
                                         "takes no connections: have its owner open it, as in ALTER DATABASE {0} "
                                         "ALLOW_CONNECTIONS true",
                                         name),
         fmt::format("alter database {} allow_connections true", name)},
    };
    for (const Refusal& refusal : refusals) {
        runOn(maintenance, refusal.refuse);
        const Outcome refused = run("timeout 60 env -u PGPASSWORD nerb-sm serve pg");
        runOn(maintenance, refusal.admit);
        EXPECT_EQ(refused.status, kFailure);
        EXPECT_EQ(refused.output, "nerb-sm: the service did not start: " + refusal.sentence + "\n");
        EXPECT_EQ(serveOnce("pg").output, "Serving pg\n") << refusal.admit;
    }
    expectNoPieceOf(kSecret, "a refused start");
}

/// An installation made before the note of its claim existed, whose user may not create tables: the start names the
/// table and what its owner may run, which then lets the service start.
TEST_F(PostgresDoors, AStartOnADatabaseWithoutTheNoteThatItsUserMayNotMakeNamesTheStatement)
{
    const std::string name = installedOnANewDatabase();
    ASSERT_FALSE(name.empty());
    Nerb::Sql::Address installation = superUser.address();
    installation.name = name;
    for (const char* change : {"drop table tbl_ServiceClaim", "alter schema public owner to current_user",
                               "revoke create on schema public "
                               "from public"}) {
        runOn(installation, change);
    }

    const Outcome refused = run("timeout 60 nerb-sm serve pg");
    EXPECT_EQ(refused.status, kFailure);
    const std::string create =
        "create table tbl_ServiceClaim (ID integer primary key, Released smallint not null, Generation bigint not "
        "null)";
    const std::string grant = "GRANT SELECT, INSERT, UPDATE ON tbl_ServiceClaim TO " + user;
    EXPECT_EQ(refused.output,
              fmt::format("nerb-sm: the service did not start: the database {} has no table tbl_ServiceClaim, through "
                          "which a service keeps others from serving its database beside it, and the user {} may not "
                          "create it in the schema public: have the schema's owner run {}; {}\n",
                          name, user, create, grant));
    for (const std::string& statement : {create, grant}) {
        runOn(installation, statement);
    }
    // Nothing tells whether the last service before the note stopped in order.
    EXPECT_EQ(serveOnce("pg").output,
              fmt::format("nerb-sm: the last service of the database {} did not stop in order: waiting 11.25 s at "
                          "most, so that it has stopped answering if it still runs\nServing pg\n",
                          name));
}

/// The database that --postgresql names is the installation's, and one that --server names as well is said to be left.
TEST_F(PostgresDoors, ADatabaseThatTheServerNamesIsToldToBeLeft)
{
    const std::string name = newDatabase();
    const Outcome installed = run(
        fmt::format("echo Adm1n-Secret | PGPASSWORD='{}' nerb-sm install pg --postgresql {} --server 'host={} port={} "
                    "dbname=postgres' --user {}",
                    kSecret, name, server["host"], server["port"], user));
    EXPECT_EQ(installed.status, 0);
    EXPECT_THAT(installed.output,
                testing::StartsWith(fmt::format("nerb-sm: --server names the database postgres with dbname; the "
                                                "installation uses {}, which --postgresql names\nInstalled in pg.",
                                                name)));
    EXPECT_TRUE(holdsTables(name));
}

/// A wrong password that is one of libpq's words, or shares pieces with them, leaves libpq's line whole.
TEST_F(PostgresDoors, AWrongPasswordLeavesLibpqsWordsWhole)
{
    const std::string name = newDatabase();
    for (const char* password : {"Connection", "Wr0ng-Serve-XYZ"}) {
        const Outcome outcome = run(fmt::format(
            "echo Adm1n-Secret | PGPASSWORD='{}' nerb-sm install new --postgresql {} --server 'host={} port={}' "
            "--user {}",
            password, name, server["host"], server["port"], user));
        EXPECT_EQ(outcome.status, kFailure);
        EXPECT_EQ(outcome.output,
                  fmt::format("nerb-sm: cannot use the database {}: connection to server at \"{}\", port {} failed: "
                              "FATAL:  password authentication failed for user \"{}\"; check the user and "
                              "PGPASSWORD\n",
                              name, server["host"], server["port"], user));
    }
    EXPECT_FALSE(fs::exists(folder.path() / "new"));
}

} // namespace
} // namespace Nerbsm::Testing
