#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/ListAudit.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {
namespace {

/// Groups to join or to leave, each once.
using Groups = std::map<std::int32_t, std::wstring>;

std::vector<std::int32_t> idsOf(const Groups& groups)
{
    return toVector(groups, [](const auto& group) { return group.first; });
}

/// Throws SM_UNKNOWN_GROUP for an unknown id, but takes a name on trust.
std::vector<std::wstring> namesOf(const UserGroupNameSeq& groups)
{
    return toVector(groups, [](const UserGroupName& group) {
        return isValidID(group.id) ? SMManagerBase::getSMObjectName(SMClass::kUserGroup, group.id)
                                   : getUserGroupName(group);
    });
}

/// One user's change of groups. It lives under `ConfigMutex`, held for writing.
class MembershipChange {
public:
    MembershipChange(const SecurityToken& token, const SettledUser& user) : m_token(token), m_user(user) {}

    /// The user's groups once the whole request has been carried out.
    std::vector<std::wstring> outcome(const std::vector<std::wstring>& added,
                                      const std::vector<std::wstring>& removed) const
    {
        auto groups = m_cache.getAllUserGroupsByUser(m_user.name);
        groups.insert(groups.end(), added.begin(), added.end());
        std::erase_if(groups, [&](const std::wstring& name) { return std::ranges::count(removed, name) > 0; });
        return groups;
    }

    void assignUserToGroups(const std::vector<std::wstring>& names, const std::vector<std::wstring>& outcome) const
    {
        const Groups groups = groupsToJoin(names);
        const auto ids = idsOf(groups);
        SMManagerBase::checkSMManageAccess(m_token, MO_USER_GROUP, ids);
        if (m_cache.isSSAConflict(outcome)) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_allocateGroups>> SA and SSA conflict");
            throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kManagerAndSSA);
        }
        const auto rows = toVector(ids, [&](std::int32_t groupID) { return SMRelationMap{groupID, m_user.id}; });
        if (SMDBEngine::CreateUserGroupRel(rows) != STATUS_OK) {
            SM_TRACE(
                Failure,
                "UserManagerImpl::do_allocateGroups>>  Create User and UserGroup Relation Error in Database, throw "
                "SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
        m_cache.addRelations(relationsTo(groups));
        refreshRights();
        SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>> Number of userGroups assigned:%d", names.size());

        if (givesAuthority(ids) && SessionCenter::sendAllocateSuperOrSMMgrUserAlarm({m_user.name}) != 0) {
            SM_TRACE(Failure, "UserManagerImpl::allocate user to super group>>>send alarm Fail ");
        }
    }

    void deleteUserFromGroups(const std::vector<std::wstring>& names) const
    {
        const Groups groups = groupsToLeave(names);
        SMManagerBase::checkSMManageAccess(m_token, MO_USER_GROUP, idsOf(groups));
        if (SMDBEngine::DelGroupFromUser(m_user.id, idsOf(groups)) != STATUS_OK) {
            SM_TRACE(
                Failure,
                "UserManagerImpl::do_allocateGroups>>  Delete User and UserGroup Relation Error in Database, throw "
                "SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
        m_cache.removeRelations(relationsTo(groups));
        refreshRights();
        SM_TRACE(Progress, "UserManagerImpl::do_allocateUsers>>  Number of users deassigned:%d", names.size());
    }

private:
    Groups groupsToJoin(const std::vector<std::wstring>& names) const
    {
        Groups groups;
        for (const std::wstring& name : names) {
            const std::int32_t id = SMManagerBase::getSMObjectID(SMClass::kUserGroup, name);
            if (m_cache.isPrivateGroup(id)) {
                SM_TRACE(Failure,
                         "UserManagerImpl::do_allocateGroups>>can not allocate private group, throw SM_UNKNOWN_GROUP");
                throw SM_UNKNOWN_GROUP(toSequence<UserGroupNameSeq>({getUserGroupStruct(name)}));
            }
            checkRestriction(id);
            if (m_cache.isUserUnderGroup(m_user.name, name)) {
                SM_TRACE(
                    Warning,
                    "UserManagerImpl::do_allocateGroups>>  Relation exist>>user:%ls, UserGroup:%ls, not need assign",
                    m_user.name, name);
            } else if (groups.emplace(id, name).second) {
                SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>  ADD Relation>>user:%ls, UserGroup:%ls",
                         m_user.name, name);
            }
        }
        return groups;
    }

    Groups groupsToLeave(const std::vector<std::wstring>& names) const
    {
        Groups groups;
        for (const std::wstring& name : names) {
            const std::int32_t id = m_cache.getIDByName(SMClass::kUserGroup, name);
            if (!isValidID(id)) {
                SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>Unknown group name: %ls in deassign, continue",
                         name);
                continue;
            }
            checkRestriction(id);
            if (m_cache.isPrivateGroup(id)) {
                SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>Private group name: %ls in deassign, continue",
                         name);
            } else if (!m_cache.isUserUnderGroup(m_user.name, name)) {
                SM_TRACE(Warning,
                         "UserManagerImpl::do_allocateGroups>> Relation not exist>>user:%ls, UserGroup:%ls, not need "
                         "deassign",
                         m_user.name, name);
            } else if (groups.emplace(id, name).second) {
                SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>  DEL Relation>>user:%ls, UserGroup:%ls",
                         m_user.name, name);
            }
        }
        return groups;
    }

    void checkRestriction(std::int32_t groupID) const
    {
        if (SMGlobalInfo::SMRightRestrict() && m_cache.isSMAdminGroup(groupID) &&
            !SMManagerBase::isSuperUser(m_token)) {
            throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
        }
    }

    std::vector<SMRelation> relationsTo(const Groups& groups) const
    {
        std::vector<SMRelation> relations;
        for (const auto& [id, name] : groups) {
            relations.push_back({SMRelationType::GroupToUser, name, m_user.name});
            relations.push_back({SMRelationType::UserToGroup, m_user.name, name});
        }
        return relations;
    }

    /// After each half, since the first stays when the second fails.
    void refreshRights() const
    {
        SessionCenterSingleton::instance()->updateSessionGroupInfo(m_user.name);
        m_cache.setUserTimeStamp(m_user.id);
        m_cache.deleteUserCheckSum(m_user.id);
    }

    bool givesAuthority(const std::vector<std::int32_t>& groupIDs) const
    {
        const std::int32_t superGroupID = m_cache.getIDByName(SMClass::kUserGroup, SMGlobalInfo::getSuperGroup());
        return m_cache.getGroupType(groupIDs) != NORMAL_GROUP || std::ranges::count(groupIDs, superGroupID) > 0;
    }

    SMRelCacheMgr& m_cache = *SMRelCacheMgr::instance();
    const SecurityToken& m_token;
    const SettledUser& m_user;
};

