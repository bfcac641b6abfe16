// The agent's groups, and their rights as roles on areas.

#include "db/engine/SMDBEngine.h"
#include "domain/roles/RoleSteps.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/token/SMToken.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {

namespace {

const UserGroupManagerImpl& groupManager()
{
    return *UserGroupManagerSingleton::instance();
}

// A set that cannot be found and a set whose name lacks the managed-object part both give nothing,
// so the application part of a role never yields its name here.
std::optional<std::string> roleOfSet(std::int32_t setID)
{
    const ReadGuard guard(ConfigMutex);
    SMOperationSetBasicInfo set;
    return DevOprSetManagerSingleton::instance()->getOprSetByID(setID, set) == STATUS_OK ? roleOf(set.Name)
                                                                                         : std::nullopt;
}

/// Throws CORBA::UNKNOWN when the group's grants cannot be read.
AccessRightSeq getGroupAccessRightByID(const SecurityToken& token, std::int32_t groupID)
{
    const std::map<std::int32_t, S_DeviceSet> subnetSets = readSubnetSets();
    DevOprAccStruct_var grants;
    guarded<NoSystemExceptions>("SMTovinManagerImpl::getGroupAccessRightByID",
                                [&] { groupManager().getDevOprAccByGroup(token, groupID, grants.out()); });

    AccessRightSeq rights;
    for (const MOOprDevRelation& pair : grants->DevMOOprRelation) {
        // Grants on device sets that mirror no subnet are left out, since only subnets count as
        // areas.
        if (const auto area = subnetSets.find(pair.deviceSetID); area != subnetSets.end()) {
            // A set that belongs to no role gives an empty string here, whereas
            // getObjAreaAccessRight drops such a set.
            const auto roles = toSequence<stringSeq>(pair.operationSetIDs,
                                                     [](std::int32_t setID) { return roleOfSet(setID).value_or(""); });
            // The area id is the device set's id in decimal: set 57 becomes "57", which
            // getDevOprAccess turns back into 57.
            append(rights, AccessRight{std::to_wstring(area->first).c_str(), area->second.Name.c_str(), roles});
        }
    }
    return rights;
}

/// The set grants behind the rights; nothing when one of the roles lacks a part.
std::optional<DevOprAccStruct> getDevOprAccess(const AccessRightSeq& rights)
{
    DevOprAccStruct grants{};
    for (const AccessRight& right : rights) {
        MOOprDevRelation pair{toInt(narrow(right.areaID.in()))};
        for (const std::string& role : toVector(right.roles)) {
            const RoleSets sets = findRoleSets(role);
            // One incomplete role rejects the whole list, so a caller never gets grants for just
            // some of the rights.
            if (!sets.isComplete()) {
                SM_TRACE(Failure, "SMTovinManagerImpl::getDevOprAccess>>unknown role: %s", role);
                return std::nullopt;
            }
            // Only the managed-object part is tied to the area; the application part goes into a
            // list for the whole group. A role with application set 11 and managed-object set 12
            // on area 57 gives the pair 57 with [12], and 11 in AppOprSet. The same role on a
            // second area adds 11 again, as nothing here removes duplicates.
            append(pair.operationSetIDs, sets.managedObjects);
            append(grants.AppOprSet, sets.application);
        }
        // This runs once per right, outside the loop over roles, so an area listed without roles
        // still becomes visible.
        append(grants.VisibleDevSet, pair.deviceSetID);
        append(grants.DevMOOprRelation, pair);
    }
    return grants;
}

// Replaces the group's rights on areas: what is present is read back, both lists are resolved to
// set ids, then the old grants are removed and the new ones added. The id must belong to an
// existing group, which setGroupAccessRight looks up beforehand.
SMTovinManagerImpl::Result setGroupAccessRightByID(const SecurityToken& token, std::int32_t groupID,
                                                   const AccessRightSeq& rights)
{
    SMAuditObject audit(token, L"grantAccess", Nerbaudit::Minor);
    audit.addInfo().setMainDes(labelled(LogResult::User, widen(TokenFields(token).userName)));
    // This check stands outside `audited`. Its SM_INVALID_TOKEN travels up to `answering` in
    // setGroupAccessRight, which lists no exceptions and therefore returns kFailure.
    checkSessionToken(token);
    return audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_GROUP, SM_DB_ERROR,
                   SM_UNKNOWN_SECURITY_OBJECT>(audit, "SMTovinManagerImpl::setGroupAccessRightByID", [&] {
        const AccessRightSeq present = getGroupAccessRightByID(token, groupID);
        const auto added = getDevOprAccess(rights);
        const auto removed = getDevOprAccess(present);
        // Both lists are resolved before the first change, so an unknown role on either side
        // leaves the stored grants as they were.
        if (!added || !removed) {
            return SMTovinManagerImpl::kFailure;
        }
        if (present.length() != 0) {
            // Removal has to come first: a grant that is in both lists would otherwise be added
            // and then taken away again.
            UserGroupManagerImpl::modifyGroupAccess(token, groupID, {}, *removed, false, audit);
        }
        UserGroupManagerImpl::modifyGroupAccess(token, groupID, {}, *added, true, audit);
        return SMTovinManagerImpl::kSuccess;
    });
}

/// The roles that the group holds on the area.
stringSeq getObjAreaAccessRight(std::int32_t groupID, std::int32_t areaID)
{
    // Reads the grants by group id alone, without a token, so the caller must have checked the
    // right to see them. The area is compared as a device set id.
    DevOprAccStruct grants{};
    DevOprSetManagerSingleton::instance()->getDevOprAccByGroup(groupID, grants);
    stringSeq roles;
    for (const MOOprDevRelation& pair : grants.DevMOOprRelation) {
        if (pair.deviceSetID != areaID) {
            continue;
        }
        for (const std::int32_t setID : pair.operationSetIDs) {
            if (const auto role = roleOfSet(setID)) {
                append(roles, *role);
            }
        }
    }
    return roles;
}

} // namespace

