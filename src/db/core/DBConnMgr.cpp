#include "db/core/DBConnMgr.h"

#include "platform/log/Trace.h"
#include "platform/sql/NerbDBConnPool.h"
#include "platform/sql/SAException.h"

namespace Nerbsm {

DBConnMgr::~DBConnMgr()
{
    NerbDBConnPoolMgr::instance()->destroyDBConnPool(m_pool);
}

bool DBConnMgr::initDBConnPool(const std::string& dbName, const std::string& serverName, const std::string& userName,
                               const std::string& password, const std::string& type, unsigned maxConn, unsigned minConn,
                               std::chrono::milliseconds lockTimeout, std::chrono::milliseconds statementTimeout)
{
    try {
        m_pool = NerbDBConnPoolMgr::instance()->createDBConnPool(dbName, serverName, userName, password, type, maxConn,
                                                                 minConn, lockTimeout, statementTimeout);
    } catch (const SAException& error) {
        SM_TRACE(Failure, "DBConnMgr::initDBConnPool>>Create sm db connection pool exception.");
        SM_TRACE(Failure, "DBConnMgr::initDBConnPool>>%s", error.what());
        return false;
    }
    if (m_pool == nullptr) {
        SM_TRACE(Failure, "DBConnMgr::initDBConnPool>>Create sm db connection pool failed.");
    }
    return m_pool != nullptr;
}

} // namespace Nerbsm
