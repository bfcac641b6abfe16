// A group's rights on the sub-resources of objects.

#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "statictype/SecurityObjectCache.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/SubResMgr.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

// The changing operations call this twice: first with the text for an unknown group, before any
// check can throw, and again once settleGroup has found the real name.
void nameGroup(SMAuditObject& audit, const std::wstring& name)
{
    audit.addInfo().setMainDes(labelled(LogResult::GroupName, name));
}

// Turns an object the cache does not know into SM_UNKNOWN_SECURITY_OBJECT. The operation name goes
// only into the trace, so it should match the calling method.
void requireObject(const std::string& oid, const char* operation)
{
    if (!SecurityObjectCacheSingleton::instance()->SOExist(oid)) {
        SM_TRACE(Failure, "UserGroupManagerImpl::%s>>unknown security object %s", operation, oid);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
}

} // namespace

void UserGroupManagerImpl::allocateGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                                     const char* oid, const SubResAccInfoSeq& added,
                                                     const SubResAccInfoSeq& removed) const
{
    // A null oid becomes an empty string here, because building a std::string from a null pointer
    // is undefined behaviour.
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_GROUP, SM_UNKNOWN_SECURITY_OBJECT,
            SM_DB_ERROR>("UserGroupManagerImpl::allocateGroupSubResAccess",
                         [&] { do_allocateGroupSubResAccess(token, group, oid ? oid : "", added, removed); });
}

void UserGroupManagerImpl::do_allocateGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                                        const std::string& oid, const SubResAccInfoSeq& added,
                                                        const SubResAccInfoSeq& removed)
{
    // Declared before the locks, so it is destroyed after them. Its result is set to success only
    // once the write has returned STATUS_OK; an earlier exception skips that step.
    SMAuditObject audit(token, L"modifyGroupSubResAccess", Nerbaudit::Minor);
    nameGroup(audit, textOf(LogResult::UnknownGroup));
    checkSMToken(token);
    checkSMAccess(token, L"grantAccess");

    // Held until the method returns, so that settling the group, checking the rights on it and
    // writing belong to one locked stretch.
    const QueryLocks locks;
    const auto [groupID, name] = settleGroup(group);
    nameGroup(audit, name);
    // The right to manage the object is checked before its existence, so a caller refused here
    // does not learn whether the object exists.
    checkSMManageAccess(token, MO_USER_GROUP, groupID);
    checkSMManageAccess(token, oid);
    requireObject(oid, "do_allocateGroupSubResAccess");

    if (SubResMgrSingleton::instance()->allocateGroupSubRes(groupID, oid, SubResMgr::byType(added),
                                                            SubResMgr::byType(removed)) != STATUS_OK) {
        throw SM_DB_ERROR("");
    }
    audit.setResult(AuditResult::Success);
    // Reached only after a successful write. The event carries the settled name as text and the
    // group as the caller gave it.
    events().sendEvent(SMEvent::kSubResourceRightsChanged, L"modifyUserGroupSubResAccess", name, L"SubResAccessUpdate",
                       toSequence<UserGroupNameSeq>({group}), sessionIDOf(token));
}

void UserGroupManagerImpl::queryGroupSubRes(const SecurityToken& token, const UserGroupName& group, const char* oid,
                                            std::int32_t type, Nerbcommon::StringSeq_out subResOIDs) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_UNKNOWN_GROUP, SM_UNKNOWN_SECURITY_OBJECT>(
        "UserGroupManagerImpl::queryGroupSubRes", [&] {
            // The caller owns the new sequence, as usual for a CORBA out parameter. If the query
            // throws, nothing is assigned.
            subResOIDs = new stringSeq(toSequence<stringSeq>(do_queryGroupSubRes(token, group, oid ? oid : "", type)));
        });
}

std::set<std::string> UserGroupManagerImpl::do_queryGroupSubRes(const SecurityToken& token, const UserGroupName& group,
                                                                const std::string& oid, std::int32_t type)
{
    checkSMToken(token);

    const QueryLocks locks;
    // Here the group is settled before the Manage_Security right is checked, unlike in the
    // changing methods, where the general right comes first.
    const std::int32_t groupID = settleGroup(group).id;
    checkSMAccess(token, L"Manage_Security");
    checkSMManageAccess(token, MO_USER_GROUP, groupID);
    requireObject(oid, "do_queryGroupSubRes");
    return SubResMgrSingleton::instance()->queryGroupSubRes(groupID, oid, type);
}

void UserGroupManagerImpl::copyGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                                 const CopySubResAccInfoSeq& rights) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_GROUP, SM_DB_ERROR>(
        "UserGroupManagerImpl::copyGroupSubResAccess", [&] { do_copyGroupSubResAccess(token, group, rights); });
}

// Each right names its own object, so one call can cover several objects for one group. An empty
// list still passes through the checks and reaches copyGroupSubRes as an empty vector.
void UserGroupManagerImpl::do_copyGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                                    const CopySubResAccInfoSeq& rights)
{
    // An empty list leaves no record.
    SMAuditObject audit(token, L"addGroupSubResAccess", Nerbaudit::Minor, rights.length() != 0);
    audit.setList(rights.length());
    nameGroup(audit, textOf(LogResult::UnknownGroup));
    checkSMToken(token);
    checkSMAccess(token, L"grantAccess");

    const QueryLocks locks;
    const SettledGroup holder = settleGroup(group);
    nameGroup(audit, holder.name);
    checkSMManageAccess(token, MO_USER_GROUP, holder.id);
    checkSMManageAccess(token, rights);

    // Each row takes the settled ID, not the group value that the caller passed in.
    const std::vector<SMGroupSubResAccRel> rows = toVector(rights, [&](const CopySubResAccInfo& right) {
        return SMGroupSubResAccRel{holder.id, right.soOID.in(), right.subResOID.in(), right.accessID, right.subResType};
    });
    if (SubResMgrSingleton::instance()->copyGroupSubRes(rows) != STATUS_OK) {
        throw SM_DB_ERROR("");
    }
    audit.setResult(AuditResult::Success);
}

} // namespace Nerbsm
