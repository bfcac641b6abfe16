// The local mirror of a user whom the remote authenticator has accepted.

#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/events/SMEventManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "session/SessionCenter.h"
#include "session/acl/ACLManager.h"
#include "session/login/LoginProcess.h"
#include "user/accounts/AccountSteps.h"

namespace Nerbsm {
namespace {

using Names = std::set<std::wstring>;

SMRelCacheMgr& relations()
{
    return *SMRelCacheMgr::instance();
}

/// All day, from today for as many days as the settings give a remote user.
std::string createDuration()
{
    const std::int64_t now = Clock::now();
    return SMDateTime(now).toDateString() + '~' +
           SMDateTime(now + SMGlobalInfo::get3AUserDefaultValidDay() * kSecondsPerDay).toDateString() +
           "~00:00:00~23:59:59~1111111";
}

/// For an `SMUserInfo` or a `UserAccount`: the remote server alone decides who may log in.
void setRemoteUserValues(auto& user, const std::wstring& fullName, const std::wstring& description)
{
    user.fullName = fullName.c_str();
    user.description = description.c_str();
    user.accountValidity = true;
    user.igFlag = false;
    user.pwdValidDays = 0;
    user.minValidDays = 0;
    user.usingUserInactivePolicy = true;
    user.noLoginPolicy = NoLoginPolicy::kNothing;
    user.loginMaxInterval = 0;
    user.maxLoginNum = kUnlimitedSessions;
    user.userInactiveTime = 0;
}

void refresh(SMUserInfo& user, const std::wstring& fullName, const std::wstring& description,
             const std::string& duration)
{
    setRemoteUserValues(user, fullName, description);
    user.accountInvalidDate = 0;
    user.passwordStatus = PWDSTATUS_NORMAL;
    convLoginDuration(duration, user.loginDuration);
}

/// Those that exist here and can have members.
Names localGroupsAmong(const std::vector<std::wstring>& remoteGroups)
{
    Names groups;
    for (const std::wstring& name : remoteGroups) {
        SM_TRACE(Progress, "LoginProcess::authUser> group=%ls", name);
        if (const auto group = relations().getGroup(name); group && group->groupType != PRIVATE_GROUP) {
            groups.insert(name);
        } else {
            SM_TRACE(Progress, "LoginProcess::authUser> filter remove group=%ls", name);
        }
    }
    return groups;
}

/// Nobody is an SM administrator and an SSA operator at once.
Names withoutConflict(Names groups)
{
    if (relations().isSMAdminGroup(toVector(groups))) {
        std::erase_if(groups, [](const std::wstring& group) { return relations().getGroupType(group) == SSA_GROUP; });
    }
    return groups;
}

std::vector<std::wstring> difference(const Names& from, const Names& without)
{
    std::vector<std::wstring> rest;
    std::ranges::set_difference(from, without, std::back_inserter(rest));
    return rest;
}

std::int32_t groupIDOf(const std::wstring& group)
{
    return relations().getIDByName(SMClass::kUserGroup, group);
}

std::vector<SMRelation> memberships(const std::wstring& user, const std::vector<std::wstring>& groups)
{
    std::vector<SMRelation> pairs;
    for (const std::wstring& group : groups) {
        pairs.push_back({SMRelationType::UserToGroup, user, group});
        pairs.push_back({SMRelationType::GroupToUser, group, user});
    }
    return pairs;
}

} // namespace

void LoginProcess::mirrorRemoteUser(const RemoteAccount& account)
{
    getUserFullInfo();
    const Names groups = localGroupsAmong(account.groups);
    if (!m_userExists) {
        createRemoteUser(account);
    }

    if (!SMGlobalInfo::isBindRemoteUserGroups()) {
        SM_TRACE(Progress, "LoginProcess::authUser>>Using local binded usergroups");
    } else {
        SM_TRACE(Progress, "LoginProcess::authUser>>Using remote binded usergroups");
        if (m_userExists) {
            followRemoteGroups(groups);
        } else {
            addUserGroupRels(toVector(withoutConflict(groups)));
        }
    }

    if (m_userExists) {
        updateRemoteUserPwd();
        updateRemoteUserInfo(account);
    }
}

void LoginProcess::refuseForDatabase()
{
    refuse(LogResult::LoginServiceException, loginFailure(LoginReason::ServiceFailure));
}

void LoginProcess::createRemoteUser(const RemoteAccount& account)
{
    const std::string duration = createDuration();
    SMUserInfo user;
    user.userName = m_user.userName;
    user.userType = REMOTE_USER;
    user.passwordChangeDay = static_cast<std::int32_t>(makeDayBeginTime());
    refresh(user, account.fullName, account.description, duration);
    // A stored ticket would be a valid local password long after it is spent.
    const IdlBinary password = m_isTicket ? IdlBinary() : getIPassword(m_password);
    if (!m_isTicket) {
        convertPWDAlg(user.userName, password, user.lastPwdChangeTime, user.password);
    }

    SM_TRACE(Progress, "LoginProcess::createRemoteUser>>create remote user in db");
    SMUserGroupInfo group;
    group.groupName = SMGlobalInfo::g_privateGroupNamePrefix + user.userName;
    group.description = group.groupName;
    group.groupType = PRIVATE_GROUP;
    if (SMDBEngine::CreateUser(&user, toSequence<StringSeq>({duration}), group.groupName, group.groupID, password,
                               !m_isTicket && SMGlobalInfo::getLDAPServerSupportSSOFlag()) != STATUS_OK) {
        SM_TRACE(Failure, "LoginProcess::createRemoteUser>>fail to create user in database: %ls, login fail",
                 user.userName);
        refuseForDatabase();
    }

    SM_TRACE(Progress, "LoginProcess::createRemoteUser>>create remote user in cache");
    relations().addUser(user);
    relations().addGroup(group);
    relations().addRelations({{SMRelationType::PrivateGroupToUser, group.groupName, user.userName},
                              {SMRelationType::UserToPrivateGroup, user.userName, group.groupName}});
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kUserCreated, L"", L"", L"",
                                                   EUser::getUserStruct(user.userName, user.userID));
    m_user = std::move(user);
    m_writeLoginRec = true;
    setAuditParam(REMOTE_USER);
}

