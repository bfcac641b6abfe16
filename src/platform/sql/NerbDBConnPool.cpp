/*
 * Lends each thread one connection at a time and counts the scopes that share it; the last release
 * returns it to the idle ones and wakes a waiting thread. Calls made through `watched` leave a
 * mark when the server does not answer, and `refuseWhileUnanswered` reads that mark to fail
 * further calls early. Commits with an unknown outcome collect in a list until
 * `settleUnknownOutcomes` learns how they ended. The manager at the end owns the pools and gives
 * each the write fence in force when it is made. Slow work, such as asking the server or running a
 * hook, happens outside the pool's mutex.
 */
#include "platform/sql/NerbDBConnPool.h"

#include <algorithm>
#include <cstring>

#include "platform/log/Trace.h"
#include "platform/sql/ClaimLease.h"
#include "platform/sql/Driver.h"
#include "platform/sql/SAPooledConnection.h"

NerbDBConnPool::NerbDBConnPool(Nerb::Sql::Address address, unsigned maxConnections, unsigned minConnections)
    : m_address(std::move(address)), m_maxConnections(std::max(maxConnections, 1U))
{
    // A minimum of 0 opens one connection, and a minimum of 8 with a maximum of 4 opens four.
    // `clamp` needs a maximum of at least 1, which the initialiser ensures.
    while (m_idle.size() < std::clamp(minConnections, 1U, m_maxConnections)) {
        m_idle.emplace_back(std::make_unique<SAPooledConnection>(this))->connect();
    }
}

NerbDBConnPool::~NerbDBConnPool()
{
    ::explicit_bzero(m_address.password.data(), m_address.password.size());
}

void NerbDBConnPool::setStatementHook(StatementHook hook)
{
    const std::lock_guard lock(m_mutex);
    m_hook = hook ? std::make_shared<const StatementHook>(std::move(hook)) : nullptr;
}

