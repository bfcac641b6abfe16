// Adding users to a group and removing them.

#include <optional>

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/UnknownObjects.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

/// The kinds of SM_SMGROUPRIGHT_RESTRICT.
enum Restriction : CORBA::Long { kManagersProtected = 0, kManagerAndSSA = 3 };

/// The name as it is stored, when there is such a user. An unknown id throws SM_UNKNOWN_USER.
std::wstring nameOfUser(const UserName& user)
{
    // A valid id decides alone, and the name sent along with it is not looked at. Otherwise the
    // name in the request is resolved by getUserName.
    return isValidID(user.id) ? SMManagerBase::getSMObjectName(SMClass::kUser, user.id) : getUserName(user, true);
}

/// The change of one group's members by one caller, who holds `ConfigMutex` for writing.
class MembershipChange {
public:
    // Only a reference to the token is kept, so the token must outlive this object. The group is
    // held by value and stays as it was when the change began.
    MembershipChange(const SecurityToken& token, SMUserGroupInfo group) : m_token(token), m_group(std::move(group)) {}

    /// Those really added, then those really removed.
    const UserNameSeq& changedUsers() const { return m_changed; }

    // Works in two phases. The loop sorts the users into the batch and may throw, and nothing is
    // stored until it has ended, so one refused user rejects the whole list. After that the order
    // is database, relation cache, sessions.
    void assignUsersToGroup(const UserNameSeq& users, SMAuditObject& audit)
    {
        Batch batch;
        for (const std::wstring& name : announce(LogResult::AddedUsers, users, audit)) {
            const std::int32_t id = SMManagerBase::getSMObjectID(SMClass::kUser, name);
            // Comes before the membership test, so a list that names the caller or the super user
            // is refused even when that user is a member already. The removal tests in the other
            // order.
            checkMayMove(name);
            if (!isAdministeredHere(name)) {
                continue;
            }
            // The relation cache does not change during the loop, so a name given twice still
            // looks like a non-member the second time. For the list A, A the first A enters the
            // batch and holds() catches the second.
            if (isMember(name) || batch.holds(id)) {
                SM_TRACE(Progress, "UserGroupManagerImpl::assignUsersToGroup>>%ls is a member already", name);
                continue;
            }
            checkNoConflict(name);
            batch.add(id, name);
        }
        // Covers the users left in the batch with one call, and stands before the store because
        // nothing below is undone.
        SMManagerBase::checkSMManageAccess(m_token, MO_USER, batch.ids);

        const auto rows = toVector(batch.ids, [&](std::int32_t id) { return SMRelationMap{m_group.groupID, id}; });
        // The database is written before the cache and the sessions are touched, so they do not
        // run ahead of what is stored.
        requireStored(SMDBEngine::CreateUserGroupRel(rows) == STATUS_OK, "assignUsersToGroup");
        relations().addRelations(relationsOf(batch));
        publish(batch, true);
        // Counts the users really added, not those asked for. With three names of which one is a
        // member already, the record has a list of 3 and a result of 2.
        audit.setListResult(batch.ids.size());

        // The members are stored by now, so an alarm that cannot be sent is only traced and the
        // change stands.
        if (!batch.ids.empty() && givesAdministratorRights() &&
            SessionCenter::sendAllocateSuperOrSMMgrUserAlarm(batch.names) != 0) {
            SM_TRACE(Failure, "UserGroupManagerImpl::assignUsersToGroup>>send alarm Fail");
        }
    }

    void deleteUsersFromGroup(const UserNameSeq& users, SMAuditObject& audit)
    {
        Batch batch;
        for (const std::wstring& name : announce(LogResult::UserGroup, users, audit)) {
            // Looks in the relation cache, and a name without a valid id is skipped there, so the
            // rest of the list is still removed.
            const std::int32_t id = relations().getIDByName(SMClass::kUser, name);
            if (!isValidID(id)) {
                SM_TRACE(Failure, "UserGroupManagerImpl::deleteUsersFromGroup>>unknown user %ls", name);
                continue;
            }
            // Somebody who is no member is skipped before checkMayMove, so naming the super user
            // for a group that he is not in does not refuse the request.
            if (!isMember(name) || batch.holds(id)) {
                SM_TRACE(Progress, "UserGroupManagerImpl::deleteUsersFromGroup>>%ls is no member", name);
                continue;
            }
            checkMayMove(name);
            if (isAdministeredHere(name)) {
                batch.add(id, name);
            }
        }
        SMManagerBase::checkSMManageAccess(m_token, MO_USER, batch.ids);

        // Same order as for adding: the stored rows go first, then both directions of the
        // relation, then the sessions.
        requireStored(SMDBEngine::delUserFromGroup(m_group.groupID, batch.ids) == STATUS_OK, "deleteUsersFromGroup");
        relations().removeRelations(relationsOf(batch));
        publish(batch, false);
        audit.setListResult(batch.ids.size());
    }

private:
    /// The users of one list who are really moved, in its order.
    struct Batch {
        // The two vectors run in parallel: ids[i] and names[i] are the same user. publish() relies
        // on this, so entries must go in through add().
        std::vector<std::int32_t> ids;
        std::vector<std::wstring> names;

