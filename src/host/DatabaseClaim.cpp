#include "host/DatabaseClaim.h"

#include <fmt/format.h>

#include <stdexcept>

#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"

namespace Nerb {
namespace {

/// Held by the process that serves a database; an advisory lock's key counts within its database only.
constexpr std::int64_t kServiceLockKey = 0x4e657262534d; // "NerbSM"

} // namespace

void checkEncoding(SAPooledConnection& db, const std::string& name)
{
    const auto [encoding, user] =
        db.rows<std::string, std::string>("select current_setting('server_encoding'), current_user")[0];
    if (encoding != "UTF8") {
        throw std::runtime_error(
            fmt::format("the database {0} has the encoding {1}, and must have UTF8: "
                        "make it anew, as in createdb -E UTF8 -T template0 -O {2} {0}",
                        name, encoding, user));
    }
}

DatabaseClaim::DatabaseClaim(const Sql::Address& address)
{
    if (address.type != Sql::kPostgres) {
        return;
    }
    m_connection = std::make_unique<NerbDBConnPool>(address, 1, 1);
    const NerbAutoTransaction db(m_connection.get(), "DatabaseClaim");
    checkEncoding(*db, address.name);
    if (db->value<int>("select case when pg_try_advisory_lock(:1) then 1 else 0 end", kServiceLockKey) != 1) {
        throw std::runtime_error(
            fmt::format("another process already serves the database {}: "
                        "stop it, or give this installation a database of its own",
                        address.name));
    }
}

/// Unlocks before the connection closes: a server ends a closed connection's session, and frees its locks, some time
/// after the client has gone, so the next service of this database could otherwise find it still claimed.
DatabaseClaim::~DatabaseClaim()
{
    if (!m_connection) {
        return;
    }
    try {
        NerbAutoTransaction(m_connection.get(), "DatabaseClaim")
            ->execute("select pg_advisory_unlock(:1)", kServiceLockKey);
    } catch (const SAException&) {
        // The server has dropped the connection, and the lock with it.
    }
}

} // namespace Nerb
