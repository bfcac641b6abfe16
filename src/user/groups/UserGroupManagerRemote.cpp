// Mirroring the groups of the remote directory.

#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "runtime/records/Session.h"
#include "session/login/AuthFactorySingleton.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

// The attribute lets the switch in searchDirectory end without a return and without one case
// falling into the next. The reason goes to the trace only; the caller sees just the exception's
// type.
template <class Exception>
[[noreturn]] void fail(const char* why)
{
    SM_TRACE(Failure, "UserGroupManagerImpl::do_getAllRemoteGroups>>%s", why);
    throw Exception();
}

std::vector<IAuth::Attributes> searchDirectory()
{
    // The shared pointer keeps the authenticator alive while the search runs.
    const std::shared_ptr<IAuth> directory = AuthFactorySingleton::getAuth();
    if (!directory) {
        fail<SM_CONN_SERVER_ERROR>("no authenticator");
    }
    std::vector<IAuth::Attributes> groups;
    // An unreachable server and a bad configuration give the caller the same exception, and only
    // the trace tells them apart. A result not listed here becomes CORBA::UNKNOWN.
    switch (directory->searchGroups(groups)) {
    case AuthResult::Success: return groups;
    case AuthResult::Unreachable: fail<SM_CONN_SERVER_ERROR>("connect server erro");
    case AuthResult::BadConfiguration: fail<SM_CONN_SERVER_ERROR>("auth config erro");
    case AuthResult::SearchFailed: fail<SM_SEARCH_ERROR>("search erro");
    default: fail<CORBA::UNKNOWN>(" unknown erro");
    }
}

/// Empty when the group has no such attribute.
std::wstring getGroupAttr(const IAuth::Attributes& group, std::string_view name)
{
    // The first attribute of that name wins, and names must match exactly. An attribute with an
    // empty value cannot be told from a missing one.
    for (const AttrParam& attribute : group) {
        SM_TRACE(Progress, "UserGroupManagerImpl::getGroupAttr>>%s: %s", attribute.name, attribute.value);
        if (attribute.name == name) {
            return widen(attribute.value);
        }
    }
    return {};
}

/// One run. Each change has an audit record of its own, but only the first is announced. The caller holds
/// `ConfigMutex` for writing.
class GroupMirror {
public:
    explicit GroupMirror(const SecurityToken& token) : m_token(token) {}

    /// A group that cannot be held here is skipped. Throws SM_DB_ERROR.
    void follow(const std::wstring& name, const std::wstring& description)
    {
        // The directory has precedence. If it gives no description, the text is empty and an
        // existing local description is replaced by it. A group that already agrees costs no write
        // and no audit record.
        std::optional<SMUserGroupInfo> group = relations().getGroup(name);
        if (!group) {
            create({.groupName = name, .description = description});
        } else if (group->description != description) {
            describe(*group, description);
        }
    }

private:
    void create(SMUserGroupInfo group)
    {
        SMAuditObject audit(m_token, L"createUserGroup", Nerbaudit::Minor);
        audit.addInfo().setMainDes(describeNewGroup(group.groupName, group.description, group.maxSession));
        // A description of exactly the maximum length is still accepted. This failure and the next
        // only mark the record and return, so the run goes on with the next group.
        if (group.description.size() > kMaxDescriptionLength) {
            return noteFailure(audit, group, LogResult::DescriptionTooLong);
        }
        if (!isValidName(group.groupName, SpecialCharType::UserGroup)) {
            return noteFailure(audit, group, LogResult::InvalidName);
        }
        // The cache follows only when the database has taken the group. A database error ends the
        // whole run, but groups handled before it remain.
        requireStored(SMDBEngine::CreateGroup(group), audit, group);
        relations().addGroup(group);
        SM_TRACE(Progress, "UserGroupManagerImpl::do_getAllRemoteGroups>>created group %ls", group.groupName);
        audit.setResult(AuditResult::Success);
        // exchange gives the old value, false the first time and true afterwards. The flag is
        // shared with describe(), so two new groups and one new description make three audit
        // records but a single event, for whichever change came first.
        if (!std::exchange(m_announced, true)) {
            events().sendEvent(SMEvent::kUserGroupCreated, L"", L"", L"create new group ", toIDL(group),
                               sessionIDOf(m_token));
        }
    }

    // The group is a copy, so changing its description below does not touch the cache before the
    // database has accepted it.
    void describe(SMUserGroupInfo group, const std::wstring& description)
    {
        SMAuditObject audit(m_token, L"modifyUserGroupDetails", Nerbaudit::Minor);
        // Must be built before the description is overwritten, since it shows the old text beside
        // the new one.
        audit.addInfo().setMainDes(logItem(LogResult::GroupName, group.groupName) +
                                   logItem(LogResult::OldGroupDescription, group.description) +
                                   labelled(LogResult::NewGroupDescription, description));
        if (description.size() > kMaxDescriptionLength) {
            return noteFailure(audit, group, LogResult::DescriptionTooLong);
        }
        group.description = description;
        requireStored(SMDBEngine::SetGroupInfo(group), audit, group);
        // The name serves as the key and is not changed by this operation, so the entry is
        // replaced in its place.
        relations().updateGroup(group.groupName, group);
        audit.setResult(AuditResult::Success);
        if (!std::exchange(m_announced, true)) {
            events().sendProductEvent(SMEvent::kUserGroupChanged, L"", L"", L"group desc changed",
                                      EUserGroup::getUserGroupStruct(group.groupName, 0, description),
                                      sessionIDOf(m_token));
        }
    }