        bool holds(std::int32_t id) const { return std::ranges::find(ids, id) != ids.end(); }
        void add(std::int32_t id, const std::wstring& name)
        {
            ids.push_back(id);
            names.push_back(name);
        }
    };

    /// Lists the users in the audit record, and gives their names.
    std::vector<std::wstring> announce(LogResult label, const UserNameSeq& users, SMAuditObject& audit) const
    {
        // An unknown id throws here, before the text with the user list is set and before any user
        // is examined.
        std::vector<std::wstring> names = toVector(users, nameOfUser);
        audit.addInfo().setMainDes(logItem(LogResult::GroupName, m_group.groupName) + labelled(label, listed(names)));
        return names;
    }

    bool isMember(const std::wstring& user) const
    {
        // Asks the cache by names, not ids, and knows nothing of users who are still waiting in a
        // batch.
        return relations().doesRelationExist({SMRelationType::GroupToUser, m_group.groupName, user});
    }

    void checkMayMove(const std::wstring& user) const
    {
        const bool isCaller = SMManagerBase::isMyself(m_token, user);
        // With the restriction switched on, members of the administrators' group can be moved by
        // the super user alone. The caller himself is left out here so that he gets the
        // SM_EXCEED_RIGHT below instead.
        if (SMGlobalInfo::SMRightRestrict() && relations().isUserInSMAdminGroup(user) &&
            !SMManagerBase::isSuperUser(m_token) && !isCaller) {
            throw SM_SMGROUPRIGHT_RESTRICT(kManagersProtected);
        }
        // Holds whatever the switch says: nobody moves himself, and nobody moves the super user,
        // not even the super user.
        if (isCaller || user == SMGlobalInfo::getSuperUser()) {
            throw SM_EXCEED_RIGHT();
        }
    }

    /// While a remote authority administers the users, only its own may be moved.
    static bool isAdministeredHere(const std::wstring& user)
    {
        if (SMGlobalInfo::isSupportUserManager()) {
            return true;
        }
        // A user without a cached account counts as not remote. He is skipped with a trace, and
        // the rest of the list goes on.
        const std::optional<SMUserInfo> account = relations().getUserCacheInfo(user);
        const bool isRemote = account && account->userType == REMOTE_USER;
        if (!isRemote) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_allocateUsers>>local user %ls is skipped", user);
        }
        return isRemote;
    }

    void checkNoConflict(const std::wstring& user) const
    {
        // The test needs the groups as they would be afterwards, so the new group is added to the
        // present ones. Each of the two may be harmless alone and conflict only together.
        std::vector<std::wstring> groups = relations().getAllUserGroupsByUser(user);
        groups.push_back(m_group.groupName);
        if (relations().isSSAConflict(groups)) {
            SM_TRACE(Failure, "UserGroupManagerImpl::assignUsersToGroup>>%ls would be SM manager and SSA", user);
            throw SM_SMGROUPRIGHT_RESTRICT(kManagerAndSSA);
        }
    }

    std::vector<SMRelation> relationsOf(const Batch& batch) const
    {
        // Each membership is kept in both directions, so three users give six relations. Adding
        // and removing both build their pairs here, which keeps the directions in step.
        std::vector<SMRelation> pairs;
        for (const std::wstring& user : batch.names) {
            pairs.push_back({SMRelationType::GroupToUser, m_group.groupName, user});
            pairs.push_back({SMRelationType::UserToGroup, user, m_group.groupName});
        }
        return pairs;
    }

    /// Lets the users' sessions and clients follow.
    void publish(const Batch& batch, bool added)
    {
        // Runs after the relations have changed, in both the adding and the removing case; the
        // flag tells the sessions which it was.
        SessionCenterSingleton::instance()->updateSessionGroup(batch.names, m_group.groupName, m_group.groupID, added);
        for (std::size_t i = 0; i < batch.ids.size(); ++i) {
            relations().setUserTimeStamp(batch.ids[i]);
            append(m_changed, EUser::getUserStruct(batch.names[i], batch.ids[i]));
        }
        relations().deleteUserListCheckSum(batch.ids);
    }

    bool givesAdministratorRights() const
    {
        // The super group is recognised by its name, the other two kinds by their type.
        return m_group.groupName == SMGlobalInfo::getSuperGroup() || m_group.groupType == SSA_GROUP ||
               m_group.groupType == SM_ADMIN_GROUP;
    }

    const SecurityToken& m_token;
    const SMUserGroupInfo m_group;
    // Grows over both steps, so that do_allocateUsers can send a single event for additions and
    // removals together.
    UserNameSeq m_changed;
};

