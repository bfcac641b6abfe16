// Which groups exist, and who belongs to them.

#include <algorithm>

#include "access/AccessCenter.h"
#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/UnknownObjects.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/Names.h"
#include "runtime/records/Session.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using Names = std::set<std::wstring>;

Names setOf(const std::vector<std::wstring>& names)
{
    // As a set the names are sorted and free of duplicates, and the filters below can look them up
    // directly.
    return {names.begin(), names.end()};
}

Names allGroupNames()
{
    return setOf(relations().getChildrenByClass(SMClass::kUserGroup));
}

/// All groups when there are no candidates. An unknown name is dropped; an unknown id throws SM_UNKNOWN_GROUP.
Names existingAmong(const UserGroupNameSeq& candidates)
{
    // Starts from the groups that exist and strikes out those not wanted, so unknown names and
    // duplicates vanish by themselves. With groups a, b, c and candidates c, x, c the result is c
    // alone.
    Names groups = allGroupNames();
    if (candidates.length() != 0) {
        const Names wanted = setOf(toVector(candidates, [](const UserGroupName& group) {
            // A valid id wins over the name in the same candidate.
            return isValidID(group.id) ? relations().getUserGroupName(group) : getUserGroupName(group);
        }));
        std::erase_if(groups, [&](const std::wstring& name) { return !wanted.contains(name); });
    }
    return groups;
}

bool hasAnyMember(const std::wstring& group, const std::vector<std::wstring>& users)
{
    // One matching user is enough. An empty list gives false, so the caller must test for it first
    // if it is to mean no condition.
    return std::ranges::any_of(users,
                               [&](const std::wstring& user) { return relations().isUserUnderGroup(user, group); });
}

bool holdsAll(const std::wstring& group, const std::vector<GrantAccess>& requests)
{
    // The group stands alone in the list, so the answer rests on its accesses and not on those of
    // any other group.
    AccessParam param(GroupIDList({SMManagerBase::getSMObjectID(SMClass::kUserGroup, group)}), requests);
    bool granted = false;
    // The status tells whether the check could be made, and the flag tells its answer. A failed
    // check must throw, or it would look like a group without the accesses.
    if (AccessCenterSingleton::instance()->Combinedcheck(param, granted) != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "UserGroupManagerImpl::do_getUserGroupsBy>>the accesses of %ls cannot be checked", group);
        throw SM_DB_ERROR("");
    }
    return granted;
}

/// Who administers groups sees them all; anybody else sees his own.
Names groupsVisibleTo(const SecurityToken& token)
{
    const auto may = [&](std::wstring_view operation) { return SMManagerBase::returnSMAccess(token, operation); };
    // Either of the two operations is enough.
    if (may(L"createUserGroup") || may(L"grantAccess")) {
        return allGroupNames();
    }
    const std::wstring user = SMManagerBase::getSessionByToken(token).getUserName();
    Names groups = setOf(relations().getAllUserGroupsByUser(user));
    // Private groups are added only for somebody who may neither create nor register users.
    // Holding one of these two accesses is enough to leave them out.
    if (!may(L"createUser") && !may(L"registerUsers")) {
        groups.merge(setOf(relations().getRelations(SMRelationType::UserToPrivateGroup, user)));
    }
    return groups;
}

void groupQuery(const char* operation, const auto& work)
{
    guarded<SM_UNKNOWN_GROUP, SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_MIT_ERROR, SM_DB_ERROR>(operation,
                                                                                                            work);
}

} // namespace

UserGroupNameSeq* UserGroupManagerImpl::getUserGroupsBy(const SecurityToken& token, const CommonNameSeq& users,
                                                        const AccessInfoSeq& accesses,
                                                        const UserGroupNameSeq& candidates) const
{
    return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_GROUP, SM_UNKNOWN_USER,
                   SM_DB_ERROR>("UserGroupManagerImpl::getUserGroupsBy", [&] {
        // The heap copy is made after the query has succeeded, and the caller owns it, as CORBA
        // requires for a returned sequence.
        return new UserGroupNameSeq(do_getUserGroupsBy(token, users, accesses, candidates));
    });
}

UserGroupNameSeq UserGroupManagerImpl::do_getUserGroupsBy(const SecurityToken& token, const CommonNameSeq& users,
                                                          const AccessInfoSeq& accesses,
                                                          const UserGroupNameSeq& candidates)
{
    checkSMToken(token);
    checkSMAccess(token, L"getUsersBy");

    // Taken after the token and access checks and held to the end, so all groups are judged under
    // the same locks.
    const QueryLocks locks;
    const std::vector<std::wstring> members = toVector(users, [](const wchar_t* name) {
        // The request carries names only, so the id field is filled with 0.
        return getUserName(UserName{0, name}, true);
    });
    const std::vector<GrantAccess> requests = toVector(accesses, AccessInfoToGrantAccess);
    UserGroupNameSeq found;
    for (const std::wstring& group : existingAmong(candidates)) {
        // Users are joined by or, accesses by and, and an empty list sets no condition. For users
        // u1, u2 and accesses r1, r2, a group with u1 and both accesses is found, while one with
        // both users but only r1 is not. The access check is not made for a group that fails on
        // its members.
        if ((members.empty() || hasAnyMember(group, members)) && (requests.empty() || holdsAll(group, requests))) {
            append(found, getUserGroupStruct(group));
        }
    }
    return found;
}

