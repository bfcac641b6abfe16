#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sql/Database.h"

class SAPooledConnection;

/// The connections to one database, taken through `NerbAutoTransaction`. Thread-safe; it must outlive those scopes.
class NerbDBConnPool {
public:
    /// Sees the text of each statement before it runs, "begin" before an outermost transaction begins, the savepoint's
    /// statement before a nested one does, and "commit" before an outermost commit, on the thread that runs it. What
    /// it throws is the failure of that statement.
    using StatementHook = std::function<void(std::string_view sql)>;

    /// Opens `minConnections` at once, and at least one. Throws `SAException` when the database cannot be reached.
    NerbDBConnPool(Nerb::Sql::Address address, unsigned maxConnections, unsigned minConnections);
    ~NerbDBConnPool();

    /// For fault injection. An empty hook removes it.
    void setStatementHook(StatementHook hook);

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

    Nerb::Sql::Address m_address;
    const unsigned m_maxConnections;

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::unique_ptr<SAPooledConnection>> m_idle;
    std::map<std::thread::id, Lease> m_leases;
    std::shared_ptr<const StatementHook> m_hook;
};

/// Makes the pools of the process and owns them.
class NerbDBConnPoolMgr {
public:
    static NerbDBConnPoolMgr* instance();

    /// See `Sql::Address` for the meaning of the names. Null for an unknown type; throws `SAException` when the
    /// database cannot be reached.
    NerbDBConnPool* createDBConnPool(const std::string& database, const std::string& server, const std::string& user,
                                     const std::string& password, const std::string& type, unsigned maxConnections,
                                     unsigned minConnections,
                                     std::chrono::milliseconds lockTimeout = Nerb::Sql::kDefaultLockTimeout);

    /// Closes a pool that nobody uses any more. Null is ignored.
    void destroyDBConnPool(const NerbDBConnPool* pool);

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<NerbDBConnPool>> m_pools;
};
