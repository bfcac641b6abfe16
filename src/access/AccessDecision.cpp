#include "access/AccessDecision.h"

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

void traceUnknownAccess(const Catalogue& catalogue, const AccessRequest& request)
{
    if (catalogue.getSOType(request.classType, request.className)) {
        SM_TRACE(Failure, "AccessCenter::check>>Access %ls no found in staticTypeTable,try tbl_CmdInfo!",
                 request.accessName);
    } else {
        SM_TRACE(Failure, "AccessCenter::check>>SO Class %ls(%d) no found!", request.className, request.classType);
    }
}

} // namespace

AccessDecision::AccessDecision(const std::vector<std::int32_t>& groups, bool superUser, bool checkSOExist)
    : m_groups(groups),
      m_superUser(superUser),
      m_checkSOExist(checkSOExist),
      m_result(AccessCenterSingleton::instance()->loadAccessByGroup(groups, kNoTransaction).getResult())
{
    if (m_result != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "AccessCenter::check>>loadAccessByGroup fail");
    }
}

/// The rules of the mode, the super user and the security administrators come first; then the object must exist;
/// then the groups' grants decide.
bool AccessDecision::grants(const AccessRequest& request) const
{
    const auto& [classType, className, oid, accessName] = request;
    if (m_result != SMGlobalInfo::SUCCESS) {
        return false;
    }
    if (!AccessCenterSingleton::instance()->isRestrictAccess(classType, className, accessName)) {
        SM_TRACE(Failure, "AccessCenter::check>>type %d className %ls, accessName %ls is not restrctAccess.", classType,
                 className, accessName);
        return false;
    }
    if (m_superUser) {
        return true;
    }

    const auto catalogue = StaticTypeCacheSingleton::instance()->read();
    const AccessType* access = catalogue->getAccessType(classType, className, accessName);
    if (!access) {
        traceUnknownAccess(*catalogue, request);
        return false;
    }
    if (className == kSecurityApplication && administersSecurity()) {
        return true;
    }
    if (m_checkSOExist && !SecurityObjectCacheSingleton::instance()->SOExist(oid)) {
        SM_TRACE(Failure, "AccessCenter::check>>SO is not exist, OID: %s", oid);
        return false;
    }
    return heldThroughGrants(*access, request);
}

/// Each source answers on its own: the sets, the grant rows on the object, the rights on the whole class.
bool AccessDecision::heldThroughGrants(const AccessType& access, const AccessRequest& request) const
{
    const std::int32_t accessID = access.getAccessID();
    const bool managed = request.accessName == SMGlobalInfo::getManagedRight();
    const SetAnswer sets = DevOprSetManagerSingleton::instance()->checkAccess(request.classType, request.className,
                                                                              request.oid, m_groups, accessID, managed);
    const AccessCache& rows = *AccessCacheSingleton::instance();
    const MOTypeAccessMgr& classes = *MOTypeAccessMgrSingleton::instance();
    // A group whose pair on the all-objects set carries the access holds it wherever it holds anything: on an object
    // where it has any grant row, and on every object of a class whose managed right it holds.
    return sets.granted || rows.hasAccess(access, request.oid, m_groups) || classes.checkAccess(m_groups, accessID) ||
           rows.hasAnyGrant(request.oid, sets.allObjectsGroups) ||
           classes.holdsManagedRightBeside(sets.allObjectsGroups, accessID);
}

bool AccessDecision::administersSecurity() const
{
    const SM_USERGROUP_TYPE type = SMManagerBase::getSMCacheMgr()->getGroupType(m_groups);
    return type == SM_ADMIN_GROUP || type == SSA_GROUP;
}

} // namespace Nerbsm
