#include "user/groups/GroupSteps.h"

#include "db/core/IDGenerator.h"
#include "framework/SMManagerBase.h"
#include "framework/audit/AuditText.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Session.h"

namespace Nerbsm::Groups {

SettledGroup settleGroup(const UserGroupName& group)
{
    if (isValidID(group.id)) {
        return {group.id, SMManagerBase::getSMObjectName(SMClass::kUserGroup, group.id)};
    }
    const std::wstring name = group.name.in();
    const std::int32_t id = relations().getIDByName(SMClass::kUserGroup, name);
    if (!isValidID(id)) {
        throw SM_UNKNOWN_GROUP(toSequence<UserGroupNameSeq>({group}));
    }
    return {id, name};
}

void requireStored(bool stored, const char* operation)
{
    if (!stored) {
        SM_TRACE(Failure, "UserGroupManagerImpl::%s>>database error", operation);
        throw SM_MIT_ERROR();
    }
}

bool isAdministrative(const std::wstring& groupName)
{
    return groupName == SMGlobalInfo::getSuperGroup() || groupName == SMGlobalInfo::getSMAdminGroupName();
}

bool isInnerGroup(const std::wstring& groupName)
{
    return isAdministrative(groupName) || relations().isDefaultGroup(groupName);
}

bool isSSAGroup(std::int32_t groupID)
{
    return relations().getGroupType(std::vector{groupID}) == SSA_GROUP;
}

std::vector<std::int32_t> ssaGroupsOfCaller(const SecurityToken& token)
{
    return relations().GetMyMngSSAGroups(SMManagerBase::getSessionByToken(token).getUserName());
}

std::int32_t sessionIDOf(const SecurityToken& token)
{
    return SMToken::getIDByToken(tokenText(token));
}

UserGroupName groupWithID(std::int32_t id)
{
    return {L"", id, NORMAL_GROUP, L""};
}

UserGroupName toIDL(const SMUserGroupInfo& group)
{
    return {group.groupName.c_str(), group.groupID, group.groupType, group.description.c_str()};
}

UserNameSeq membersOf(const std::vector<std::int32_t>& groupIDs)
{
    return toSequence<UserNameSeq>(relations().getUsersByuserGroupIDs(groupIDs), [](const auto& member) {
        return UserName{member.first, member.second.c_str()};
    });
}

void advanceTimeStamps(const UserNameSeq& users)
{
    for (const UserName& user : users) {
        relations().setUserTimeStamp(user.id);
    }
}

std::wstring nextEventNumber()
{
    return std::to_wstring(IDGeneratorSingleton::instance()->getEventID()) + L',';
}

std::wstring describeNewGroup(const std::wstring& name, const std::wstring& description, std::int32_t maxSession)
{
    return logItem(LogResult::GroupName, name) + logItem(LogResult::GroupDescription, description) +
           labelled(LogResult::GroupMaxSessions, yesOrNo(maxSession != kUnlimitedSessions));
}

std::wstring describeRightsChange(const std::wstring& groupName, bool add, std::size_t items)
{
    const std::wstring owner = relations().getUserByPrivateUserGroup(groupName);
    return (owner.empty() ? logItem(LogResult::GroupName, groupName) : logItem(LogResult::User, owner)) +
           labelled(itemsLabel(add), std::to_wstring(items));
}

} // namespace Nerbsm::Groups