void LoginProcess::updateRemoteUserInfo(const RemoteAccount& account)
{
    const std::string duration = createDuration();
    if (duration == formatLoginDuration(m_user.loginDuration) && account.fullName == m_user.fullName &&
        account.description == m_user.description) {
        SM_TRACE(Progress, "LoginProcess::updateRemoteUserInfo>>RemoteUser info has not changed.");
        return;
    }
    UserAccount stored{};
    setRemoteUserValues(stored, account.fullName, account.description);
    if (SMDBEngine::UpdateUserInfo(m_user.userName, stored, 0, toSequence<StringSeq>({duration})) != STATUS_OK) {
        SM_TRACE(Failure, "LoginProcess::updateRemoteUserInfo>>fail to update user info in database: %ls, login fail",
                 m_user.userName);
        refuseForDatabase();
    }
    ACLManagerSingleton::instance()->setUserACLs(m_user.userID,
                                                 toSequence<StringSeq>({std::string(ACLManager::kAllSystemACLs)}));
    relations().editUser(m_user.userID,
                         [&](SMUserInfo& user) { refresh(user, account.fullName, account.description, duration); });

    sendUserChanged(toSequence<UserNameSeq>({EUser::getUserStruct(m_user.userName, m_user.userID)}), "RemoteUserModify",
                    "", 0);
    SM_TRACE(Progress, "LoginProcess::updateRemoteUserInfo>>Modified RemoteUser info.");
}

