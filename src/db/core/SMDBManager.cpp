#include "db/core/SMDBManager.h"

#include "db/core/IDGenerator.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

void traceDBError(std::string_view method, const SAException& error, std::string_view failedStep)
{
    if (!failedStep.empty()) {
        SM_TRACE(Failure, "%s>>%s", method, failedStep);
    }
    SM_TRACE(Failure, "%sdberr: %ls, ErrorClass: %d, NativError:%d, ErrorPos:%d,Message: %s", method, error.what(),
             error.ErrClass(), error.ErrNativeCode(), error.ErrPos(), error.CommandText());
}

SMDBManager::SMDBManager(std::string name, SMDBTransactionManager& transactionManager)
    : m_transactionManager(transactionManager), m_name(std::move(name))
{
}

SMDBResult SMDBManager::noRecords(std::string_view operation)
{
    SM_TRACE(Warning, "%s>>there are no records in the results !", operation);
    return SMDBResult::success();
}

std::int32_t SMDBManager::newRowID(short transID) const
{
    const std::int32_t id = IDGeneratorSingleton::instance()->get();
    if (auto* transaction = m_transactionManager.getTransactionInfo(transID)) {
        transaction->newIDs.push_back(id);
    }
    return id;
}

SAPooledConnection* SMDBManager::acquireConnection(short transID, std::string_view caller) const
{
    return m_transactionManager.acquireConnection(transID, caller);
}

short SMDBManager::releaseConnection() const
{
    return m_transactionManager.releaseConnection();
}

} // namespace Nerbsm
