// Deleting user groups.

#include <map>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/SubResMgr.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using Deletion = UserGroupManagerImpl::Deletion;

/// Judges the groups of one request, and then deletes those that may go. The caller holds both locks for writing.
class GroupDeletion {
public:
    explicit GroupDeletion(const SecurityToken& token)
        : m_token(token), m_bySSAOperator(!ssaGroupsOfCaller(token).empty())
    {
    }

    Deletion consider(const UserGroupName& requested)
    {
        SettledGroup group;
        try {
            group = settleGroup(requested);
        } catch (const SM_UNKNOWN_GROUP&) {
            return Deletion::kNoSuchGroup;
        }
        m_lastName = group.name;
        const Deletion verdict = judge(group);
        if (verdict == Deletion::kDeleted && m_doomed.emplace(group.id, group.name).second) {
            findManagers(group.id);
            UserGroupName record = requested;
            record.id = group.id;
            append(m_records, record);
        }
        return verdict;
    }

    /// Of the last group that was found; empty when none was.
    const std::wstring& lastName() const { return m_lastName; }

    void execute(std::int32_t sessionID) const
    {
        const std::vector<std::int32_t> ids = toVector(m_doomed, &Names::value_type::first);
        if (SMDBEngine::delGroupAndRelationBulk(ids) != STATUS_OK) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_deleteUserGroupBulk>>delGroupAndRelationBulk fail");
            throw SM_DB_ERROR("");
        }
        const UserNameSeq members = membersOf(ids);
        clearCaches(ids);
        relations().deleteUserListCheckSum(toVector(members, &UserName::id));

        events().sendProductEvent(SMEvent::kUserRightsChanged, L"deleteUserGroup", L"", nextEventNumber(), members,
                                  sessionID);
        events().sendProductEventBase(SMEvent::kUserGroupsDeleted, L"", L"", L"Access changed due to user group",
                                      toAny(toSequence<UserGroupNameSeq>(m_managers, groupWithID)), toAny(m_records),
                                      sessionID);
    }

private:
    using Names = std::map<std::int32_t, std::wstring>;

    Deletion judge(const SettledGroup& group) const
    {
        if (isInnerGroup(group.name) || (m_bySSAOperator && isSSAGroup(group.id))) {
            return Deletion::kRefused;
        }
        if (!SMManagerBase::isUserGroupIdle(group.name)) {
            return Deletion::kMemberLoggedIn;
        }
        return relations().isPrivateGroup(group.id) || !mayManage(group.id) ? Deletion::kRefused : Deletion::kDeleted;
    }

    bool mayManage(std::int32_t groupID) const
    {
        try {
            SMManagerBase::checkSMManageAccess(m_token, MO_USER_GROUP, groupID);
            return true;
        } catch (const CORBA::Exception&) {
            return false;
        }
    }

    void findManagers(std::int32_t groupID)
    {
        std::vector<std::int32_t> holders;
        SMManagerBase::handleSMDBResult(
            AccessCenterSingleton::instance()->findUserGroupBySO(std::to_string(groupID), holders, kNoTransaction));
        m_managers.insert(holders.begin(), holders.end());
    }

    void clearCaches(const std::vector<std::int32_t>& ids) const
    {
        relations().deleteObjects(toVector(m_doomed, &Names::value_type::second), SMClass::kUserGroup);
        const std::list<std::int32_t> idList(ids.begin(), ids.end());
        AccessCacheSingleton::instance()->deleteAccessByGroupList(idList);
        AccessCacheSingleton::instance()->deleteAccessBySO(idList);
        for (const std::int32_t id : ids) {
            DevOprSetManagerSingleton::instance()->deleteGroupInCache(id);
            MOTypeAccessMgrSingleton::instance()->delGroupMOTypeAccInCache(id);
            SubResMgrSingleton::instance()->deleteSubResByGroupIDInCache(id);
        }
    }

    const SecurityToken& m_token;
    const bool m_bySSAOperator;
    Names m_doomed;
    UserGroupNameSeq m_records;        ///< of the doomed groups, as the caller sent them
    std::set<std::int32_t> m_managers; ///< the groups that hold a grant on a doomed one
    std::wstring m_lastName;
};

} // namespace

void UserGroupManagerImpl::deleteUserGroup(const SecurityToken& token, const UserGroupName& group) const
{
    SMAuditObject audit(token, L"deleteUserGroup", Nerbaudit::Major);
    audit.setList(1);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_GROUP, SM_NOT_IDLE_GROUP,
            SM_DB_ERROR>(audit, "UserGroupManagerImpl::deleteUserGroup",
                         [&] { do_deleteUserGroup(token, group, audit); });
}

void UserGroupManagerImpl::do_deleteUserGroup(const SecurityToken& token, const UserGroupName& group,
                                              SMAuditObject& audit)
{
    const auto groups = toSequence<UserGroupNameSeq>({group});
    switch (do_deleteUserGroupBulk(token, groups, audit)[0]) {
    case kRefused: throw SM_EXCEED_RIGHT();
    case kNoSuchGroup: throw SM_UNKNOWN_GROUP(groups);
    case kMemberLoggedIn: throw SM_NOT_IDLE_GROUP();
    }
}

void UserGroupManagerImpl::deleteUserGroupBulk(const SecurityToken& token, const UserGroupNameSeq& groups,
                                               longSeq_out results) const
{
    SMAuditObject audit(token, L"deleteUserGroup", Nerbaudit::Major);
    audit.setList(groups.length());
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_DB_ERROR>(audit, "UserGroupManagerImpl::deleteUserGroupBulk", [&] {
        results = new longSeq(do_deleteUserGroupBulk(token, groups, audit));
    });
}

longSeq UserGroupManagerImpl::do_deleteUserGroupBulk(const SecurityToken& token, const UserGroupNameSeq& groups,
                                                     SMAuditObject& audit)
{
    const ChangeLocks locks;
    checkSMToken(token);
    checkSMAccess(token, L"deleteUserGroup");
    const std::int32_t sessionID = requireSessionID(token);
    if (groups.length() == 0) {
        audit.setResult(AuditResult::Success);
        return {};
    }

    GroupDeletion deletion(token);
    const std::vector<Deletion> verdicts =
        toVector(groups, [&](const auto& group) { return deletion.consider(group); });
    const bool isOneKnownGroup = groups.length() == 1 && !deletion.lastName().empty();
    audit.addInfo().setMainDes(labelled(
        LogResult::GroupName, isOneKnownGroup ? deletion.lastName() : listed(toVector(groups, getUserGroupName))));

    deletion.execute(sessionID);
    audit.setListResult(std::ranges::count(verdicts, kDeleted));
    return toSequence<longSeq>(verdicts);
}

} // namespace Nerbsm
