#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/sql/Database.h"
#include "runtime/Singleton.h"

class NerbDBConnPool;

namespace Nerbsm {

/// Opens the security database's connection pool, and closes it when it ends.
class DBConnMgr {
public:
    DBConnMgr() = default;
    ~DBConnMgr();
    DBConnMgr(const DBConnMgr&) = delete;
    DBConnMgr& operator=(const DBConnMgr&) = delete;

    /// Called once. False when the type is unknown or the database cannot be reached. A statement waits for a lock at
    /// most `lockTimeout`, and for the server at most `statementTimeout`, then fails.
    bool initDBConnPool(const std::string& dbName, const std::string& serverName, const std::string& userName,
                        const std::string& password, const std::string& type, unsigned maxConn, unsigned minConn,
                        std::chrono::milliseconds lockTimeout = Nerb::Sql::kDefaultLockTimeout,
                        std::chrono::milliseconds statementTimeout = Nerb::Sql::kDefaultStatementTimeout);

    /// Null until `initDBConnPool` has succeeded.
    NerbDBConnPool* getDBConnPool() const { return m_pool; }

    /// How many of the pool's commits of unknown outcome (`NerbDBConnPool::unknownOutcomes`) the caches have been
    /// made to follow, by reading them again from the database. Thread-safe.
    std::uint64_t outcomesFollowed() const { return m_outcomesFollowed.load(std::memory_order_acquire); }
    void followOutcomes(std::uint64_t count) { m_outcomesFollowed.store(count, std::memory_order_release); }

private:
    NerbDBConnPool* m_pool = nullptr;
    std::atomic<std::uint64_t> m_outcomesFollowed{0};
};

struct DBConnMgrSingleton : preinit_Singleton<DBConnMgr> {};

} // namespace Nerbsm
