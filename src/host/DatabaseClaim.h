#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/os/Files.h"
#include "platform/sql/ClaimLease.h"
#include "platform/sql/Database.h"
#include "platform/sql/SAException.h"

class NerbDBConnPool;
class SAPooledConnection;

namespace Nerb {

/// What the user of a PostgreSQL database may do in the schema where its tables go.
struct SchemaRights {
    std::string user;
    std::string schema; ///< "public" when the user has none
    bool mayCreate = false;
};
SchemaRights schemaRights(SAPooledConnection& db);

/// Throws std::runtime_error, saying how to make the database anew, unless the PostgreSQL database `name`, on which
/// `db` is open, is encoded in UTF8.
void checkEncoding(SAPooledConnection& db, const std::string& name);

/// Keeps other processes from serving a PostgreSQL database while it lives, through an advisory lock on a connection
/// of its own.
///
/// The lock goes with that connection, which the server may end at any time (a restart, `pg_terminate_backend`, an
/// idle-session time-out). So a thread asks the server every `kWatchPeriod` whether this connection still holds the
/// lock; the question also keeps the connection from ever being idle for longer than that. A loss shows within
/// `kNoticeBound`, and the claim is taken back at once, on a new connection. When another process holds it by then,
/// this one ends at once, with exit code 1, after one sentence on standard error and in the trace: it must not answer
/// beside that process, nor write to its database.
///
/// The claim is a lease that both ends keep. Each answer that confirms the claim holds the service's lease
/// (`Sql::ClaimLease`) for `kLeaseTerm` from the moment the question was sent; once that has run out, and at once
/// when the server sends a refusal instead of an answer (its rules for clients, a password, its limits, a session
/// ended by an administrator), the service answers no call and its pool reaches its database no more, until the
/// claim is confirmed again. The session of the claim, as every session of the service, asks the server to end it, and
/// so free the claim, once this side has been silent for `Sql::kSilenceBound`, as when a network cuts it off; the
/// watcher's questions keep it busy far more often than that.
///
/// A start that takes the claim from a service that did not stop in order (killed, cut off, frozen, refused) waits
/// `kLease` before the service reads its database, so that such a service, if it still runs, has stopped answering by
/// then, however the server freed its claim. A service that stops in order notes so in `tbl_ServiceClaim`, under the
/// claim, and the next start does not wait. Each start that takes the claim counts itself there too: a service that
/// takes its claim back after another start took it meanwhile stops as above, since that start may have changed the
/// database under its caches. A start on a database made before that table existed makes it first. Before it counts
/// itself there, and again before the service reads its database, the start ends the sessions of others that still
/// hold the writers' lock: by then they can only be a superseded service's, left open on the server by a network that
/// no longer carries them, and one whose write has checked the count holds that table's row until it commits.
///
/// A SQLite file it keeps through an `flock` on the file itself, held for its life, whichever installation or lock
/// file names that file: the `flock` goes with the file, not with its name, and no lease is in force. SQLite's own
/// locks are record locks, which Linux keeps apart, so SQLite's locking and other programs that read or write the
/// file are not hindered. That holds for a file on a local disk; a network file system may make the two kinds one.
class DatabaseClaim {
public:
    /// The key of the advisory lock, "NerbSM"; a key counts within its database only.
    static constexpr std::int64_t kLockKey = 0x4e657262534d;
    /// Between two questions of the watcher.
    static constexpr std::chrono::milliseconds kWatchPeriod{250};
    /// A service notices within this that the server ended its claim, and has taken it back or stopped.
    static constexpr std::chrono::milliseconds kNoticeBound{1000};
    /// F: how long after sending a question that the server answered by confirming the claim the service answers
    /// calls. It bounds how long a server that is slow, frozen or cut off goes unseen, and sets the wait of a start
    /// after a kill.
    static constexpr std::chrono::milliseconds kLeaseTerm{10000};
    /// What a start that may follow a lost claim adds to `kLeaseTerm` and `kWatchPeriod`: for a loaded machine.
    static constexpr std::chrono::milliseconds kLeaseMargin{1000};
    /// How long such a start waits: a holder that went unconfirmed has stopped answering by then.
    static constexpr std::chrono::milliseconds kLease = kLeaseTerm + kWatchPeriod + kLeaseMargin;

