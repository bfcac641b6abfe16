// What a user may do to security objects and to their sub-resources.

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/DomainSO.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/ListAudit.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {
namespace {

/// Adds the candidates on which the group holds the access. True when it holds it on the whole class.
bool collectGranted(std::int32_t groupID, const AccessType& access, const std::list<std::string>& candidates,
                    const std::set<std::int32_t>& operationSets, std::set<std::string>& granted)
{
    std::list<std::string> throughSets;
    bool everyCandidate = false;
    bool allObjectsHit = false;
    DevOprSetManagerSingleton::instance()->getSOsByGroupsAndAcc(
        groupID, candidates, access.getAccessName() == SMGlobalInfo::getManagedRight(), operationSets, throughSets,
        everyCandidate, allObjectsHit);
    const std::span<const std::int32_t> group(&groupID, 1);
    const MOTypeAccessMgr& classes = *MOTypeAccessMgrSingleton::instance();
    if (everyCandidate || classes.checkAccess(group, access.getAccessID()) ||
        (allObjectsHit && classes.holdsManagedRightBeside(group, access.getAccessID()))) {
        return true;
    }
    granted.insert(throughSets.begin(), throughSets.end());

    std::map<std::string, DBContentOfAccess> grants;
    AccessCacheSingleton::instance()->findAccessByGroup(groupID, grants);
    for (const std::string& oid : candidates) {
        const auto grant = grants.find(oid);
        if (grant != grants.end() &&
            (allObjectsHit || SOType::checkByAccessBit(grant->second.ACC, access.getAccessBit()))) {
            granted.insert(oid);
        }
    }
    return false;
}

std::int32_t privateGroupOf(const SettledUser& user)
{
    const auto groupIDs = SMRelCacheMgr::instance()->getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, user.name);
    if (groupIDs.size() != 1) {
        throw SM_DB_ERROR();
    }
    return *groupIDs.begin();
}

void checkNEExists(const std::string& oid, const char* caller)
{
    if (!SecurityObjectCacheSingleton::instance()->SOExist(oid)) {
        SM_TRACE(Failure, "%s>>unknown NE, OID is :%s", caller, oid);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
}

} // namespace

void UserManagerImpl::getSOByUserAndOp(const UserName& user, const SecurityStaticType& access,
                                       Nerbcommon::StringSeq_out oids) const
{
    guarded<SM_UNKNOWN_USER, SM_UNKNOWN_SO_CLASS_ACCESSID, SM_UNKNOWN_GROUP, SM_MIT_ERROR>(
        "UserManagerImpl::getSOByUserAndOp",
        [&] { oids = new StringSeq(toSequence<StringSeq>(do_getSOByUserAndOp(user, access))); });
}

std::set<std::string> UserManagerImpl::do_getSOByUserAndOp(const UserName& requested, const SecurityStaticType& type)
{
    const QueryLocks locks;
    const SettledUser user = settleUser(requested);
    const auto classType = SecurityObjType::getIClassType(type.classType);
    const auto access =
        StaticTypeCacheSingleton::instance()->getAccessType(classType, type.className.in(), type.accessName.in());
    if (!access) {
        SM_TRACE(Failure, "UserManagerImpl::do_getSOByUserAndOp>>unkown access, soClassName:%ls, accessName:%ls",
                 type.className, type.accessName);
        throw SM_UNKNOWN_SO_CLASS_ACCESSID();
    }
    const auto groupIDs = getSMCacheMgr()->getGroupIDsByUser(user.name);
    if (!AccessCenterSingleton::instance()->loadAccessByGroup(groupIDs, kNoTransaction).succeeded()) {
        SM_TRACE(Failure, "UserManagerImpl::do_getSOByUserAndOp>>loadAccessByGroup fail");
        throw SM_MIT_ERROR();
    }

    const auto objects = SecurityObjectCacheSingleton::instance()->getOID(classType, type.className.in());
    const std::list<std::string> candidates(objects.begin(), objects.end());
    std::set<std::int32_t> operationSets;
    DevOprSetManagerSingleton::instance()->getAllOptSetByAccID(access->getAccessID(), operationSets);
    std::set<std::string> granted;
    for (const std::int32_t groupID : groupIDs) {
        if (collectGranted(groupID, *access, candidates, operationSets, granted)) {
            return {objects.begin(), objects.end()};
        }
    }
    return granted;
}

void UserManagerImpl::allocateUserSubResAccess(const SecurityToken& token, const UserName& user, const std::string& oid,
                                               const SubResAccInfoSeq& added, const SubResAccInfoSeq& removed) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_USER, SM_UNKNOWN_GROUP,
            SM_UNKNOWN_SECURITY_OBJECT, SM_DB_ERROR>("UserManagerImpl::allocateUserSubResAccess", [&] {
        do_allocateUserSubResAccess(token, user, oid, added, removed);
    });
}