void checkGroupsCanChange(const SettledUser& user)
{
    if (UserManagerImpl::isFrozenLocalUser(user.name)) {
        SM_TRACE(Failure, "UserManagerImpl::do_allocateGroups>>Remote authorization do not allocate Groups");
        throw CORBA::UNKNOWN();
    }
    if (user.isSuperUser()) {
        SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>Can't allocate super user's groups");
        throw SM_EXCEED_RIGHT();
    }
}

void checkCaller(const SecurityToken& token, const SettledUser& user)
{
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, L"registerUsers");
    if (SMManagerBase::isMyself(token, user.name)) {
        SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>Can't allocate groups to itself!");
        throw SM_EXCEED_RIGHT();
    }
    checkSMGroupRestriction(token, user.name);
    SMManagerBase::checkSMManageAccess(token, MO_USER, user.id);
}

} // namespace

void UserManagerImpl::allocateGroups(const SecurityToken& token, std::int32_t userID, const UserGroupNameSeq& added,
                                     const UserGroupNameSeq& removed) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_GROUP, SM_UNKNOWN_USER, SM_MIT_ERROR,
            SM_SMGROUPRIGHT_RESTRICT>("UserManagerImpl::allocateGroups",
                                      [&] { do_allocateGroups(token, userID, added, removed); });
}

void UserManagerImpl::do_allocateGroups(const SecurityToken& token, std::int32_t userID, const UserGroupNameSeq& added,
                                        const UserGroupNameSeq& removed)
{
    ListAudit joining(token, L"registerUserGroups", Nerbaudit::Minor, added.length());
    ListAudit leaving(token, L"deregisterUserGroups", Nerbaudit::Major, removed.length());
    const auto describeBoth = [&](const std::wstring& text) {
        joining.describe(text);
        leaving.describe(text);
    };
    describeBoth(labelled(LogResult::User, textOf(LogResult::UnknownUser)));

    const WriteGuard guard(ConfigMutex);
    const SettledUser user{userID, getSMObjectName(SMClass::kUser, userID)};
    const std::wstring heading = logItem(LogResult::User, user.name);
    describeBoth(heading + labelled(LogResult::ProbableCause, textOf(LogResult::GroupsNotChanged)));
    checkGroupsCanChange(user);
    SM_TRACE(Progress, "UserManagerImpl::do_allocateGroups>>Begin to allocate groups for user: %ls", user.name);

    const auto addedNames = namesOf(added);
    const auto removedNames = namesOf(removed);
    joining.describe(heading + labelled(LogResult::JoinedGroups, listed(addedNames)));
    leaving.describe(heading + labelled(LogResult::LeftGroups, listed(removedNames)));
    checkCaller(token, user);
    const std::int32_t sessionID = requireSessionID(token);

    const MembershipChange change(token, user);
    change.assignUserToGroups(addedNames, change.outcome(addedNames, removedNames));
    joining.succeed();
    change.deleteUserFromGroups(removedNames);
    leaving.succeed();

    if (!addedNames.empty() || !removedNames.empty()) {
        SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kUserGroupChanged, L"allocateGroups", L"",
                                                              L"user changed", toSequence<UserNameSeq>({user.toIDL()}),
                                                              sessionID);
    }
}

} // namespace Nerbsm