SAPooledConnection* NerbDBConnPool::acquire()
{
    const auto thread = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    // A thread that already has a lease skips the wait. With a maximum of 1, a nested scope would
    // otherwise wait for the connection that its own thread holds, and get null after `kPatience`.
    if (!m_leases.contains(thread) &&
        !m_released.wait_for(lock, Nerb::Sql::kPatience, [&] { return m_leases.size() < m_maxConnections; })) {
        SM_TRACE(Failure, "NerbDBConnPool::acquire>>all %d connections are in use", m_maxConnections);
        return nullptr;
    }
    Lease& lease = m_leases[thread];
    // The lookup above makes a lease with 0 scopes for a new thread, so a connection is chosen for
    // the outermost scope and shared by the inner ones.
    if (lease.scopes++ == 0) {
        if (m_idle.empty()) {
            // Made only when none is idle, which keeps idle and lent connections together within
            // the maximum. It is not connected here, under the mutex; the scope does that
            // afterwards.
            lease.connection = std::make_unique<SAPooledConnection>(this);
        } else {
            lease.connection = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    return lease.connection.get();
}

void NerbDBConnPool::release(const SAPooledConnection* connection)
{
    const std::lock_guard lock(m_mutex);
    // Found by connection, not by thread. The connection must be on lease, since the search result
    // is used unchecked.
    const auto lease =
        std::ranges::find_if(m_leases, [&](const auto& entry) { return entry.second.connection.get() == connection; });
    if (--lease->second.scopes == 0) {
        // The next borrower must not inherit this one's failure to connect.
        lease->second.connection->m_connectFailure.reset();
        m_idle.push_back(std::move(lease->second.connection));
        m_leases.erase(lease);
        m_released.notify_one();
    }
}

void NerbDBConnPool::refuseWhileUnanswered() const
{
    if (m_followsClaimLease && !Nerb::Sql::ClaimLease::isHeld()) {
        throw SAException("this service's claim on its database is not confirmed: another process may serve it");
    }
    const std::chrono::steady_clock::time_point since(
        std::chrono::steady_clock::duration(m_unansweredSince.load(std::memory_order_relaxed)));
    // With a respite of 500 ms, a call 200 ms after the mark is refused and one after 600 ms goes
    // through; its own result then clears or renews the mark.
    if (m_unansweredSince.load(std::memory_order_relaxed) != kAnswered &&
        std::chrono::steady_clock::now() - since < kRespite) {
        throw SAException(SA_Library_Error, SAException::kNoAnswer, SAException::kNone,
                          "the database server did not answer a moment ago");
    }
}

void NerbDBConnPool::noteUnknownOutcome(const Nerb::Sql::UnansweredCommit& commit, const SAException& failure,
                                        const std::vector<std::string>& writes)
{
    SM_TRACE(Failure, "NerbDBConnPool::noteUnknownOutcome>>%s; the change wrote:", failure.what());
    for (const std::string& write : writes) {
        SM_TRACE(Failure, "NerbDBConnPool::noteUnknownOutcome>>  %s", write);
    }
    const std::lock_guard lock(m_mutex);
    m_unsettled.push_back(commit);
    // Counted after the commit is in the list, so a thread that sees the new count and then
    // settles finds the commit there.
    m_unknownOutcomes.fetch_add(1, std::memory_order_release);
}

void NerbDBConnPool::noteSuperseded(const SAException& failure) const
{
    SM_TRACE(Failure, "NerbDBConnPool::noteSuperseded>>%s", failure.what());
    if (m_address.fence && m_address.fence->superseded) {
        m_address.fence->superseded();
    }
}

bool NerbDBConnPool::settleUnknownOutcomes()
{
    std::unique_lock lock(m_mutex);
    // Works on a copy, so that the pool stays usable while the server is asked.
    const auto unsettled = m_unsettled;
    lock.unlock();
    std::vector<std::string> settled;
    try {
        if (!unsettled.empty()) {
            // Outside `watched`, so that a refusal does not renew the mark and prolong the
            // respite.
            refuseWhileUnanswered();
            const auto deadline = std::chrono::steady_clock::now() + m_address.statementTimeout;
            watched([&] {
                // A connection of its own, which takes none of the pool's places and does not wait
                // for one.
                const auto asking = Nerb::Sql::openDriver(m_address);
                for (const Nerb::Sql::UnansweredCommit& commit : unsettled) {
                    // Without an answer the commit stays in the list for the next call. All
                    // commits share one deadline.
                    if (const auto committed = asking->settle(commit, deadline)) {
                        SM_TRACE(Progress, "NerbDBConnPool::settleUnknownOutcomes>>transaction %s %s",
                                 commit.transaction, *committed ? "committed" : "was rolled back");
                        settled.push_back(commit.transaction);
                    }
                }
            });
        }
    } catch (const SAException& error) {
        SM_TRACE(Failure, "NerbDBConnPool::settleUnknownOutcomes>>%s", error.what());
    }
    lock.lock();
    // Removes just what was settled, also when a later question failed. Commits noted meanwhile
    // stay, and make the answer false.
    std::erase_if(m_unsettled,
                  [&](const auto& commit) { return std::ranges::find(settled, commit.transaction) != settled.end(); });
    return m_unsettled.empty();
}

void NerbDBConnPool::announce(std::string_view sql)
{
    std::unique_lock lock(m_mutex);
    // Holding a share keeps the hook alive while it runs, even if it is replaced meanwhile.
    // Running it unlocked lets it call the pool without a deadlock.
    const auto hook = m_hook;
    lock.unlock();
    if (hook) {
        (*hook)(sql);
    }
}

NerbDBConnPoolMgr* NerbDBConnPoolMgr::instance()
{
    // Never destroyed: a pool's owner may itself be a static object that ends later.
    static auto* const manager = new NerbDBConnPoolMgr;
    return manager;
}

NerbDBConnPool* NerbDBConnPoolMgr::createDBConnPool(const std::string& database, const std::string& server,
                                                    const std::string& user, const std::string& password,
                                                    const std::string& type, unsigned maxConnections,
                                                    unsigned minConnections, std::chrono::milliseconds lockTimeout,
                                                    std::chrono::milliseconds statementTimeout)
{
    if (!Nerb::Sql::isKnownType(type)) {
        return nullptr;
    }
    Nerb::Sql::Address address{type, server, database, user, password, lockTimeout, statementTimeout};
    {
        // Held just for the copy: the constructor below connects, and would otherwise block the
        // manager for as long as the server takes.
        const std::lock_guard lock(m_mutex);
        address.fence = m_fence;
    }
    auto pool = std::make_unique<NerbDBConnPool>(std::move(address), maxConnections, minConnections);
    // Set before the pool is handed out, since the flag is read without a lock.
    pool->followClaimLease();
    const std::lock_guard lock(m_mutex);
    // The pointer stays valid as the vector grows, because only the owning pointers move.
    return m_pools.emplace_back(std::move(pool)).get();
}

void NerbDBConnPoolMgr::fenceWrites(std::shared_ptr<const Nerb::Sql::WriteFence> fence)
{
    const std::lock_guard lock(m_mutex);
    m_fence = std::move(fence);
}

void NerbDBConnPoolMgr::destroyDBConnPool(const NerbDBConnPool* pool)
{
    const std::lock_guard lock(m_mutex);
    // Compares addresses, so a pool that is not in the list is ignored. The pool is closed under
    // the manager's mutex.
    std::erase_if(m_pools, [&](const auto& owned) { return owned.get() == pool; });
}
