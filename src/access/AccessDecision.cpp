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
    : m_groupIDs(groups),
      m_superUser(superUser),
      m_checkSOExist(checkSOExist),
      m_result(AccessCenterSingleton::instance()->loadAccessByGroup(groups, kNoTransaction).getResult())
{
    if (m_result != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "AccessCenter::check>>loadAccessByGroup fail");
    }
    m_groups.reserve(groups.size());
    for (const std::int32_t groupID : groups) {
        m_groups.push_back({groupID});
    }
}

bool AccessDecision::grants(const AccessRequest& request)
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

    // The sets come first: they leave each group's all-objects flag for the other two.
    const std::int32_t accessID = access->getAccessID();
    const bool managed = accessName == SMGlobalInfo::getManagedRight();
    return DevOprSetManagerSingleton::instance()->checkAccess(classType, className, oid, m_groups, accessID, managed) ||
           AccessCacheSingleton::instance()->hasAccess(*access, oid, m_groups) ||
           MOTypeAccessMgrSingleton::instance()->checkAccess(m_groups, accessID);
}

bool AccessDecision::administersSecurity() const
{
    const SM_USERGROUP_TYPE type = SMManagerBase::getSMCacheMgr()->getGroupType(m_groupIDs);
    return type == SM_ADMIN_GROUP || type == SSA_GROUP;
}

} // namespace Nerbsm
