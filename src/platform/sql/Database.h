#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Nerb::Sql {

inline constexpr const char* kSqlite = "sqlite";
inline constexpr const char* kPostgres = "postgresql";

/// How long a statement waits for a lock of the database, unless the installation says otherwise.
inline constexpr std::chrono::milliseconds kDefaultLockTimeout{5000};
/// How long a call of a driver waits for the server to answer, unless the installation says otherwise. Longer than
/// `kDefaultLockTimeout`, so that a wait for a lock ends as a lock time-out.
inline constexpr std::chrono::milliseconds kDefaultStatementTimeout{7000};

/// S: the server of a PostgreSQL database ends a session of the service, and frees what it holds (the claim, a
/// transaction, the writers' lock), within this once the service's side has gone silent: its keepalives start after
/// `kServerKeepaliveIdle` without traffic, and `kServerKeepaliveProbes` unanswered ones, one each
/// `kServerKeepaliveInterval`, end it; data that the service's side does not acknowledge ends it after `kSilenceBound`
/// likewise. Every connection of the service asks its server so as it opens; through a Unix socket the server takes
/// these and ignores them.
inline constexpr std::chrono::seconds kServerKeepaliveIdle{2};
inline constexpr std::chrono::seconds kServerKeepaliveInterval{1};
inline constexpr int kServerKeepaliveProbes = 3;
inline constexpr std::chrono::milliseconds kSilenceBound =
    kServerKeepaliveIdle + kServerKeepaliveProbes * kServerKeepaliveInterval;

/// The key of the writers' lock of a PostgreSQL database, as the server computes it: an advisory lock that every
/// transaction of the service takes when it begins, and holds until it ends.
inline constexpr char kWritersLockKey[] = "hashtext('nerb write lock')";

/// What each write to a PostgreSQL database proves inside its own transaction: that no start has taken the service's
/// claim on the database since the service's own, which counted itself `generation` in `tbl_ServiceClaim`. The write
/// keeps that row from changing until it ends, so a start that counts itself there waits for it, and a write that
/// comes after that start fails (`SAException::kSuperseded`) and stores nothing.
struct WriteFence {
    std::int64_t generation = 0;
    /// Called on the writing thread when a write finds another start counted; once it returns, the write fails.
    std::function<void()> superseded;
};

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
    /// PostgreSQL only: how long a connection, a statement with all the runs of its batch, or a script waits for the
    /// server. When it passes, the connection is dropped, which ends its transaction, and the call fails as
    /// `SAException::kNoAnswer`. A server that is frozen enforces no time-out of its own.
    std::chrono::milliseconds statementTimeout = kDefaultStatementTimeout;
    /// SQLite only, and never set from a name: each connection opens a database of its own in memory, which `server`
    /// and `name` do not describe and which is neither created nor dropped.
    bool inMemory = false;
    /// PostgreSQL only: none lets every write through.
    std::shared_ptr<const WriteFence> fence;
};

/// `server` as a log may show it: a connection string without its secret options, and as "(a connection string)" when
/// libpq could not read it as meant.
std::string printableServer(const std::string& server);

/// The file of a SQLite database.
std::filesystem::path sqliteFile(const Address& address);

/// Makes an empty database. Throws `SAException`, also when it exists already.
void createDatabase(const Address& address);

/// Removes a database, if it exists. Throws `SAException`.
void dropDatabase(const Address& address);

/// The text of the first failed connection or statement of this process since `forgetFirstError`; empty when none
/// failed. Like every error of this layer, it shows no password and no bound value. Thread-safe.
std::string firstError();
void forgetFirstError();

} // namespace Nerb::Sql