void LoginProcess::updateRemoteUserPwd()
{
    if (!SMGlobalInfo::getIsRecordRemoteUserPwdFlag() || m_isTicket) {
        SM_TRACE(Progress, " LoginProcess::updateRemoteUserPwd>>user[%ls] no need to update password.",
                 m_user.userName);
        return;
    }
    if (m_passwordCorrect) {
        return;
    }
    const IdlBinary password = getIPassword(m_password);
    convertPWDAlg(m_user.userName, password, m_user.lastPwdChangeTime, m_user.password);
    const auto today = static_cast<std::int32_t>(makeDayBeginTime());
    if (SMDBEngine::UpdateUserPwd(m_user, 0, 0, today, password, SMGlobalInfo::getLDAPServerSupportSSOFlag(), false,
                                  kKeepPwdStatus, false) != STATUS_OK) {
        SM_TRACE(Failure, "LoginProcess::updateRemoteUserPwd>>fail to update password in database: %ls, login fail",
                 m_user.userName);
        refuseForDatabase();
    }
    relations().updateUserPwd(m_user.userID, {m_user.password, m_user.passwordStatus, today, m_user.lastPwdChangeTime});
    SM_TRACE(Progress, "LoginProcess::updateRemoteUserPwd>> update password success ");
}

// Only the difference is written, so the user's other sessions never lack a group that he keeps.
void LoginProcess::followRemoteGroups(const Names& remoteGroups)
{
    const std::vector<std::wstring> held = relations().getAllUserGroupsByUser(m_user.userName);
    const Names localGroups(held.begin(), held.end());
    SM_TRACE(Progress, "LoginProcess::authUser> localGroup=%d remoteGroup=%d", localGroups.size(), remoteGroups.size());
    if (localGroups == remoteGroups) {
        SM_TRACE(Progress, "LoginProcess::authUser>Remote usergroups is same with local usergroups");
        return;
    }
    SM_TRACE(Progress,
             "LoginProcess::authUser>>There are some different between remote usergroups and local usergroups");
    const Names wanted = withoutConflict(remoteGroups);
    removeUserGroupRels(difference(localGroups, wanted));
    addUserGroupRels(difference(wanted, localGroups));
    sendUserGroupChangedEvent();
}

void LoginProcess::addUserGroupRels(const std::vector<std::wstring>& groups)
{
    const auto rows = toVector(groups, [&](const auto& group) {
        return SMRelationMap{groupIDOf(group), m_user.userID};
    });
    if (SMDBEngine::CreateUserGroupRel(rows) != STATUS_OK) {
        SM_TRACE(Failure,
                 "LoginProcess::addUserGroupRels>> Create User and UserGroup Relation Error in Database, login fail");
        refuseForDatabase();
    }
    relations().addRelations(memberships(m_user.userName, groups));
    relations().deleteUserCheckSum(m_user.userID);
    SessionCenterSingleton::instance()->updateSessionGroupInfo(m_user.userName);
}

void LoginProcess::removeUserGroupRels(const std::vector<std::wstring>& groups)
{
    if (SMDBEngine::DelGroupFromUser(m_user.userID, toVector(groups, groupIDOf)) != STATUS_OK) {
        SM_TRACE(
            Failure,
            "LoginProcess::removeUserGroupRels>> Delete User and UserGroup Relation Error in Database, login fail");
        refuseForDatabase();
    }
    relations().removeRelations(memberships(m_user.userName, groups));
    relations().deleteUserCheckSum(m_user.userID);
    SessionCenterSingleton::instance()->updateSessionGroupInfo(m_user.userName);
}

void LoginProcess::sendUserGroupChangedEvent() const
{
    SMEventManagerSingleton::instance()->sendProductEvent(
        SMEvent::kUserGroupChanged, L"", L"", L"user changed",
        toSequence<UserNameSeq>({EUser::getUserStruct(m_user.userName, m_user.userID)}));
}

} // namespace Nerbsm
