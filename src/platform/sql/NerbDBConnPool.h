#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/sql/Database.h"
#include "platform/sql/Driver.h"
#include "platform/sql/SAException.h"

class SAPooledConnection;

/// The connections to one database, taken through `NerbAutoTransaction`. Thread-safe; it must outlive those scopes.
class NerbDBConnPool {
public:
    /// Sees the text of each statement before it runs, "begin" before an outermost transaction begins, the savepoint's
    /// statement before a nested one does, and "commit" before an outermost commit, on the thread that runs it. What
    /// it throws is the failure of that statement.
    using StatementHook = std::function<void(std::string_view sql)>;

    /// How long after a call found that the server did not answer in time the other calls fail at once: the
    /// service's own locks may queue calls behind the one that waited, and each would wait a deadline in turn.
    static constexpr std::chrono::milliseconds kRespite{500};

    /// Opens `minConnections` at once, and at least one. Throws `SAException` when the database cannot be reached.
    NerbDBConnPool(Nerb::Sql::Address address, unsigned maxConnections, unsigned minConnections);
    ~NerbDBConnPool();

    /// For fault injection. An empty hook removes it.
    void setStatementHook(StatementHook hook);

    /// From now on, the pool reaches its database only while this process holds its lease on the database that it
    /// serves (`Nerb::Sql::ClaimLease`): until then, each statement fails before it is sent, and nothing is written to
    /// a database that another process may serve. Called before the pool is used.
    void followClaimLease() { m_followsClaimLease = true; }

    /// How long a statement waits for a lock of the database.
    std::chrono::milliseconds lockTimeout() const { return m_address.lockTimeout; }

    /// How many commits of this pool have failed without learning whether they committed
    /// (`SAException::kUnknownOutcome`). Thread-safe, and cheap.
    std::uint64_t unknownOutcomes() const { return m_unknownOutcomes.load(std::memory_order_acquire); }
    /// Learns how each such commit ended that is still unknown, ending its server process first, within
    /// `statementTimeout`. True when none is unknown any more: from then on, the database holds what it will ever hold
    /// of them, and a cache read from it stays true.
    bool settleUnknownOutcomes();

private:
    friend class NerbAutoTransaction;
    friend class SAPooledConnection;

    struct Lease {
        std::unique_ptr<SAPooledConnection> connection;
        int scopes = 0;
    };

    /// The calling thread's connection; null when none came free in time.
    SAPooledConnection* acquire();
    void release(const SAPooledConnection* connection);
    void announce(std::string_view sql);
    /// Tells the address's fence that a write found another start counted.
    void noteSuperseded(const SAException& failure) const;
    /// Keeps the commit for `settleUnknownOutcomes`, and traces what it wrote.
    void noteUnknownOutcome(const Nerb::Sql::UnansweredCommit& commit, const SAException& failure,
                            const std::vector<std::string>& writes);

    /// Runs a call to the server and notes whether the server answered it in time.
    template <class Call>
    auto watched(Call&& call)
    {
        try {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                m_unansweredSince.store(kAnswered, std::memory_order_relaxed);
            } else {
                auto result = call();
                m_unansweredSince.store(kAnswered, std::memory_order_relaxed);
                return result;
            }
        } catch (const SAException& error) {
            if (error.ErrNativeCode() == SAException::kNoAnswer) {
                m_unansweredSince.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                        std::memory_order_relaxed);
            } else if (error.ErrNativeCode() == SAException::kSuperseded) {
                noteSuperseded(error);
            }
            throw;
        }
    }

    /// Throws `SAException::kNoAnswer` for `kRespite` after a call found that the server did not answer in time,
    /// unless a call has been answered since; and `SAException` while the pool follows the claim's lease and this
    /// process does not hold it.
    void refuseWhileUnanswered() const;

    Nerb::Sql::Address m_address;
    const unsigned m_maxConnections;
    bool m_followsClaimLease = false;

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<SAPooledConnection>> m_idle;
    std::map<std::thread::id, Lease> m_leases;
    std::shared_ptr<const StatementHook> m_hook;
    static constexpr std::chrono::steady_clock::rep kAnswered =
        std::numeric_limits<std::chrono::steady_clock::rep>::min();
    std::atomic<std::chrono::steady_clock::rep> m_unansweredSince{kAnswered}; ///< by the steady clock
    std::atomic<std::uint64_t> m_unknownOutcomes{0};
    std::vector<Nerb::Sql::UnansweredCommit> m_unsettled; ///< under `m_mutex`
};

/// Makes the pools of the process and owns them.
class NerbDBConnPoolMgr {
public:
    static NerbDBConnPoolMgr* instance();

    /// See `Sql::Address` for the meaning of the names. Null for an unknown type; throws `SAException` when the
    /// database cannot be reached. The pool serves the service: it follows the claim's lease, and its writes prove the
    /// fence of `fenceWrites`.
    NerbDBConnPool* createDBConnPool(const std::string& database, const std::string& server, const std::string& user,
                                     const std::string& password, const std::string& type, unsigned maxConnections,
                                     unsigned minConnections,
                                     std::chrono::milliseconds lockTimeout = Nerb::Sql::kDefaultLockTimeout,
                                     std::chrono::milliseconds statementTimeout = Nerb::Sql::kDefaultStatementTimeout);

    /// Closes a pool that nobody uses any more. Null is ignored.
    void destroyDBConnPool(const NerbDBConnPool* pool);

    /// What the writes of the pools made from now on prove; null for nothing. Pools made earlier keep theirs.
    void fenceWrites(std::shared_ptr<const Nerb::Sql::WriteFence> fence);

private:
    std::mutex m_mutex;
    std::shared_ptr<const Nerb::Sql::WriteFence> m_fence;
    std::vector<std::unique_ptr<NerbDBConnPool>> m_pools;
};
