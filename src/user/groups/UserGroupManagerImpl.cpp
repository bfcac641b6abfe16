// Creating user groups and changing their data.

#include "user/groups/UserGroupManagerImpl.h"

#include "access/AccessCache.h"
#include "db/core/IDGenerator.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "session/SessionCenter.h"
#include "user/groups/GroupSteps.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using BadParam = As<BAD_PARAM, LogResult::InvalidSecurityPolicy>;

constexpr std::int32_t kLargestSessionLimit = 100;
/// The kind of SM_EXCEED_MAX_NUMBER.
constexpr CORBA::Short kTooManySessions = 0;

void checkGroupName(const std::wstring& name)
{
    if (!isValidName(name, SpecialCharType::UserGroup)) {
        throw SM_INVALID_NAME("");
    }
}

void checkNameIsFree(const std::wstring& name)
{
    if (relations().doesObjectExist(name, SMClass::kUserGroup)) {
        throw SM_EXIST_GROUP();
    }
}

void checkSessionLimit(std::int32_t limit)
{
    if (limit < kUnlimitedSessions || limit > kLargestSessionLimit) {
        throw BAD_PARAM();
    }
}

std::wstring storedDescription(const UserGroupName& group)
{
    return std::wstring(group.description.in()).substr(0, kMaxDescriptionLength);
}

/// An SSA operator's groups manage the group that he creates, and a new SSA group manages the set of its domain.
std::vector<DBContentOfAccess> initialGrants(std::int32_t groupID, const std::vector<std::int32_t>& creatorGroups)
{
    std::vector<DBContentOfAccess> grants;
    if (!creatorGroups.empty()) {
        SMManagerBase::getEffectMOAcc({groupID}, MO_USER_GROUP, creatorGroups, grants);
        return grants;
    }
    S_DeviceSet domain;
    requireStored(DevOprSetManagerSingleton::instance()->getAllDomainDevSet(domain) == STATUS_OK, "do_createUserGroup");
    SMManagerBase::getEffectMOAcc({domain.ID}, MO_DEVICE_SET, {groupID}, grants);
    return grants;
}

/// Gives the record its id.
void storeNewGroup(SMUserGroupInfo& group, const std::vector<std::int32_t>& creatorGroups)
{
    if (creatorGroups.empty() && group.groupType == NORMAL_GROUP) {
        requireStored(SMDBEngine::CreateGroup(group) == STATUS_OK, "do_createUserGroup");
        return;
    }
    group.groupID = IDGeneratorSingleton::instance()->get();
    const std::vector<DBContentOfAccess> grants = initialGrants(group.groupID, creatorGroups);
    requireStored(isValidID(group.groupID) && SMDBEngine::SSACreateGroup(group, grants) == STATUS_OK,
                  "do_createUserGroup");
    AccessCacheSingleton::instance()->insertAccess(grants);
}

/// The stored record of a group while its fields are replaced one by one, with the audit text of the changes.
class GroupEdit {
public:
    explicit GroupEdit(const std::wstring& name) : m_oldName(name), m_text(logItem(LogResult::GroupName, name))
    {
        std::vector<SMUserGroupInfo> rows;
        requireStored(SMDBEngine::GetGroupInfo(name, rows) == STATUS_OK, "do_setUserGroupInfo");
        if (rows.empty()) {
            throw SM_UNKNOWN_GROUP();
        }
        m_group = rows.front();
    }

    const SMUserGroupInfo& group() const { return m_group; }
    const std::wstring& text() const { return m_text; }

    void rename(const std::wstring& name)
    {
        checkNameIsFree(name);
        if (isInnerGroup(m_oldName)) {
            throw SM_EXCEED_RIGHT();
        }
        checkGroupName(name);
        m_group.groupName = name;
        m_text = logItem(LogResult::OldUserGroupName, m_oldName) + logItem(LogResult::NewUserGroupName, name);
    }

    void describe(const std::wstring& description)
    {
        if (description != m_group.description) {
            m_text += logItem(LogResult::OldGroupDescription, m_group.description) +
                      logItem(LogResult::NewGroupDescription, description);
        }
        m_group.description = description;
    }

    void limitSessions(std::int32_t limit)
    {
        checkSessionLimit(limit);
        if (limit != kUnlimitedSessions &&
            limit < SessionCenterSingleton::instance()->getGroupSessionNum()[m_oldName]) {
            throw SM_EXCEED_MAX_NUMBER(kTooManySessions);
        }
        if (limit != m_group.maxSession) {
            set_groupMaxSessionLog(limit, m_group.maxSession);
        }
        m_group.maxSession = limit;
    }

private:
    void set_groupMaxSessionLog(std::int32_t newLimit, std::int32_t oldLimit)
    {
        const auto shown = [](std::int32_t limit) {
            return limit == kUnlimitedSessions ? textOf(LogResult::Unlimited) : std::to_wstring(limit);
        };
        m_text += logItem(LogResult::GroupMaxSessions, yesOrNo(newLimit != kUnlimitedSessions)) +
                  logItem(LogResult::NewGroupMaxSessions, shown(newLimit)) +
                  logItem(LogResult::OldGroupMaxSessions, shown(oldLimit));
    }

