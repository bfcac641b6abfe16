#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sql/ConnectionString.h"
#include "platform/sql/SAException.h"

namespace {

using namespace Nerb::Sql;
using testing::HasSubstr;
using testing::Not;

Address postgres(const std::string& server, const std::string& password = "")
{
    return {.type = kPostgres, .server = server, .name = "smdb", .user = "", .password = password};
}

/// Whatever libpq took a password for, or a piece of it, no piece of four characters of it is shown.
TEST(ConnectionString, NoMessageShowsAPieceOfAPassword)
{
    const struct {
        Address address;
        std::string message;
        const char* secret;
    } cases[] = {
        {postgres("host=127.0.0.1", "Env-Kwqz7"), "password \"Env-Kwqz7\" is wrong", "Env-Kwqz7"},
        {postgres("host=h password=Pqx-Kwqz7"), "could not connect with \"xPqx-Kwqz7x\"\nsecond line", "Pqx-Kwqz7"},
        {postgres("host=h sslpassword='Pqx Kwqz7'"), "key \"Pqx Kwqz7\"", "Pqx Kwqz7"},
        {postgres("postgresql://sm:Uri/Kwqz7@127.0.0.1:1/smdb"),
         "invalid integer value \"Uri/Kwqz7\" for connection option \"port\"", "Uri/Kwqz7"},
        {postgres("postgresql://sm:Uri%2FKwqz7@127.0.0.1:1/smdb"), "could not translate host name \"Uri/Kwqz7\"",
         "Uri/Kwqz7"},
        {postgres("sm:Kwqz7-Pqx@127.0.0.1"), "could not translate host name \"sm:Kwqz7-Pqx@127.0.0.1\"", "Kwqz7-Pqx"},
    };
    for (const auto& [address, message, secret] : cases) {
        const std::string shown = withoutSecrets(message, address);
        EXPECT_THAT(shown, Not(HasSubstr("\n")));
        for (std::size_t at = 0; at + 4 <= std::strlen(secret); ++at) {
            EXPECT_THAT(shown, Not(HasSubstr(std::string(secret + at, 4)))) << address.server;
        }
    }
    EXPECT_EQ(withoutSecrets("connection to server at \"127.0.0.1\", port 1 failed", postgres("host=h", "Kwqz7")),
              "connection to server at \"127.0.0.1\", port 1 failed");
}

/// A password that is one of libpq's words, or shares pieces with them, leaves its words whole.
TEST(ConnectionString, LibpqsOwnWordsStandWhole)
{
    const std::string refused = "connection to server at \"127.0.0.1\", port 1 failed: Connection refused";
    const std::string failed =
        "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
        "\"sm\"";
    for (const char* password : {"Connection", "Wr0ng-Serve-XYZ", "server", "user", "5432"}) {
        EXPECT_EQ(withoutSecrets(refused, postgres("host=127.0.0.1", password)), refused) << password;
        EXPECT_EQ(withoutSecrets(failed, postgres("host=127.0.0.1", password)), failed) << password;
    }
    EXPECT_EQ(
        withoutSecrets("role \"Connection\" does not exist: Connection refused", postgres("host=h", "Connection")),
        "role \"...\" does not exist: Connection refused");
}

TEST(ConnectionString, ServersThatLibpqWouldMisreadAreRefusedWithoutQuotingThem)
{
    for (const char* server :
         {"sm:Kwqz7@127.0.0.1", "postgresql://sm:Uri/Kwqz7@127.0.0.1/smdb", "postgresql://sm:Uri@Kwqz7@127.0.0.1/smdb",
          "postgresql://sm:Uri%Kwqz7@127.0.0.1/smdb", "host=h password=Kwqz7 Pqx7"}) {
        try {
            checkServer(server);
            ADD_FAILURE() << server;
        } catch (const SAException& error) {
            EXPECT_THAT(error.what(), Not(HasSubstr("Kwqz"))) << server;
        }
    }
    for (const char* server : {"", "127.0.0.1", "/var/run/postgresql", "host=h port=5433",
                               "postgresql://sm:Uri%2FKwqz7@127.0.0.1/smdb", "postgresql://h/db?user=a@b"}) {
        EXPECT_NO_THROW(checkServer(server)) << server;
    }
}

TEST(ConnectionString, ALogShowsTheServerWithoutItsSecrets)
{
    EXPECT_EQ(printableServer("db.example.net"), "db.example.net");
    EXPECT_EQ(printableServer("host=h port=5433 password=Kwqz7 sslpassword=Pqx7"), "host='h' port='5433'");
    EXPECT_EQ(printableServer("postgresql://sm:Uri%2FKwqz7@h:5433/db"), "user='sm' dbname='db' host='h' port='5433'");
    for (const char* unreadable : {"sm:Kwqz7@h", "postgresql://sm:Uri/Kwqz7@h/db", "host=h password=Kwqz7 Pqx7"}) {
        EXPECT_EQ(printableServer(unreadable), "(a connection string)");
    }
}

/// What libpq would take from the environment is written into the server, so that it no longer depends on it.
TEST(ConnectionString, APinnedServerHoldsWhatTheEnvironmentGave)
{
    ::setenv("PGPORT", "5433", 1);
    ::setenv("PGOPTIONS", "-c search_path='a b'", 1);
    ::setenv("PGUSER", "environment", 1);
    const Address address = pinned(postgres("postgresql://sm:Uri%2FKwqz7@db.example.net/other?sslmode=require"));
    const Address bare = pinned(postgres("db.example.net", "Given-Kwqz7"));
    ::unsetenv("PGPORT");
    ::unsetenv("PGOPTIONS");
    ::unsetenv("PGUSER");

    EXPECT_EQ(address.server, "host='db.example.net' port='5433' options='-c search_path=\\'a b\\'' sslmode='require'");
    EXPECT_EQ(address.user, "sm");
    EXPECT_EQ(address.password, "Uri/Kwqz7");
    EXPECT_EQ(address.name, "smdb");
    EXPECT_EQ(pinned(address).server, address.server);

    EXPECT_EQ(bare.server, "host='db.example.net' port='5433' options='-c search_path=\\'a b\\''");
    EXPECT_EQ(bare.user, "environment");
    EXPECT_EQ(bare.password, "Given-Kwqz7");

    // libpq's own port is kept too, so that a PGPORT where the service runs cannot lead it to another server.
    EXPECT_EQ(pinned(postgres("db.example.net")).server, "host='db.example.net' port='5432'");
}

} // namespace