    static void noteFailure(SMAuditObject& audit, const SMUserGroupInfo& group, LogResult reason)
    {
        // Notes the reason in the trace and in the group's own record but does not throw. Whether
        // the run goes on is for the caller to decide.
        SM_TRACE(Failure, "UserGroupManagerImpl::do_getAllRemoteGroups>>%ls: %ls", group.groupName, textOf(reason));
        audit.addInfo().setResult(reason);
    }

    static void requireStored(EngineStatus status, SMAuditObject& audit, const SMUserGroupInfo& group)
    {
        if (status != STATUS_OK) {
            // The record is marked before the throw, while it is still at hand.
            noteFailure(audit, group, LogResult::MitError);
            throw SM_DB_ERROR("");
        }
    }

    const SecurityToken& m_token;
    bool m_announced = false;
};

/// Gives the names of all the directory's groups.
std::set<std::wstring> mirrorDirectory(const SecurityToken& token)
{
    // The search may take long, and needs no lock.
    const std::vector<IAuth::Attributes> groups = searchDirectory();

    // Held for all the groups and released on return. do_getAllRemoteGroups depends on that,
    // because it then calls a method that takes the same mutex for reading.
    const WriteGuard guard(ConfigMutex);
    GroupMirror mirror(token);
    std::set<std::wstring> names;
    for (const IAuth::Attributes& group : groups) {
        const std::wstring name = getGroupAttr(group, AuthAttribute::kGroupName);
        if (name.empty()) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_getAllRemoteGroups>>a group without a name is skipped");
            continue;
        }
        // Comes before follow(), so a group that is refused here for its name or description still
        // counts as remote and is not offered for deletion.
        names.insert(name);
        mirror.follow(name, getGroupAttr(group, AuthAttribute::kGroupDescription));
    }
    return names;
}

} // namespace

void UserGroupManagerImpl::getAllRemoteGroups(const SecurityToken& token, UserGroupNameSeq_out all,
                                              UserGroupNameSeq_out deletable) const
{
    // Stands for the run as a whole; the single changes have records of their own in GroupMirror.
    SMAuditObject audit(token, L"synchronizeUserGroup", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, As<SM_CONN_SERVER_ERROR, LogResult::RemoteServerUnreachable>,
            As<SM_SEARCH_ERROR, LogResult::RemoteSearchFailed>, Unrecorded<SM_INVALID_NAME>, Unrecorded<SM_DB_ERROR>>(
        audit, "UserGroupManagerImpl::getAllRemoteGroups", [&] { do_getAllRemoteGroups(token, all, deletable); });
    audit.setResult(AuditResult::Success);
}

void UserGroupManagerImpl::do_getAllRemoteGroups(const SecurityToken& token, UserGroupNameSeq_out all,
                                                 UserGroupNameSeq_out deletable)
{
    checkSMToken(token);
    checkSMAccess(token, L"createUserGroup");
    requireSessionID(token);
    // The access checked above is not enough: the caller must also belong to the administrators'
    // group.
    if (!relations().isUserInSMAdminGroup(getSessionByToken(token).getUserName())) {
        fail<SM_EXCEED_RIGHT>("only Security Manager can sync remote user group");
    }
    // Tested before the directory is asked, so with synchronisation switched off there is no
    // search and no change.
    if (!SMGlobalInfo::isSycnRemoteUserGroup()) {
        fail<SM_SEARCH_ERROR>("cannot sync remote user group");
    }

    // The mirroring must come first, so that groups it has just created appear in the list read
    // next. If A, B and C exist here and the directory has A and D, the list is then A, B, C, D,
    // and B and C are left as deletable.
    const std::set<std::wstring> remoteNames = mirrorDirectory(token);
    // Private groups are not in this list, so they appear in neither answer.
    const UserGroupNameSeq groups = do_getAllUserGroups();
    UserGroupNameSeq localOnly;
    for (const UserGroupName& group : groups) {
        const std::wstring name = getUserGroupName(group);
        if (remoteNames.contains(name)) {
            continue;
        }
        // An inner group that the directory lacks stays in the full list but is kept out of the
        // deletable one.
        if (isInnerGroup(name)) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_getAllRemoteGroups>>%ls is never deleted", name);
        } else {
            append(localOnly, group);
        }
    }
    SM_TRACE(Progress, "UserGroupManagerImpl::do_getAllRemoteGroups>>%d groups, %d deletable", groups.length(),
             localOnly.length());
    // Both answers are set at the very end, so an exception on the way leaves the caller's
    // arguments untouched. He owns the two sequences.
    all = new UserGroupNameSeq(groups);
    deletable = new UserGroupNameSeq(localOnly);
}

} // namespace Nerbsm