    const std::wstring m_oldName;
    SMUserGroupInfo m_group;
    std::wstring m_text;
};

} // namespace

std::int32_t UserGroupManagerImpl::createUserGroup(const SecurityToken& token, const UserGroupInfo& info) const
{
    SMAuditObject audit(token, L"createUserGroup", Nerbaudit::Minor);
    UserGroupInfo wanted = info;
    wanted.group.name = trimWString(info.group.name.in()).c_str();
    return audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_EXIST_GROUP, SM_INVALID_NAME,
                   BadParam>(audit, "UserGroupManagerImpl::createUserGroup",
                             [&] { return do_createUserGroup(token, wanted, audit); });
}

std::int32_t UserGroupManagerImpl::do_createUserGroup(const SecurityToken& token, const UserGroupInfo& info,
                                                      SMAuditObject& audit)
{
    SMUserGroupInfo group{.groupName = info.group.name.in(),
                          .description = storedDescription(info.group),
                          .maxSession = info.maxSession,
                          .groupType = info.group.type};
    audit.addInfo().setMainDes(describeNewGroup(group.groupName, info.group.description.in(), group.maxSession));
    checkGroupName(group.groupName);
    checkSMToken(token);
    checkSMAccess(token, L"createUserGroup");
    const std::int32_t sessionID = requireSessionID(token);

    const WriteGuard guard(ConfigMutex);
    checkNameIsFree(group.groupName);
    checkSessionLimit(group.maxSession);
    if (group.groupType != NORMAL_GROUP && group.groupType != SSA_GROUP) {
        throw BAD_PARAM();
    }
    const std::vector<std::int32_t> creatorGroups = ssaGroupsOfCaller(token);
    if (!creatorGroups.empty() && group.groupType != NORMAL_GROUP) {
        throw SM_EXCEED_RIGHT();
    }

    storeNewGroup(group, creatorGroups);
    relations().addGroup(group);
    events().sendEventBase(SMEvent::kUserGroupCreated, L"", L"", L"create new group ",
                           toAny(toSequence<UserGroupNameSeq>(creatorGroups, groupWithID)), toAny(info.group),
                           sessionID);
    audit.setResult(AuditResult::Success);
    return group.groupID;
}

void UserGroupManagerImpl::setUserGroupInfo(const SecurityToken& token, const UserGroupInfo& info,
                                            const longSeq& fields) const
{
    SMAuditObject audit(token, L"modifyUserGroupDetails", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_GROUP, BadParam,
            SM_REJECT_OPERATE, As<SM_EXCEED_MAX_NUMBER, LogResult::TooManyGroupSessions>, SM_EXIST_GROUP,
            SM_INVALID_NAME>(audit, "UserGroupManagerImpl::setUserGroupInfo",
                             [&] { do_setUserGroupInfo(token, info, fields, audit); });
}

void UserGroupManagerImpl::do_setUserGroupInfo(const SecurityToken& token, const UserGroupInfo& info,
                                               const longSeq& fields, SMAuditObject& audit)
{
    const ChangeLocks locks;
    const auto [groupID, oldName] = settleGroup(info.group);
    audit.addInfo().setMainDes(labelled(LogResult::GroupName, oldName));
    checkSMToken(token);
    checkSMAccess(token, L"modifyUserGroupDetails");
    checkSMManageAccess(token, MO_USER_GROUP, groupID);
    const std::int32_t sessionID = requireSessionID(token);

    GroupEdit edit(oldName);
    for (const CORBA::Long field : fields) {
        switch (field) {
        case kName: edit.rename(info.group.name.in()); break;
        case kDescription: edit.describe(storedDescription(info.group)); break;
        case kMaxSession: edit.limitSessions(info.maxSession); break;
        }
    }
    audit.addInfo().setMainDes(edit.text());

    const SMUserGroupInfo& group = edit.group();
    requireStored(SMDBEngine::SetGroupInfo(group) == STATUS_OK, "do_setUserGroupInfo");
    relations().updateGroup(oldName, group);
    if (group.groupName != oldName) {
        for (const std::wstring& member : relations().getAllUsersByUserGroup(group.groupName)) {
            SessionCenterSingleton::instance()->updateSessionGroupInfo(member);
        }
    }
    events().sendProductEvent(SMEvent::kUserGroupChanged, L"setUserGroupInfo", L"", L"group info changed", info.group,
                              sessionID);
    audit.setResult(AuditResult::Success);
}

} // namespace Nerbsm
