#pragma once

#include <chrono>
#include <string>

namespace Nerb::Sql {

inline constexpr const char* kSqlite = "sqlite";
inline constexpr const char* kPostgres = "postgresql";

/// How long a statement waits for a lock of the database, unless the installation says otherwise.
inline constexpr std::chrono::milliseconds kDefaultLockTimeout{5000};

/// Where a database is.
///
/// | type         | server                                                        | name                       |
/// |--------------|---------------------------------------------------------------|----------------------------|
/// | "sqlite"     | a directory, absolute or relative to the installation root    | the file, without ".db"    |
/// | "postgresql" | a host, a socket directory, or a libpq connection string/URI  | the database on the server |
struct Address {
    std::string type;
    std::string server;
    std::string name;
    std::string user;     ///< PostgreSQL only; empty leaves it to `server`
    std::string password; ///< likewise
    /// How long a statement waits for a lock, a row's or the write lock, before it fails as a conflict.
    std::chrono::milliseconds lockTimeout = kDefaultLockTimeout;
};

/// Makes an empty database. Throws `SAException`, also when it exists already.
void createDatabase(const Address& address);

/// Removes a database, if it exists. Throws `SAException`.
void dropDatabase(const Address& address);

} // namespace Nerb::Sql
