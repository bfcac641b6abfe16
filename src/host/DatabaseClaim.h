#pragma once

#include <memory>
#include <string>

#include "platform/sql/Database.h"

class NerbDBConnPool;
class SAPooledConnection;

namespace Nerb {

/// Throws std::runtime_error, saying how to make the database anew, unless the PostgreSQL database `name`, on which
/// `db` is open, is encoded in UTF8.
void checkEncoding(SAPooledConnection& db, const std::string& name);

/// Keeps other processes from serving a PostgreSQL database while it lives, through an advisory lock on a connection
/// of its own; a SQLite database lies in the installation, which `Container` keeps for itself. The lock goes with
/// that connection: when the server drops it, another process may claim the database until this one stops.
class DatabaseClaim {
public:
    /// Throws std::runtime_error with a sentence when the database is not UTF8 or another process holds it, and
    /// `SAException` when it cannot be reached. A claim that another holds is tried for up to a second before that
    /// refusal, since a server frees the claim of a service that has just ended a moment after it has gone.
    explicit DatabaseClaim(const Sql::Address& address);
    ~DatabaseClaim();
    DatabaseClaim(const DatabaseClaim&) = delete;
    DatabaseClaim& operator=(const DatabaseClaim&) = delete;

private:
    std::unique_ptr<NerbDBConnPool> m_connection;
};

} // namespace Nerb
