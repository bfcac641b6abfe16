/*
 * Supplies the checks and the failure handling that the operation frame puts around each piece of
 * work. Before the work, keepCachesInStep confirms the lease and, after a commit of unknown
 * outcome, reads the caches again; after it, answerUnderLease looks at the lease once more.
 * Whether a reload is due is decided by comparing the pool's count of unknown outcomes with the
 * count already followed.
 */
#include "framework/Operation.h"

#include <exception>

#include "db/core/DBConnMgr.h"
#include "domain/DomainManagerImpl.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "platform/sql/ClaimLease.h"
#include "platform/sql/NerbDBConnPool.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "session/SessionCenter.h"
#include "session/login/LoginReason.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/CatalogueChange.h"

namespace Nerbsm::OperationDetail {

namespace {

// Must be called from within a handler: a bare throw with no exception in flight ends the process.
// The returned text may belong to the exception, so use it before that handler ends.
const char* describeCurrentException()
{
    try {
        throw;
    } catch (const CORBA::Exception& exception) {
        return exception._name();
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown";
    }
}

/// The caches of the catalogue, as a change of the catalogue reloads them. False when the database fails.
bool reloadCatalogue()
{
    // The first failing refresh ends the reload, and the views are rebuilt only once both caches
    // they follow are fresh.
    if (StaticTypeCacheSingleton::instance()->refresh() == SMGlobalInfo::DBERROR ||
        SecurityObjectCacheSingleton::instance()->refresh() == SMGlobalInfo::DBERROR) {
        return false;
    }
    reloadViews();
    return true;
}

} // namespace

void requireLease()
{
    if (!Nerb::Sql::ClaimLease::isHeld()) {
        throw SM_DB_ERROR("the service's claim on its database is not confirmed");
    }
}

void answerUnderLease()
{
    if (!Nerb::Sql::ClaimLease::isHeld() && !Nerb::CallBudget::isDone()) {
        throw SM_DB_ERROR("the service's claim on its database went unconfirmed while the call ran");
    }
}

void keepCachesInStep()
{
    requireLease();
    DBConnMgr* connections = DBConnMgrSingleton::instance();
    const NerbDBConnPool* pool = connections == nullptr ? nullptr : connections->getDBConnPool();
    // A cheap look without locks, which is all that most calls need when no outcome is open.
    if (pool == nullptr || pool->unknownOutcomes() == connections->outcomesFollowed()) {
        return;
    }
    const ChangeLocks locks;
    const std::uint64_t unknown = pool->unknownOutcomes();
    // Looks again under the locks, as another call may have done the work meanwhile. If two calls
    // both see 3 unknown and 2 followed, the first reloads and records 3, and the second returns
    // here.
    if (unknown == connections->outcomesFollowed()) {
        return;
    }
    // The outcomes are settled first, since the caches can be read correctly only after that. Any
    // failure skips followOutcomes, so the next call tries the whole chain again.
    if (!connections->getDBConnPool()->settleUnknownOutcomes() || !reloadCatalogue() ||
        !DomainManagerImpl::reloadCaches() || !SessionCenterSingleton::instance()->followStoredEnds()) {
        SM_TRACE(Failure,
                 "keepCachesInStep>>the caches may differ from the database after a commit of unknown "
                 "outcome, and the database does not answer yet: the call is refused");
        throw SM_DB_ERROR("the outcome of a change is not known yet");
    }
    // Records the count taken before the reload. If it rose from 3 to 4 meanwhile, 3 is recorded
    // and the next call reloads again.
    connections->followOutcomes(unknown);
    SM_TRACE(Progress,
             "keepCachesInStep>>the caches are read again from the database, after %d commits of unknown "
             "outcome",
             unknown);
}

void throwUnknown(SMAuditObject* audit, const char* operation)
{
    if (audit) {
        audit->addInfo().setResult(LogResult::UnknownException);
    }
    SM_TRACE(Failure, "%s>>unexcept exception occur", operation);
    SM_TRACE(Failure, "%s>>the exception was: %s", operation, describeCurrentException());
    throw CORBA::UNKNOWN();
}

std::chrono::milliseconds callBudget()
{
    return SMGlobalInfo::getSMDBLockTimeout();
}

void traceLockTimeout(const char* operation, const Nerb::LockTimeout& timeout)
{
    SM_TRACE(Failure, "%s>>%s", operation, timeout.what());
}

void refuseLogin()
{
    throw loginFailure(LoginReason::ServiceFailure, L"MIT error");
}

} // namespace Nerbsm::OperationDetail
