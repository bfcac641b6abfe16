#include "host/DatabaseAdvice.h"

#include <fmt/format.h>

#include <algorithm>

#include "host/FileAccess.h"
#include "platform/config/SysConfigure.h"

namespace Nerb {
namespace {

/// Words of libpq or of the server, and what to do when they come. In `advice`, {server}, {password}, {database} and
/// {user} stand for the members of a `ConnectionSource`.
struct Cause {
    std::string_view words;
    std::string_view alsoWords;
    const char* advice;
};

/// How the server begins to refuse a right.
constexpr std::string_view kMissingRight = "permission denied";
/// How the server refuses a password.
constexpr std::string_view kRefusedPassword = "password authentication failed";

constexpr Cause kCauses[] = {
    {"no password supplied", "", "set {password} to the password of the database's user"},
    {kRefusedPassword, "", "check the user and {password}"},
    {"Connection refused", "", "check that the database server runs and takes connections where {server} says"},
    {"No such file or directory", "", "check that the database server runs and takes connections where {server} says"},
    {"could not translate host name", "", "check the host name in {server}"},
    {"timeout expired", "", "check that the database server can be reached where {server} says"},
    {"No route to host", "", "check that the database server can be reached where {server} says"},
    {"Network is unreachable", "", "check that the database server can be reached where {server} says"},
    {"database \"", "does not exist",
     "make the database first, as in createdb -E UTF8 -T template0, or name one that exists"},
    {"role \"", "does not exist", "make the user first, as in createuser -P, or name one that exists"},
    {"no pg_hba.conf entry", "", "let the server's pg_hba.conf admit this user from this machine"},
    {kMissingRight, "for database",
     "the user {user} lacks the right to connect to it: have its owner grant it, as in GRANT CONNECT ON DATABASE "
     "{database} TO {user}"},
    {kMissingRight, "for table",
     "the user {user} lacks rights on the installation's tables: have their owner grant them, as in GRANT SELECT, "
     "INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO {user}"},
};

} // namespace

std::string adviceFor(std::string_view said, const ConnectionSource& source)
{
    const Cause* cause = std::ranges::find_if(kCauses, [&](const Cause& known) {
        return said.find(known.words) != said.npos && said.find(known.alsoWords) != said.npos;
    });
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

} // namespace Nerb