void UserGroupManagerImpl::loadAllUserGroups(const SecurityToken& token, UserGroupNameSeq_out groups) const
{
    groupQuery("UserGroupManagerImpl::loadAllUserGroups", [&] {
        UserGroupNameSeq& answer = allocate(groups);
        answer = do_loadAllUserGroups(token);
    });
}

UserGroupNameSeq UserGroupManagerImpl::do_loadAllUserGroups(const SecurityToken& token)
{
    checkSMToken(token);

    const ReadGuard guard(ConfigMutex);
    // Worked out under the same lock as the rows, so that both describe the same groups.
    const Names visible = groupsVisibleTo(token);
    std::vector<SMUserGroupInfo> rows;
    if (SMDBEngine::GetGroupInfo(L"", rows) != STATUS_OK) {
        SM_TRACE(Failure, "UserGroupManagerImpl::do_loadAllUserGroups>>GetGroupInfo fail");
        throw SM_MIT_ERROR();
    }
    // The first of two filters. This one goes by name and asks what the caller may see; the next
    // goes by id and asks what he may manage.
    std::erase_if(rows, [&](const SMUserGroupInfo& row) { return !visible.contains(row.groupName); });

    std::vector<std::int32_t> managed = toVector(rows, &SMUserGroupInfo::groupID);
    // Shortens the list of ids in place; the rows are then cut down to match.
    filterSMManageAccess(token, MO_USER_GROUP, managed);
    // The binary search below needs sorted ids. If 5, 2 and 9 are read and 9 is filtered out, the
    // list becomes 2, 5 and the row with 9 is erased. The remaining rows keep the order in which
    // the database gave them.
    std::ranges::sort(managed);
    std::erase_if(rows, [&](const SMUserGroupInfo& row) { return !std::ranges::binary_search(managed, row.groupID); });
    return toSequence<UserGroupNameSeq>(rows, toIDL);
}

void UserGroupManagerImpl::getUserGroup(const SecurityToken& token, const wchar_t* name, UserGroupName_out group) const
{
    // A null name is turned into an empty one, because a std::wstring must not be built from a
    // null pointer.
    groupQuery("UserGroupManagerImpl::getUserGroup",
               [&] { group = new UserGroupName(do_getUserGroup(token, name ? name : L"")); });
}

UserGroupName UserGroupManagerImpl::do_getUserGroup(const SecurityToken& token, const std::wstring& name)
{
    checkSMToken(token);
    checkSMAccess(token, L"createUserGroup");

    const ReadGuard guard(ConfigMutex);
    const std::optional<SMUserGroupInfo> group = relations().getGroup(name);
    // Comes before the test for existence, with 0 for a missing group, so the access is checked
    // before the caller is told that the group is unknown.
    checkSMManageAccess(token, MO_USER_GROUP, group ? group->groupID : 0);
    if (!group) {
        // The dereference below relies on this call not returning.
        throwUnknownGroup(0, name);
    }
    return toIDL(*group);
}

UserGroupNameSeq* UserGroupManagerImpl::getAllUserGroups() const
{
    return guarded<SM_MIT_ERROR>("UserGroupManagerImpl::getAllUserGroups",
                                 [] { return new UserGroupNameSeq(do_getAllUserGroups()); });
}

UserGroupNameSeq UserGroupManagerImpl::do_getAllUserGroups()
{
    // Takes the lock itself. Code that calls this from inside the class, as the remote
    // synchronisation does, must have released its write lock first.
    const ReadGuard guard(ConfigMutex);
    const Names privateGroups = setOf(relations().getAllPrivateGroups());
    UserGroupNameSeq groups;
    for (const auto& [id, group] : relations().getAllGroupsMap()) {
        // The map holds private groups too, so they are sorted out by name here.
        if (!privateGroups.contains(group.groupName)) {
            append(groups, EUserGroup::getUserGroupStruct(group.groupName, id, group.description));
        }
    }
    return groups;
}

UserNameSeqSeq* UserGroupManagerImpl::getAllUserOfGroup(const UserGroupNameSeq& groups) const
{
    return guarded<SM_UNKNOWN_GROUP>("UserGroupManagerImpl::getAllUserOfGroup",
                                     [&] { return new UserNameSeqSeq(do_getAllUserOfGroup(groups)); });
}

UserNameSeqSeq UserGroupManagerImpl::do_getAllUserOfGroup(const UserGroupNameSeq& groups)
{
    const ReadGuard guard(ConfigMutex);
    // The answer has one entry for each requested group, in the same order. A private group
    // therefore gets an empty list instead of being left out, which would shift the entries after
    // it.
    return toSequence<UserNameSeqSeq>(groups, [](const UserGroupName& requested) {
        // The owner of a private group is not its member.
        const std::int32_t id = settleGroup(requested).id;
        return relations().isPrivateGroup(id) ? UserNameSeq() : membersOf({id});
    });
}

} // namespace Nerbsm
