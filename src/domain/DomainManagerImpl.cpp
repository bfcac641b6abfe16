/*
 * Ties the lifetime of several process-wide caches to the manager and turns the outcome of loading
 * them into a yes or no for start-up. The constructor only creates the singletons; initialize()
 * fills them through loadAll() and so must run after it. The two getters only pass on counters
 * that other singletons keep.
 */
#include "domain/DomainManagerImpl.h"

#include "access/MOTypeAccessMgr.h"
#include "db/core/IDGenerator.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "session/acl/ACLManager.h"
#include "user/accounts/UserNameBlackList.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {

DomainManagerImpl::DomainManagerImpl()
{
    SMPolicyCacheMgrSingleton::create();
    ACLManagerSingleton::create();
    DevOprSetManagerSingleton::create();
    SubResMgrSingleton::create();
    SMEAMManagerSingleton::create();
    MOTypeAccessMgrSingleton::create();
    UserNameBlackListSingleton::create();
}

DomainManagerImpl::~DomainManagerImpl()
{
    // The order is that of creation, not its reverse, so no destructor here can rely on a cache
    // listed above it.
    SMPolicyCacheMgrSingleton::destroy();
    ACLManagerSingleton::destroy();
    DevOprSetManagerSingleton::destroy();
    SubResMgrSingleton::destroy();
    SMEAMManagerSingleton::destroy();
    MOTypeAccessMgrSingleton::destroy();
    UserNameBlackListSingleton::destroy();
}

bool DomainManagerImpl::initialize()
{
    const SMStatus status = loadAll();
    // Stored before it is judged, so a refused start leaves its status behind too.
    getSMCacheMgr()->setSMStatus(status);
    switch (status) {
    case SMStatus::Loaded:
    case SMStatus::NoStaticInfo:
    case SMStatus::NoUsersOrGroups:
        SM_TRACE(Progress, "DomainManagerImpl::initialize>>SM DB initialization done");
        return true;
    case SMStatus::BadStaticInfo:
        SM_TRACE(Progress, "DomainManagerImpl::initialize>>SM DB initialization failure");
        return false;
    // DatabaseFailure has no case of its own and ends here, which refuses the start.
    default: SM_TRACE(Warning, "DomainManagerImpl::initialize>>Unknown Initialize Status"); return false;
    }
}

std::int32_t DomainManagerImpl::getCurMaxSeriesNO() const
{
    return SMEventManagerSingleton::instance()->getCurMaxSeriesNO();
}

std::int32_t DomainManagerImpl::getEventID() const
{
    return IDGeneratorSingleton::instance()->getCurrentEventID();
}

} // namespace Nerbsm
