#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {
namespace {

// The bits of the answer of `isInAdminORSMManagersGroup`.
constexpr int kMemberOfSuperGroup = 1;
constexpr int kSMManager = 2;

/// Who is online and who is locked out, read once for a whole list of accounts.
class LiveStates {
public:
    void addTo(UserAccount& account) const
    {
        const auto sessions = m_sessions.find(account.userID);
        const auto lock = m_locks.find(account.userID);
        account.isOnline = sessions != m_sessions.end() && !sessions->second.empty();
        account.isLocked = lock != m_locks.end() && lock->second;
    }

private:
    std::map<std::int32_t, std::set<std::int32_t>> m_sessions = SessionCenterSingleton::instance()->getUserOnlineInfo();
    std::map<std::int32_t, bool> m_locks = SessionCenterSingleton::instance()->getUserLockFlags();
};

void checkRightUnlessMyself(const SecurityToken& token, const SettledUser& user, std::wstring_view operation)
{
    SMManagerBase::checkSMToken(token);
    if (SMManagerBase::getSessionByToken(token).getUserName() != user.name) {
        SMManagerBase::checkSMAccess(token, operation);
        SMManagerBase::checkSMManageAccess(token, MO_USER, user.id);
    }
}

/// The relation cache keeps memberships by id, so each of them names a group that it knows.
UserGroupNameSeq* groupsOf(const SettledUser& user)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    return new UserGroupNameSeq(toSequence<UserGroupNameSeq>(
        cache.getRelatedIDsBySrc(SMRelationType::UserToGroup, user.name), [&](std::int32_t id) {
            return EUserGroup::getUserGroupStruct(cache.getNameByID(SMClass::kUserGroup, id), id, L"");
        }));
}

bool isInSuperGroup(const std::wstring& userName)
{
    return SMRelCacheMgr::instance()->isUserUnderGroup(userName, SMGlobalInfo::getSuperGroup());
}

bool maySeeOtherUsers(const SecurityToken& token)
{
    SM_TRACE(Progress, "UserManagerImpl::do_loadAllUsers>>need check token and access");
    SMManagerBase::checkSMToken(token);
    return SMManagerBase::returnSMAccess(token, L"createUser") ||
           SMManagerBase::returnSMAccess(token, L"registerUsers");
}

/// The ids that the caller may manage, of all the users'.
std::set<std::int32_t> managedBy(const SecurityToken& token, const std::map<std::int32_t, SMUserInfo>& users)
{
    auto ids = toVector(users, [](const auto& entry) { return entry.first; });
    SMManagerBase::filterSMManageAccess(token, MO_USER, ids);
    return {ids.begin(), ids.end()};
}

template <class Work>
UserAccountSeq* loadAccounts(const char* operation, Work work)
{
    return new UserAccountSeq(
        guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_DB_ERROR, SM_MIT_ERROR>(operation, work));
}

template <class Work>
auto askAboutUser(const char* operation, Work work)
{
    return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER>(operation, work);
}

} // namespace

void UserManagerImpl::getAccountInfo(const SecurityToken& token, const UserName& requested, bool checkToken,
                                     bool& ignoreDurations, UserAccount_out account) const
{
    askAboutUser("UserManagerImpl::getAccountInfo", [&] {
        const ReadGuard guard(ConfigMutex);
        const SettledUser user = settleUser(requested);
        if (checkToken) {
            checkRightUnlessMyself(token, user, L"createUser");
        }
        const SMUserInfo stored = readStoredUser(user.name, "UserManagerImpl::do_getAccountInfo");
        UserAccount_var answer = new UserAccount{};
        getUserMoreInfo(answer.inout(), stored);
        ignoreDurations = stored.igFlag;
        account = answer._retn();
    });
}