void UserManagerImpl::do_allocateUserSubResAccess(const SecurityToken& token, const UserName& requested,
                                                  const std::string& oid, const SubResAccInfoSeq& added,
                                                  const SubResAccInfoSeq& removed)
{
    SMAuditObject audit(token, L"modifyUserSubResAccess", Nerbaudit::Minor);
    audit.addInfo().setMainDes(labelled(LogResult::User, textOf(LogResult::UnknownUser)));
    checkSMToken(token);
    checkSMAccess(token, L"grantAccess");

    const QueryLocks locks;
    const SettledUser user = settleUser(requested);
    checkSMManageAccess(token, MO_USER, user.id);
    audit.addInfo().setMainDes(labelled(LogResult::User, user.name));
    const std::int32_t groupID = privateGroupOf(user);
    SM_TRACE(Progress, "UserManagerImpl::do_allocateUserSubResAccess>>User Name:%ls", user.name);
    checkNEExists(oid, "UserManagerImpl::do_allocateUserSubResAccess");

    if (SubResMgrSingleton::instance()->allocateGroupSubRes(groupID, oid, SubResMgr::byType(added),
                                                            SubResMgr::byType(removed)) != STATUS_OK) {
        throw SM_DB_ERROR();
    }
    audit.setResult(AuditResult::Success);
    SMEventManagerSingleton::instance()->sendEvent(
        SMEvent::kSubResourceRightsChanged, L"modifyUserSubResAccess", user.name, L"SubResAccessUpdate",
        toSequence<UserNameSeq>({requested}), SMToken::getIDByToken(tokenText(token)));
}

void UserManagerImpl::copySubResAccess(const SecurityToken& token, const UserName& user,
                                       const CopySubResAccInfoSeq& rights) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_UNKNOWN_USER, SM_UNKNOWN_GROUP, SM_DB_ERROR>(
        "UserManagerImpl::copySubResAccess", [&] { do_copySubResAccess(token, user, rights); });
}

void UserManagerImpl::do_copySubResAccess(const SecurityToken& token, const UserName& requested,
                                          const CopySubResAccInfoSeq& rights)
{
    ListAudit audit(token, L"addUserSubResAccess", Nerbaudit::Minor, rights.length());
    audit.describe(labelled(LogResult::User, textOf(LogResult::UnknownUser)));
    checkSMToken(token);
    checkSMAccess(token, L"grantAccess");

    const QueryLocks locks;
    const SettledUser user = settleUser(requested);
    checkSMManageAccess(token, MO_USER, user.id);
    checkSMManageAccess(token, rights);
    const auto rows = toVector(rights, [groupID = privateGroupOf(user)](const CopySubResAccInfo& right) {
        return SMGroupSubResAccRel{groupID, right.soOID.in(), right.subResOID.in(), right.accessID, right.subResType};
    });
    if (SubResMgrSingleton::instance()->copyGroupSubRes(rows) != STATUS_OK) {
        throw SM_DB_ERROR();
    }
    audit.describe(labelled(LogResult::User, user.name));
    audit.succeed();
}

void UserManagerImpl::queryUserSubRes(const SecurityToken& token, const UserName& user, const std::string& oid,
                                      std::int32_t type, Nerbcommon::StringSeq_out subResOIDs) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_UNKNOWN_USER, SM_UNKNOWN_SECURITY_OBJECT>(
        "UserManagerImpl::queryUserSubRes",
        [&] { subResOIDs = new StringSeq(toSequence<StringSeq>(do_queryUserSubRes(token, user, oid, type))); });
}

std::set<std::string> UserManagerImpl::do_queryUserSubRes(const SecurityToken& token, const UserName& requested,
                                                          const std::string& oid, std::int32_t type)
{
    // Reading a group's rights may load them, which must not overlap the group's deletion.
    const ReadGuard guard(AccessMutex);
    checkSMToken(token);
    const SettledUser user = settleUser(requested);
    if (SMToken(token).getUserName() != user.name) {
        checkSMAccess(token, L"Manage_Security");
        checkSMManageAccess(token, MO_USER, user.id);
    }
    checkNEExists(oid, "UserManagerImpl::do_queryUserSubRes");

    std::set<std::string> held;
    for (const std::int32_t groupID : getSMCacheMgr()->getGroupIDsByUser(user.name)) {
        held.merge(SubResMgrSingleton::instance()->queryGroupSubRes(groupID, oid, type));
    }
    return held;
}

} // namespace Nerbsm