    /// Throws std::runtime_error with a sentence when the database is not UTF8, another process holds it (a SQLite
    /// file at once, naming the file), another session holds the note in `tbl_ServiceClaim` for the lock time-out, or
    /// the database lacks that table and its user may not make it, and `SAException` when it cannot be reached. A claim
    /// that another holds is tried for up to a second before that refusal, since a server frees the claim of a service
    /// that has just ended a moment after it has gone. The connection keeps the address's time-outs.
    explicit DatabaseClaim(const Sql::Address& address);
    /// Notes that the service stopped in order, unless the claim was lost meanwhile, and frees the claim.
    ~DatabaseClaim();
    DatabaseClaim(const DatabaseClaim&) = delete;
    DatabaseClaim& operator=(const DatabaseClaim&) = delete;

    /// Whether the start waited `kLease`.
    bool waitedForLease() const { return m_waitedForLease; }
    /// How the database counts the start that took the claim; nothing on SQLite and where it cannot.
    std::optional<std::int64_t> generation() const { return m_generation; }
    /// A write found that another start has taken the claim since this one (`Sql::WriteFence`): withdraws the lease,
    /// so that the service answers no call from now on, and has a thread of its own end the process as the watcher
    /// does when another process holds the claim, without waiting for the caller, or for the watcher, which may be
    /// waiting for the server. Thread-safe; the caller holds no lock that the trace needs.
    void supersede();

private:
    /// Takes the claim at the start, trying for up to a second while another holds it; gives the moment, by the
    /// lease's clock, at which the question that took it was sent.
    Sql::ClaimLease::Clock::time_point take(SAPooledConnection& db);
    /// Counts this start in `tbl_ServiceClaim`, and learns whether the last holder stopped in order.
    void countItself(SAPooledConnection& db);
    /// Takes the claim for good, or gives up when another process holds it.
    void watch(const std::stop_token& stop);
    /// The server has confirmed the claim, in its answer to a question sent at `asked`, by the lease's clock: the lease
    /// runs from then.
    void confirm(Sql::ClaimLease::Clock::time_point asked);
    /// The server did not confirm the claim, for `error`.
    void doubt(const SAException& error);
    /// Whether the watcher should go on: false once it is asked to stop, after at most `pause`.
    bool rest(const std::stop_token& stop, std::chrono::milliseconds pause);

    std::string m_name;
    /// Who connects, as the database entry names it; empty for libpq's choice.
    std::string m_user;
    /// Holds the `flock` on a SQLite file. Closed only once the service has stopped: closing a descriptor of the file
    /// drops the record locks that this process's SQLite connections hold on it.
    std::optional<Descriptor> m_file;
    std::unique_ptr<NerbDBConnPool> m_connection;
    /// The session that holds the claim for this service, as its process id and start; after a loss, this session
    /// may still hold it for a moment while the server ends it.
    std::string m_holder;
    bool m_waitedForLease = false;
    /// Of the start that took the claim, as the database notes it; nothing where it cannot.
    std::optional<std::int64_t> m_generation;
    /// What the watcher knows of the claim, and has traced. The watcher's own.
    enum class Standing {
        Confirmed,  ///< by the server's last answer
        Unanswered, ///< the server did not answer since, and may have ended the claim
        Lapsed,     ///< likewise for `kLeaseTerm`: the service answers no call
        Refused,    ///< the server sent a refusal instead: the service answers no call
    };
    Standing m_standing = Standing::Confirmed;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::jthread m_watcher;
    /// Ends the process once a write was superseded; under `m_mutex`.
    std::jthread m_stopper;
};

} // namespace Nerb
