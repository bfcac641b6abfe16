#include "host/DatabaseAdvice.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/FileAccess.h"
#include "platform/config/SysConfigure.h"

namespace Nerb {
namespace {

/// Whether words are the server's refusal of a connection: it was reached, and said no.
enum class Refuses { Nothing, TheConnection };

/// Words of libpq or of the server, and what to do when they come. In `advice`, {server}, {password}, {database} and
/// {user} stand for the members of a `ConnectionSource`.
struct Cause {
    std::string_view words;
    std::string_view alsoWords;
    const char* advice;
    Refuses refuses = Refuses::Nothing;
};

/// How the server begins to refuse a right.
constexpr std::string_view kMissingRight = "permission denied";
/// How the server refuses a password.
constexpr std::string_view kRefusedPassword = "password authentication failed";
/// What to do when the server has no connection slot left for the user.
constexpr const char* kNoConnectionToSpare =
    "the server has no connection to spare: end sessions that it need not keep, or raise its max_connections";

constexpr Cause kCauses[] = {
    {"no password supplied", "", "set {password} to the password of the database's user"},
    {kRefusedPassword, "", "check the user and {password}", Refuses::TheConnection},
    {"Connection refused", "", "check that the database server runs and takes connections where {server} says"},
    {"No such file or directory", "", "check that the database server runs and takes connections where {server} says"},
    {"could not translate host name", "", "check the host name in {server}"},
    {"timeout expired", "", "check that the database server can be reached where {server} says"},
    {"No route to host", "", "check that the database server can be reached where {server} says"},
    {"Network is unreachable", "", "check that the database server can be reached where {server} says"},
    {"database \"", "does not exist",
     "make the database first, as in createdb -E UTF8 -T template0, or name one that exists", Refuses::TheConnection},
    {"role \"", "does not exist", "make the user first, as in createuser -P, or name one that exists",
     Refuses::TheConnection},
    // "no pg_hba.conf entry for host …", or "pg_hba.conf rejects connection for host …"
    {"pg_hba.conf", "", "let the server's pg_hba.conf admit this user from this machine", Refuses::TheConnection},
    {"is not permitted to log in", "",
     "the user {user} may not log in: have a superuser let it, as in ALTER ROLE {user} LOGIN", Refuses::TheConnection},
    {"is not currently accepting connections", "",
     "the database {database} takes no connections: have its owner open it, as in ALTER DATABASE {database} "
     "ALLOW_CONNECTIONS true",
     Refuses::TheConnection},
    {"too many clients", "", kNoConnectionToSpare, Refuses::TheConnection},
    {"remaining connection slots are reserved", "", kNoConnectionToSpare, Refuses::TheConnection},
    {"too many connections for role", "",
     "the user {user} has as many connections as its connection limit lets it have: end those that it need not keep, "
     "or raise the limit, as in ALTER ROLE {user} CONNECTION LIMIT -1",
     Refuses::TheConnection},
    {"too many connections for database", "",
     "the database {database} has as many connections as its connection limit lets it have: end those that it need "
     "not keep, or raise the limit, as in ALTER DATABASE {database} CONNECTION LIMIT -1",
     Refuses::TheConnection},
    {kMissingRight, "for database",
     "the user {user} lacks the right to connect to it: have its owner grant it, as in GRANT CONNECT ON DATABASE "
     "{database} TO {user}",
     Refuses::TheConnection},
    {kMissingRight, "for table",
     "the user {user} lacks rights on the installation's tables: have their owner grant them, as in GRANT SELECT, "
     "INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {user}"},
};

/// The first cause whose words `said` holds; the end of `kCauses` when none is known.
const Cause* causeOf(std::string_view said)
{
    return std::ranges::find_if(kCauses, [&](const Cause& known) {
        return said.find(known.words) != said.npos && said.find(known.alsoWords) != said.npos;
    });
}

} // namespace

std::string adviceFor(std::string_view said, const ConnectionSource& source)
{
    const Cause* cause = causeOf(said);
    const char* advice = cause == std::end(kCauses) ? "check {server}" : cause->advice;
    return fmt::format(fmt::runtime(advice), fmt::arg("server", source.server), fmt::arg("password", source.password),
                       fmt::arg("database", source.database),
                       fmt::arg("user", source.user.empty() ? userName() : std::string(source.user)));
}

std::string entryIn()
{
    return "the database entry in " + SysConfigure::file().string();
}

std::string adviceForEntry(std::string_view said, std::string_view database, std::string_view user)
{
    const std::string entry = entryIn();
    return adviceFor(said, {entry, "the password of " + entry, database, user});
}

bool lacksARight(std::string_view said)
{
    return said.find(kMissingRight) != said.npos;
}

bool refusesThePassword(std::string_view said)
{
    return said.find(kRefusedPassword) != said.npos;
}

std::string refusalOf(std::string_view said, std::string_view database)
{
    if (const Cause* cause = causeOf(said); cause == std::end(kCauses) || cause->refuses != Refuses::TheConnection) {
        return {};
    }
    return fmt::format("the server of the database {} refused the {}", database,
                       refusesThePassword(said) ? "password" : "connection");
}

} // namespace Nerb
