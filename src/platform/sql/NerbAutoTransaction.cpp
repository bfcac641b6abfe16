/*
 * Borrows the calling thread's connection for a scope, remembers its transaction depth and caller
 * name, and puts both back at the end, so scopes must end in the reverse order of their start.
 */
#include "platform/sql/NerbAutoTransaction.h"

#include "platform/log/Trace.h"
#include "platform/log/TraceThrottle.h"
#include "platform/sql/NerbDBConnPool.h"

NerbAutoTransaction::NerbAutoTransaction(NerbDBConnPool* pool, std::string_view caller)
    : m_connection(pool == nullptr ? nullptr : pool->acquire())
{
    if (m_connection == nullptr) {
        // Belongs to no pool, so the destructor must not release it.
        m_unconnected = std::make_unique<SAPooledConnection>(nullptr);
        m_connection = m_unconnected.get();
    }
    m_outerDepth = m_connection->m_depth;
    m_outerCaller = m_connection->m_caller;
    if (!caller.empty()) {
        m_connection->m_caller = caller;
    }
    try {
        m_connection->connect();
    } catch (const std::exception& error) {
        // A caller that tries again and again while the server is down, as the claim's watcher does, would fill the
        // trace.
        static Nerb::TraceThrottle throttle(Nerb::TraceThrottle::kTries);
        if (const std::optional<int> heldBack = throttle.due(m_connection->m_caller)) {
            SM_TRACE(Failure,
                     "NerbAutoTransaction::NerbAutoTransaction>>cannot connect: %s (%s: %d more tries since "
                     "the last such line)",
                     error.what(), m_connection->m_caller, *heldBack);
        }
    }
}

NerbAutoTransaction::~NerbAutoTransaction()
{
    // Entered at depth 1 and left at depth 3, the scope rolls back twice and spares the outer
    // transaction.
    while (m_connection->m_depth > m_outerDepth) {
        m_connection->Rollback();
    }
    // Before the release, after which another thread may hold the connection.
    m_connection->m_caller = m_outerCaller;
    if (!m_unconnected) {
        m_connection->m_pool->release(m_connection);
    }
}