/// One audit record for each list that is not empty. The removal's is written first.
struct MembershipAudits {
    MembershipAudits(const SecurityToken& token, const UserNameSeq& added, const UserNameSeq& removed)
    {
        // An empty list leaves its record unset, and do_allocateUsers takes that as the sign to
        // leave the step out.
        if (added.length() != 0) {
            addition.emplace(token, L"registerUsers", Nerbaudit::Minor).setList(added.length());
        }
        if (removed.length() != 0) {
            removal.emplace(token, L"deregisterUsers", Nerbaudit::Major).setList(removed.length());
        }
    }

    void describe(const std::wstring& text)
    {
        for (std::optional<SMAuditObject>* audit : {&addition, &removal}) {
            if (*audit) {
                (*audit)->addInfo().setMainDes(text);
            }
        }
    }

    // Members are destroyed in reverse order of declaration, so exchanging these two would
    // exchange the order of the records.
    std::optional<SMAuditObject> addition;
    std::optional<SMAuditObject> removal;
};

/// The group whose members the caller may change.
SMUserGroupInfo checkedGroup(const SecurityToken& token, std::int32_t groupID, MembershipAudits& audits)
{
    // The caller must hold ConfigMutex, so that the group returned is still the current one when
    // its members are changed.
    const std::wstring name = SMManagerBase::getSMObjectName(SMClass::kUserGroup, groupID);
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, L"registerUsers");
    const std::optional<SMUserGroupInfo> group = relations().getGroup(name);
    if (!group) {
        SM_TRACE(Failure, "UserGroupManagerImpl::do_allocateUsers>>unknown group %ls", name);
        throwUnknownGroup(groupID, name);
    }
    if (SMGlobalInfo::SMRightRestrict() && relations().isSMAdminGroup(groupID) && !SMManagerBase::isSuperUser(token)) {
        // The records still say that the group is unknown, and this throw comes before
        // do_allocateUsers corrects them, so the name is put in here.
        audits.describe(labelled(LogResult::GroupName, name));
        throw SM_SMGROUPRIGHT_RESTRICT(kManagersProtected);
    }
    SMManagerBase::checkSMManageAccess(token, MO_USER_GROUP, groupID);
    // A private group is answered like one that does not exist, with 0 in place of its id.
    if (group->groupType == PRIVATE_GROUP) {
        SM_TRACE(Failure, "UserGroupManagerImpl::do_allocateUsers>>%ls is a private group", name);
        throwUnknownGroup(0, name);
    }
    return *group;
}

} // namespace

void UserGroupManagerImpl::allocateUsers(const SecurityToken& token, std::uint32_t groupID, const UserNameSeq& added,
                                         const UserNameSeq& removed) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_GROUP, SM_UNKNOWN_USER,
            SM_SMGROUPRIGHT_RESTRICT>("UserGroupManagerImpl::allocateUsers", [&] {
        // The cast keeps the bits, so 4294967295 arrives as -1.
        do_allocateUsers(token, static_cast<std::int32_t>(groupID), added, removed);
    });
}

void UserGroupManagerImpl::do_allocateUsers(const SecurityToken& token, std::int32_t groupID, const UserNameSeq& added,
                                            const UserNameSeq& removed)
{
    // Made before the lock and the checks, so a refused request has its records too. The text is
    // set ahead of each stage: first for an unknown group, then, once the group is found, for
    // members not changed. A throw leaves the text of the stage that it interrupted.
    MembershipAudits audits(token, added, removed);
    audits.describe(labelled(LogResult::GroupName, textOf(LogResult::UnknownGroup)));

    // Held to the end, so the checks, both steps and the event see one state of the group.
    const WriteGuard guard(ConfigMutex);
    const SMUserGroupInfo group = checkedGroup(token, groupID, audits);
    audits.describe(logItem(LogResult::GroupName, group.groupName) +
                    labelled(LogResult::ProbableCause, textOf(LogResult::MembersNotChanged)));

    MembershipChange change(token, group);
    // Additions go first and are in the relation cache when the removal looks. A user in both
    // lists is therefore added, found to be a member and removed again.
    if (audits.addition) {
        change.assignUsersToGroup(added, *audits.addition);
    }
    if (audits.removal) {
        change.deleteUsersFromGroup(removed, *audits.removal);
    }
    // Nothing is sent when every user was skipped.
    if (change.changedUsers().length() != 0) {
        events().sendProductEvent(SMEvent::kUserGroupChanged, L"allocateUsers", L"", L"user changed",
                                  change.changedUsers(), sessionIDOf(token));
    }
}

} // namespace Nerbsm