UserGroupNameSeq* UserManagerImpl::getAllUserGroups(const SecurityToken& token, const UserName& requested) const
{
    return askAboutUser("UserManagerImpl::getAllUserGroups", [&] {
        const ReadGuard guard(ConfigMutex);
        const SettledUser user = settleUser(requested);
        checkRightUnlessMyself(token, user, L"getAllUserGroups");
        return groupsOf(user);
    });
}

void UserManagerImpl::loadAllUsers(const SecurityToken& token, bool checkToken, UserAccountSeq_out accounts) const
{
    accounts = loadAccounts("UserManagerImpl::loadAllUsers", [&] { return do_loadAllUsers(token, checkToken, true); });
}

void UserManagerImpl::loadAllUsersForProduct(const SecurityToken& token, bool checkToken,
                                             UserAccountSeq_out accounts) const
{
    accounts = loadAccounts("UserManagerImpl::loadAllUsersForProduct",
                            [&] { return do_loadAllUsers(token, checkToken, false); });
}

UserAccountSeq UserManagerImpl::do_loadAllUsers(const SecurityToken& token, bool checkToken, bool ignoreManageRight)
{
    const bool seesOthers = !checkToken || maySeeOtherUsers(token);
    const ReadGuard guard(ConfigMutex);
    const std::wstring caller = getSessionByToken(token).getUserName();
    SM_TRACE(Progress, "UserManagerImpl::do_loadAllUsers>>user name is :%ls", caller);
    if (!seesOthers) {
        UserAccount own{};
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): value() throws, which the operation answers as UNKNOWN
        getUserMoreInfo(own, getSMCacheMgr()->getUserCacheInfo(caller).value());
        return toSequence<UserAccountSeq>({own});
    }

    auto users = getSMCacheMgr()->getAllUsersMap();
    if (ignoreManageRight) {
        SM_TRACE(Progress, "UserManagerImpl::do_loadAllUsers>>ignore filterSMManageAccess");
    } else {
        const auto managed = managedBy(token, users);
        std::erase_if(users, [&](const auto& entry) {
            return !managed.contains(entry.first) && entry.second.userName != caller;
        });
    }
    const LiveStates states;
    return toSequence<UserAccountSeq>(users, [&](const auto& entry) {
        UserAccount account{};
        getUserStoredInfo(account, entry.second);
        states.addTo(account);
        return account;
    });
}

void UserManagerImpl::loadAllUsersStatus(const SecurityToken& token, const std::wstring& userName,
                                         UserAccountSeq_out accounts) const
{
    accounts = new UserAccountSeq(guarded<SM_INVALID_TOKEN, SM_USER_LOCKED>(
        "UserManagerImpl::loadAllUsersStatus", [&] { return do_loadAllUsersStatus(token, userName); }));
}

UserAccountSeq UserManagerImpl::do_loadAllUsersStatus(const SecurityToken& token, const std::wstring& userName)
{
    ReadGuard guard(ConfigMutex);
    checkSMToken(token);
    if (SMGlobalInfo::getRestrictedStatus()) {
        checkUserIsSecurityOrSSAGroup(token);
    } else {
        checkSMAccess(token, L"Manage_Security");
    }
    const auto userIDs = getSMCacheMgr()->getAllUserId(userName);
    guard.release();

    SM_TRACE(Progress, "UserManagerImpl::do_loadAllUsersStatus>>user size is  %d", userIDs.size());
    const LiveStates states;
    return toSequence<UserAccountSeq>(userIDs, [&](std::int32_t userID) {
        UserAccount account{};
        account.userID = userID;
        account.userType = UNKNOWN_USER_TYPE;
        states.addTo(account);
        return account;
    });
}