SMTovinManagerImpl::Result SMTovinManagerImpl::createGroup(const SecurityToken& token, const UserGroupName& group) const
{
    return answering<Gives<SM_INVALID_NAME, kInvalidArgument>, Gives<SM_EXIST_GROUP, kConflict>>("createGroup", [&] {
        UserGroupInfo info{group, kUnlimitedSessions};
        // Overrides whatever type the caller put in the group, so only normal groups are created
        // through this method.
        info.group.type = NORMAL_GROUP;
        groupManager().createUserGroup(token, info);
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::deleteGroup(const SecurityToken& token, const char* name) const
{
    if (isMissing(name)) {
        return kInvalidArgument;
    }
    // Exceptions that are not listed here, a database error for example, end as kFailure.
    return answering<Gives<SM_UNKNOWN_GROUP, kNotFound>, Gives<SM_NOT_IDLE_GROUP, kConflict>,
                     Gives<SM_EXCEED_RIGHT, kNotAllowed>>("deleteGroup", [&] {
        groupManager().deleteUserGroup(token, getUserGroupStruct(widen(name)));
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::setGroup(const SecurityToken& token, const char* oldName,
                                                        const UserGroupName& group) const
{
    UserGroupName_var old;
    // getGroup also covers a missing name and an unknown group; its kInvalidArgument, kNotFound or
    // kFailure is passed on unchanged.
    if (const Result result = getGroup(token, oldName, old.out()); result != kSuccess) {
        return result;
    }
    // Collects only what differs from the stored group. A new name with the same description gives
    // just kName, so an unchanged name is not submitted as a rename.
    longSeq fields;
    if (std::wstring_view(group.name.in()) != old->name.in()) {
        append(fields, UserGroupManagerImpl::kName);
    }
    if (std::wstring_view(group.description.in()) != old->description.in()) {
        append(fields, UserGroupManagerImpl::kDescription);
    }
    // Without a difference the call succeeds and nothing is written.
    if (fields.length() == 0) {
        return kSuccess;
    }
    return answering<Gives<SM_EXCEED_RIGHT, kNotAllowed>, Gives<SM_EXIST_GROUP, kConflict>,
                     Gives<SM_INVALID_NAME, kInvalidArgument>>("setGroup", [&] {
        UserGroupInfo info{group, kUnlimitedSessions};
        // The id comes from the stored group found by the old name; an id that the caller put in
        // the new data is ignored.
        info.group.id = old->id;
        groupManager().setUserGroupInfo(token, info, fields);
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getGroup(const SecurityToken& token, const char* name,
                                                        UserGroupName_out group) const
{
    // Allocated before any check, because a CORBA out argument of this kind must not come back
    // null. On failure the caller receives an empty group.
    UserGroupName& answer = allocate(group);
    return isMissing(name) ? kInvalidArgument : answering<Gives<SM_UNKNOWN_GROUP, kNotFound>>("getGroup", [&] {
        // Received in a separate variable, so the answer is touched only once the lookup has
        // succeeded.
        UserGroupName_var found;
        groupManager().getUserGroup(token, widen(name).c_str(), found.out());
        answer = found.in();
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getAllGroupInfos(const SecurityToken& token,
                                                                UserGroupNameSeq_out groups) const
{
    UserGroupNameSeq& ordinary = allocate(groups);
    return answering("getAllGroupInfos", [&] {
        UserGroupNameSeq_var all;
        groupManager().loadAllUserGroups(token, all.out());
        for (const UserGroupName& group : all.in()) {
            // Only normal groups are listed. getAreaGroupAccessRight is wider: it leaves out just
            // the private ones.
            if (group.type == NORMAL_GROUP) {
                append(ordinary, group);
            }
        }
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getGroupAccessRight(const SecurityToken& token, const char* name,
                                                                   AccessRightSeq_out rights) const
{
    AccessRightSeq& found = allocate(rights);
    return isMissing(name) ? kInvalidArgument : answering("getGroupAccessRight", [&] {
        // The id comes from the cache, while setGroupAccessRight asks the database for it.
        const std::int32_t groupID = SMRelCacheMgr::instance()->getIDByName(SMClass::kUserGroup, widen(name));
        if (!isValidID(groupID)) {
            return kNotFound;
        }
        // Assigned as a whole after the reading, so a failure on the way leaves the answer empty.
        found = getGroupAccessRightByID(token, groupID);
        return kSuccess;
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::setGroupAccessRight(const SecurityToken& token, const char* name,
                                                                   const AccessRightSeq& rights) const
{
    return isMissing(name) ? kInvalidArgument : answering("setGroupAccessRight", [&] {
        std::vector<SMUserGroupInfo> groups;
        if (SMDBEngine::GetGroupInfo(widen(name), groups) != STATUS_OK) {
            // `answering` has no exceptions listed here, so a failed query gives kFailure, while a
            // query that finds no group gives kNotFound.
            throw SM_DB_ERROR("");
        }
        return groups.empty() ? kNotFound : setGroupAccessRightByID(token, groups.front().groupID, rights);
    });
}

SMTovinManagerImpl::Result SMTovinManagerImpl::getAreaGroupAccessRight(const SecurityToken& token, const char* area,
                                                                       AreaAccessRightSeq_out rights) const
{
    AreaAccessRightSeq& found = allocate(rights);
    return answering("getAreaGroupAccessRight", [&] {
        // The right is checked before the argument: a caller who may not manage security gets
        // kFailure even when the area is missing.
        checkSecurityManager(token);
        if (isMissing(area)) {
            return kInvalidArgument;
        }
        const std::int32_t areaID = toInt(area);
        const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
        const ReadGuard guard(ConfigMutex);
        DevOprSetManager::IDList groupIDs;
        // These are the groups that can see the area, which is only a first selection: an area may
        // be visible to a group that holds no role on it.
        DevOprSetManagerSingleton::instance()->getGroupIDByVisableDevSetID(areaID, groupIDs);
        for (const std::int32_t groupID : groupIDs) {
            const std::wstring name = cache.getNameByID(SMClass::kUserGroup, groupID);
            const stringSeq roles = getObjAreaAccessRight(groupID, areaID);
            // Drops private groups and those that merely see the area. A group whose sets there
            // all belong to no role also has an empty list and is dropped.
            if (cache.getGroupType(name) != PRIVATE_GROUP && roles.length() != 0) {
                append(found, AreaAccessRight{groupID, name.c_str(), roles});
            }
        }
        return kSuccess;
    });
}

} // namespace Nerbsm
