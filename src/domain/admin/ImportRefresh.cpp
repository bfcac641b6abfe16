// Brings the caches back in line with a database that an import has written.

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {

namespace {

// Turns the exception of a refused token into an answer, because refreshAllImportData() reports
// that case as false. Exceptions that are not CORBA's pass through.
bool isValid(const SecurityToken& token)
{
    try {
        SMManagerBase::checkSMToken(token);
        return true;
    } catch (const CORBA::Exception&) {
        SM_TRACE(Progress, "DomainManagerImpl::refreshAllImportData>>invalid token");
        return false;
    }
}

/// Puts the loaded users and groups into service in one swap, and then gives the sessions their users' groups in one
/// pass.
void install(SMRelCacheMgr& loaded)
{
    SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    // Must be read before the swap: afterwards the cache no longer lists users that the new
    // content lacks.
    const std::vector<std::wstring> formerUsers = cache.getChildrenByClass(SMClass::kUser);
    cache.replaceObjects(loaded);
    SessionCenterSingleton::instance()->updateSessionGroupInfo(
        std::set<std::wstring>(formerUsers.begin(), formerUsers.end()));
}

/// Carries over the cached users and groups that the database no longer has.
void keepVanished(SMRelCacheMgr& loaded)
{
    // Compared by name, not by id. If "U" is cached with id 7 and loaded with id 9, the loaded
    // record stands and the cached one is dropped. No memberships are copied here.
    for (const auto& [id, user] : SMRelCacheMgr::instance()->getAllUsersMap()) {
        if (!loaded.doesObjectExist(user.userName, SMClass::kUser)) {
            loaded.addUser(user);
        }
    }
    for (const auto& [id, group] : SMRelCacheMgr::instance()->getAllGroupsMap()) {
        if (!loaded.doesObjectExist(group.groupName, SMClass::kUserGroup)) {
            loaded.addGroup(group);
        }
    }
}

std::int32_t refreshSets(int (DevOprSetManager::*refresh)(), const char* failureLine)
{
    // Held until the refresh has returned.
    const ChangeLocks locks;
    if ((DevOprSetManagerSingleton::instance()->*refresh)() != STATUS_OK) {
        SM_TRACE(Failure, failureLine);
        return STATUS_ERR;
    }
    return STATUS_OK;
}

} // namespace

bool DomainManagerImpl::reloadCaches()
{
    const auto loaded = std::make_unique<SMRelCacheMgr>();
    SMStatus status = loadMO(*loaded);
    if (status == SMStatus::Loaded) {
        SM_TRACE(Progress, "DomainManagerImpl::reloadCaches>>Loading SM Relation information");
        status = loadMORelation(*loaded);
    }
    // Goes to the cache in service, not to the new one, and is set on failure as well.
    getSMCacheMgr()->setSMStatus(status);
    // An import may leave no users or groups, so that status goes on to the swap, which then
    // empties the cache of them.
    if (status != SMStatus::Loaded && status != SMStatus::NoUsersOrGroups) {
        return false;
    }
    install(*loaded);

    AccessCacheSingleton::instance()->setCompletedLoadFlag(false);
    if (!AccessCenterSingleton::instance()->loadAllAccess(kNoTransaction).succeeded()) {
        SM_TRACE(Failure, "DomainManagerImpl::reloadCaches>>loadAllAccess fail");
        return false;
    }
    AccessCenterSingleton::instance()->refreshID();
    SubResMgrSingleton::instance()->forgetGroups();
    if (!SMPolicyCacheMgrSingleton::instance()->loadSMPolicys()) {
        SM_TRACE(Failure, "DomainManagerImpl::reloadCaches>>loadSMPolicys fail");
        return false;
    }
    return true;
}

bool DomainManagerImpl::refreshAllImportData(const SecurityToken& token) const
{
    const ChangeLocks locks;
    // The token is tested first, so a refused one reloads nothing.
    if (!isValid(token) || !reloadCaches()) {
        return false;
    }
    // Sent only after a complete reload and still under the locks, so the recipients are the users
    // of the new cache.
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kImportedDataReloaded, L"", L"", L"",
                                                   getSMCacheMgr()->getAllUser());
    return true;
}

std::int32_t DomainManagerImpl::refreshUserAndGroupCache() const
{
    // Reading keeps out every change of users, groups and memberships, which would write, while checks and token
    // checks go on; the caches swap under their own locks.
    const ReadGuard guard(ConfigMutex);
    const auto loaded = std::make_unique<SMRelCacheMgr>();
    // Uses loadObjects() and not loadMO(), which would also reload the ACLs, sets and type rights.
    // A database without users or groups passes the first test, and its memberships are still
    // read.
    if (loadObjects(*loaded) == SMStatus::DatabaseFailure || loadMORelation(*loaded) != SMStatus::Loaded) {
        SM_TRACE(Failure, "DomainManagerImpl::refreshUserAndGroupCache>>refreshUserAndGroupCache fail");
        return STATUS_ERR;
    }
    SM_TRACE(Progress, "DomainManagerImpl::refreshUserAndGroupCache>>the number of user is %d.",
             loaded->getChildrenByClass(SMClass::kUser).size());
    SM_TRACE(Progress, "DomainManagerImpl::refreshUserAndGroupCache>>the number of group is %d.",
             loaded->getChildrenByClass(SMClass::kUserGroup).size());
    // Must come before install(), since it takes the vanished entries from the cache that
    // install() replaces. It follows the traces above, so their numbers count only what the
    // database holds.
    keepVanished(*loaded);
    install(*loaded);
    return STATUS_OK;
}

std::int32_t DomainManagerImpl::refreshOprSetCache() const
{
    return refreshSets(&DevOprSetManager::refreshOprSetCache,
                       "DomainManagerImpl::refreshOprSetCache>>refreshOprSetCache fail");
}

std::int32_t DomainManagerImpl::refreshUserGroupRightCache() const
{
    return refreshSets(&DevOprSetManager::refreshUserGroupRightCache, "DomainManagerImpl::refreshUserGroupRightCache");
}

void DomainManagerImpl::refreshIDGenerator() const
{
    // The same step that reloadCaches() runs after loading the grants, but no process-wide lock is
    // taken here.
    AccessCenterSingleton::instance()->refreshID();
}

} // namespace Nerbsm