int UserManagerImpl::isInAdminORSMManagersGroup(const SecurityToken& token) const
{
    return guarded<SM_INVALID_TOKEN>("UserManagerImpl::isInAdminORSMManagersGroup", [&] {
        const ReadGuard guard(ConfigMutex);
        try {
            checkSMToken(token);
        } catch (const CORBA::Exception&) {
            SM_TRACE(Failure, "UserManagerImpl::do_isInAdminORSMManagersGroup>>throw invalid token exception.");
            throw SM_INVALID_TOKEN(0);
        }
        const std::wstring name = SMToken(token).getUserName();
        const bool isManager = getSMCacheMgr()->isUserUnderGroup(name, SMGlobalInfo::getSMAdminGroupName());
        const int answer = (isInSuperGroup(name) ? kMemberOfSuperGroup : 0) | (isManager ? kSMManager : 0);
        SM_TRACE(Progress, "UserManagerImpl::do_isInAdminORSMManagersGroup>>result is %d", answer);
        return answer;
    });
}

UserNameSeq* UserManagerImpl::getAllUsers() const
{
    return guarded<SM_MIT_ERROR>("UserManagerImpl::getAllUsers", [&] {
        const ReadGuard guard(ConfigMutex);
        auto* users = new UserNameSeq(getSMCacheMgr()->getAllUser());
        SM_TRACE(Progress, "UserManagerImpl::do_getAllUsers>>user size is  %d", users->length());
        return users;
    });
}

UserGroupNameSeq* UserManagerImpl::getAllGroupsOfUser(const UserName& user) const
{
    return guarded<SM_MIT_ERROR, SM_UNKNOWN_USER>("UserManagerImpl::getAllGroupsOfUser", [&] {
        const ReadGuard guard(ConfigMutex);
        UserGroupNameSeq* groups = groupsOf(settleUser(user));
        SM_TRACE(Progress, "UserManagerImpl::do_getAllGroupsOfUser>>groups size is:%d", groups->length());
        return groups;
    });
}

bool UserManagerImpl::isInAdmins(const std::wstring& userName) const
{
    return guarded<SM_UNKNOWN_USER>("UserManagerImpl::isInAdmins", [&] {
        const ReadGuard guard(ConfigMutex);
        if (!getSMCacheMgr()->doesObjectExist(userName, SMClass::kUser)) {
            SM_TRACE(Failure, "UserManagerImpl::do_isInAdmins>>User '%ls' has not exist", userName);
            throw SM_UNKNOWN_USER();
        }
        const bool isMember = isInSuperGroup(userName);
        SM_TRACE(Progress, "UserManagerImpl::do_isInAdmins>>User '%ls' is in admins: %d", userName, isMember);
        return isMember;
    });
}

bool UserManagerImpl::isInAdminGroups(const UserName& user) const
{
    return guarded<SM_UNKNOWN_USER>("UserManagerImpl::isInAdminGroups", [&] {
        const ReadGuard guard(ConfigMutex);
        return isInSuperGroup(settleUser(user).name);
    });
}

std::int32_t UserManagerImpl::getAdminID() const
{
    return guarded<>("UserManagerImpl::getAdminID", [&] {
        const ReadGuard guard(ConfigMutex);
        const std::int32_t id = getSMObjectID(SMClass::kUser, SMGlobalInfo::getSuperUser());
        SM_TRACE(Progress, "UserManagerImpl::do_getAdminID>>Administrators user id is %d", id);
        return id;
    });
}

std::uint32_t UserManagerImpl::getUserCheckSum(const UserName& user) const
{
    return guarded<SM_UNKNOWN_USER>("UserManagerImpl::getUserCheckSum", [&] {
        const QueryLocks locks;
        return getSMCacheMgr()->getUserCheckSum(settleUser(user).id);
    });
}

bool UserManagerImpl::isFrozenLocalUser(const std::wstring& userName)
{
    return !SMGlobalInfo::isSupportUserManager() &&
           getSMCacheMgr()->getUserCacheInfo(userName).value_or(SMUserInfo()).userType != REMOTE_USER;
}

std::int16_t UserManagerImpl::isSupportUserManager() const
{
    return SMGlobalInfo::isSupportUserManager() ? 1 : 0;
}

} // namespace Nerbsm
