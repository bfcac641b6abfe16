#include "host/DatabaseClaim.h"

#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"

namespace Nerb {
namespace {

/// Held by the process that serves a database; an advisory lock's key counts within its database only.
constexpr std::int64_t kServiceLockKey = 0x4e657262534d; // "NerbSM"

/// How long a start waits for the claim of a service that has just ended: its server frees the claim a moment after
/// the service's connection has gone, and a supervisor may start the next at once.
constexpr std::chrono::milliseconds kEndingHolderGrace{1000};
/// Between two tries of that wait.
constexpr std::chrono::milliseconds kClaimRetryPause{20};

/// Takes the claim, unless another session holds it; whether it did.
bool tryToClaim(SAPooledConnection& db)
{
    return db.value<int>("select case when pg_try_advisory_lock(:1) then 1 else 0 end", kServiceLockKey) == 1;
}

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
    const auto deadline = std::chrono::steady_clock::now() + kEndingHolderGrace;
    while (!tryToClaim(*db)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error(
                fmt::format("another process already serves the database {}: "
                            "stop it, or give this installation a database of its own",
                            address.name));
        }
        std::this_thread::sleep_for(kClaimRetryPause);
    }
}

DatabaseClaim::~DatabaseClaim() = default;

} // namespace Nerb
