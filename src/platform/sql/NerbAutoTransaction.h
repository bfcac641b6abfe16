#pragma once

#include <memory>
#include <string_view>

#include "platform/sql/SAPooledConnection.h"

/// A pooled connection for the length of a scope. It opens no transaction itself, but rolls back those that were begun
/// in its scope and left open. Scopes on one thread share one connection, so an inner scope joins the open transaction.
class NerbAutoTransaction {
public:
    /// Never throws `SAException`: with a null pool or an unreachable database the connection is unconnected, and its
    /// statements throw. `caller` names the statements in the trace and must outlive the scope.
    explicit NerbAutoTransaction(NerbDBConnPool* pool, std::string_view caller = {});
    ~NerbAutoTransaction();
    NerbAutoTransaction(const NerbAutoTransaction&) = delete;
    NerbAutoTransaction& operator=(const NerbAutoTransaction&) = delete;

    /// Never null.
    SAPooledConnection* getConnPtr() const { return m_connection; }
    SAPooledConnection* operator->() const { return m_connection; }
    SAPooledConnection& operator*() const { return *m_connection; }

private:
    SAPooledConnection* m_connection;
    std::unique_ptr<SAPooledConnection> m_unconnected; ///< stands in when the pool gives none
    int m_outerDepth;
    std::string_view m_outerCaller;
};
