#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "db/core/SMDBResult.h"
#include "platform/os/QueuedMutex.h"
#include "runtime/Singleton.h"

class NerbAutoTransaction;
class NerbDBConnPool;
class SAPooledConnection;

namespace Nerbsm {

class SMDBManager;

/// The transaction id of a mapper call that asks for no transaction. On a thread that has one open, it joins it.
inline constexpr short kNoTransaction = 0;
/// The id under which every caller opens its transaction.
inline constexpr short kTransaction = 1;

/// Serialises the mappers' work behind one re-entrant lock, which a transaction holds from its start to its end and any
/// other mapper call for its own length. A transaction belongs to the thread that started it, and everything which
/// that thread does in the database meanwhile is part of it, engine calls included.
///
/// The lock comes before the database's write lock: do not call a mapper inside a transaction opened by other means.
class SMDBTransactionManager {
public:
    using Action = std::function<void()>;

    struct TransactionInfo {
        short transID = kNoTransaction;
        std::vector<std::int32_t> newIDs;   ///< given back to the id generator by a rollback
        std::vector<std::int32_t> freedIDs; ///< given back by a commit
    };

    SMDBTransactionManager();
    ~SMDBTransactionManager();

    short init(NerbDBConnPool* pool);

    /// Waits for the lock. Inside the thread's own transaction it opens a nested one, a savepoint. `SUCCESS` or
    /// `FAILURE`. Prefer `auto_transaction`.
    short startTransaction(const std::vector<SMDBManager*>& managers, short transID);
    /// `SUCCESS`; `DBERROR` when the commit failed and all was rolled back; `UNKNOWN` when the thread has no such
    /// transaction.
    [[nodiscard]] short commitTransaction(short transID);
    /// `SUCCESS`, or `UNKNOWN` when the thread has no such transaction.
    short rollbackTransaction(short transID);
    /// The calling thread's open transaction; null when it has none.
    TransactionInfo* getTransactionInfo(short transID);

    /// Whether the calling thread has a transaction open on the process-wide manager.
    static bool inTransaction();
    /// Runs `undo` if the thread's transaction is rolled back or fails to commit: newest first, before the lock is
    /// freed. Does nothing outside a transaction.
    static void onRollback(Action undo);
    /// Runs `action` once the thread's outermost transaction has committed, before the lock is freed; at once outside a
    /// transaction.
    static void onCommit(Action action);

private:
    friend class SMDBManager;

    struct Level : TransactionInfo {
        std::vector<Action> undos;
        std::vector<Action> followUps;
    };

    SAPooledConnection* acquireConnection(short transID, std::string_view caller);
    short releaseConnection();

    bool ownsTransaction() const { return m_owner == std::this_thread::get_id(); }
    bool isOpen(short transID) const { return ownsTransaction() && m_levels.back().transID == transID; }
    Level closeLevel();
    void keep(Level level);
    void undo(const Level& level);

    NerbDBConnPool* m_pool = nullptr;
    Nerb::QueuedMutex m_lock; ///< held by the open transaction, and by each mapper call; waiters take turns
    std::atomic<std::thread::id> m_owner{}; ///< the thread whose transaction is open
    std::deque<Level> m_levels;             ///< the open transaction and those nested in it
    /// One for each level and each running mapper call, innermost last; each stands for one hold of the lock.
    std::vector<std::unique_ptr<NerbAutoTransaction>> m_holders;
};

struct SMDBTransactionManagerSingleton : preinit_Singleton<SMDBTransactionManager> {};

/// Transaction `kTransaction` of the process-wide manager, rolled back unless it is committed.
///
///     auto_transaction transaction;
///     handleSMDBResult(transaction.begun());
///     handleSMDBResult(mapper->addSO(object, kTransaction, typeID));
///     handleSMDBResult(transaction.commit());
class auto_transaction {
public:
    explicit auto_transaction(const std::vector<SMDBManager*>& managers = {});
    ~auto_transaction();
    auto_transaction(const auto_transaction&) = delete;
    auto_transaction& operator=(const auto_transaction&) = delete;

    /// True from a successful start until `commit`.
    bool started() const { return m_pending; }
    /// Until `commit`: `SUCCESS` once started, else `DBERROR`. A caller checks it before its first write, since the
    /// writes of a transaction that never started would each commit by themselves.
    [[nodiscard]] SMDBResult begun() const;
    /// `DBERROR` when the transaction never started or the commit failed; nothing is stored then.
    [[nodiscard]] SMDBResult commit();

private:
    bool m_pending;
};

} // namespace Nerbsm
