// Brings a database up to date that was filled before classes had a managed right.

#include "db/mappers/SMDBSOManager.h"
#include "domain/DomainManagerImpl.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "session/SessionCenter.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/StaticTypeManagerImpl.h"

namespace Nerbsm {
namespace {

void registerManagedRights(const StaticTypeSeq& classes)
{
    SessionCenter& sessions = *SessionCenterSingleton::instance();
    const SMGlobalInfo::SystemMode mode = sessions.getSystemMode();
    sessions.setSystemMode(SMGlobalInfo::SingleUser);
    try {
        for (const SecurityStaticType& type : classes) {
            StaticTypeManagerSingleton::instance()->addManagedAccessType(type);
        }
    } catch (...) {
        sessions.setSystemMode(mode);
        throw;
    }
    sessions.setSystemMode(mode);
}

AuthInfoSeq managedRightOnEveryObject(const SecurityStaticType& type)
{
    std::vector<DomainSO> objects;
    std::vector<std::int32_t> rowIDs;
    SMManagerBase::handleSMDBResult(SMDBSOManagerSingleton::instance()->query(
        SMDBSOManager::kAnyDomainFlag, SecurityObjType::getIClassType(type.classType), type.className.in(), "", objects,
        rowIDs, kNoTransaction, SMGlobalInfo::DISP_ALL));
    SM_TRACE(Progress, "DomainManagerImpl::upgradeToSupportMA>>exist SO num %d", objects.size());

    return toSequence<AuthInfoSeq>(objects, [&](const DomainSO& object) {
        SM_TRACE(Progress, "DomainManagerImpl::upgradeToSupportMA>>exist SO oid : %s", object.getObjectID());
        const SecurityObject target{type.classType, type.className, 0, object.getObjectID().c_str()};
        return AuthInfo{{target, SMGlobalInfo::getManagedRight().c_str()}, {}, GRANT_OBJ_OP, true};
    });
}

void grantToAll(const std::vector<std::wstring>& groups, const AuthInfoSeq& grants)
{
    auto_transaction transaction;
    if (!transaction.started()) {
        throw SM_DB_ERROR("DomainManagerImpl::upgradeToSupportMA>>Fail to start SM DB Transaction");
    }
    try {
        for (const std::wstring& group : groups) {
            SMManagerBase::local_grantAccess(kTransaction, SMManagerBase::getSMObjectID(SMClass::kUserGroup, group),
                                             grants);
        }
    } catch (const SM_UNKNOWN_SECURITY_OBJECT&) {
        SM_TRACE(Failure, "DomainManagerImpl::upgradeToSupportMA>>SM unknown security object should not catch!!!");
        throw SM_DB_ERROR("DomainManagerImpl::upgradeToSupportMA>>unknown so when create domain");
    }
    SMManagerBase::handleSMDBResult(transaction.commit());
}

} // namespace

void DomainManagerImpl::upgradeToSupportMA() const
{
    const StaticTypeSeq classes = StaticTypeManagerSingleton::instance()->checkManagedAccessIntegrity();
    SM_TRACE(Progress, "DomainManagerImpl::upgradeToSupportMA>>exist no ManagedRightAccess SOClass num %d",
             classes.length());
    if (classes.length() == 0) {
        return;
    }

    const ChangeLocks locks;
    // A grant needs its object in the cache, and the start has loaded neither objects nor classes yet.
    if (StaticTypeCacheSingleton::instance()->refresh() != SMGlobalInfo::SUCCESS ||
        SecurityObjectCacheSingleton::instance()->refresh() != SMGlobalInfo::SUCCESS) {
        throw SM_DB_ERROR("cannot read the security objects");
    }
    registerManagedRights(classes);
    const std::vector<std::wstring> groups = getSMCacheMgr()->getChildrenByClass(SMClass::kUserGroup);
    for (const SecurityStaticType& type : classes) {
        grantToAll(groups, managedRightOnEveryObject(type));
    }
}

} // namespace Nerbsm
