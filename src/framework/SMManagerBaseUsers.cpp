// Finding users and groups, and the steps on accounts that several managers share.

#include <algorithm>

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "framework/SMManagerBase.h"
#include "framework/UnknownObjects.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/LoginDuration.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/TimerHandler.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

namespace {

/// Returns only for a class that has no exception of its own.
void reportUnknown(std::string_view className, std::int32_t id, const std::wstring& name)
{
    if (className == SMClass::kUser) {
        throwUnknownUser(id, name);
    }
    if (className == SMClass::kUserGroup) {
        throwUnknownGroup(id, name);
    }
    if (className == SMClass::kNEUser) {
        throwUnknownNEUser(id, name);
    }
}

std::int32_t passwordExpiryOf(const SMUserInfo& user)
{
    return SMPolicyCacheMgrSingleton::instance()->getPwdValidDay(user.passwordChangeDay, user.pwdValidDays, false);
}

void addLiveState(UserAccount& account, const std::wstring& name)
{
    SessionCenter& sessions = *SessionCenterSingleton::instance();
    account.isOnline = sessions.isLogin(name);
    SM_TRACE(Detail, "UserManagerImpl::getUserMoreInfo>>User is %s", account.isOnline ? "onLine" : "not onLine");
    SM_TRACE(Detail, "UserManagerImpl::getUserMoreInfo>>Get get_latestlogindate():%d", account.latestLoginDate);
    account.isLocked = sessions.isUserLocked(name);
}

std::int64_t daysIn(std::int64_t seconds)
{
    if (seconds == 0) {
        return 0;
    }
    return seconds > 0 ? (seconds - 1) / kSecondsPerDay + 1 : seconds / kSecondsPerDay - 1;
}

PasswordExpiry::State stateOf(const SMUserInfo& user, bool expired)
{
    using enum PasswordExpiry::State;
    switch (user.passwordStatus) {
    case PWDSTATUS_NORMAL: return expired ? Expired : Valid;
    case PWDSTATUS_NEEDCHANGE: return MustChange;
    case PWDSTATUS_CANNOTCHANGE: return expired ? FixedAndExpired : Fixed;
    default: return Valid;
    }
}

} // namespace

std::string SMManagerBase::getSMObjectFDN(std::string_view className, const std::wstring& name)
{
    const std::int32_t id = getSMObjectID(className, name);
    return isValidID(id) ? SMRelCacheMgr::getFdnByID(className, id) : "";
}

std::int32_t SMManagerBase::getSMObjectID(std::string_view className, const std::wstring& name)
{
    const std::int32_t id = getSMCacheMgr()->getIDByName(className, name);
    if (!isValidID(id)) {
        reportUnknown(className, id, name);
    }
    return id;
}

std::wstring SMManagerBase::getSMObjectName(std::string_view className, std::int32_t id)
{
    std::wstring name = getSMCacheMgr()->getNameByID(className, id);
    if (name.empty()) {
        reportUnknown(className, id, name);
    }
    return name;
}

std::wstring SMManagerBase::getSMObjectName(std::string_view className, std::string_view fdn)
{
    return getSMObjectName(className, SMRelCacheMgr::getIDByFdn(fdn));
}

std::int32_t SMManagerBase::getUserNameByID(std::int32_t id, std::wstring& name)
{
    if (!isValidID(id)) {
        return getSMObjectID(SMClass::kUser, name);
    }
    name = getSMObjectName(SMClass::kUser, id);
    return id;
}

bool SMManagerBase::isUserIdle(const std::wstring& userName)
{
    return !SessionCenterSingleton::instance()->isLogin(userName);
}

bool SMManagerBase::isUserGroupIdle(const std::wstring& groupName)
{
    return std::ranges::all_of(getSMCacheMgr()->getAllUsersByUserGroup(groupName), isUserIdle);
}

std::optional<std::int32_t> SMManagerBase::assignPrivateGroup(const std::wstring& groupName, std::int32_t userID)
{
    const std::wstring userName = getSMObjectName(SMClass::kUser, userID);
    SMUserGroupInfo group{.groupName = groupName, .description = groupName, .groupType = PRIVATE_GROUP};
    if (SMDBEngine::CreateUserPrivateGroupRel(userID, groupName, group.groupID) != STATUS_OK) {
        SM_TRACE(Failure, "SMManagerBase::assignPrivateGroup>>create userPrivateGroup fail ");
        return std::nullopt;
    }
    SMRelCacheMgr* cache = getSMCacheMgr();
    cache->addGroup(group);
    cache->addRelations({{SMRelationType::PrivateGroupToUser, groupName, userName},
                         {SMRelationType::UserToPrivateGroup, userName, groupName}});
    SMDBTransactionManager::onRollback([cache, groupName] { cache->deleteObjects({groupName}, SMClass::kUserGroup); });
    return group.groupID;
}

void SMManagerBase::getUserStoredInfo(UserAccount& account, const SMUserInfo& user)
{
    copyStoredAttributes(account, user);
    account.pwdExpireTime = passwordExpiryOf(user);
    account.pwdMinChangeTime =
        SMPolicyCacheMgrSingleton::instance()->getPwdValidDay(user.passwordChangeDay, user.minValidDays, true);
}

void SMManagerBase::copyStoredAttributes(UserAccount& account, const SMUserInfo& user)
{
    account.userID = user.userID;
    account.userName = UserName{user.userID, user.userName.c_str()};
    account.fullName = user.fullName.c_str();
    account.description = user.description.c_str();
    account.userType = user.userType;
    getCDurations(toSequence<StringSeq>({formatLoginDuration(user.loginDuration)}), account.loginDurations);
    account.accountValidity = user.accountValidity;
    account.pwdStatus = user.passwordStatus;
    account.igFlag = user.igFlag;
    account.latestLoginDate = user.latestLoginDate;
    account.lastLoginTerminal = user.lastLoginTerminal.c_str();
    account.pwdBaseTime = user.passwordChangeDay;
    account.minValidDays = user.minValidDays;
    account.pwdValidDays = user.pwdValidDays;
    account.usingUserInactivePolicy = user.usingUserInactivePolicy;
    account.noLoginPolicy = user.noLoginPolicy;
    account.loginMaxInterval = user.loginMaxInterval;
    account.maxLoginNum = user.maxLoginNum;
    account.userInactiveTime = user.userInactiveTime;
}

void SMManagerBase::getUserMoreInfo(UserAccount& account, const SMUserInfo& user)
{
    getUserStoredInfo(account, user);
    SM_TRACE(Detail, "UserManagerImpl::getUserMoreInfo>>Get get_passwordexpirydate() ");
    try {
        addLiveState(account, user.userName);
    } catch (...) {
        SM_TRACE(Failure, "UserManagerImpl::getUserMoreInfo>>GetUserAccountInfo Error Unkown, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
}

PasswordExpiry SMManagerBase::GetUsePwdInfo(const SMUserInfo& user)
{
    const std::int64_t expiry = passwordExpiryOf(user);
    const std::int64_t now = Clock::now();
    SM_TRACE(Detail, "UserGroupManagerImpl::isPWDMustChanged>>pwd expire time is: %ld", expiry);

    const std::int64_t daysLeft = daysIn(expiry - now);
    const bool warn = daysLeft <= SMPolicyCacheMgrSingleton::instance()->getTipOfPwdWillExpire();
    const int days = warn ? static_cast<int>(daysLeft) : PasswordExpiry::kFarOff;
    SM_TRACE(Detail, "UserGroupManagerImpl::isPWDMustChanged>>expiryDays :%d", days);
    SM_TRACE(Detail, "UserGroupManagerImpl::isPWDMustChanged>>exp:now:dis %d:%d:%d", expiry, now, expiry - now);
    return {stateOf(user, days < 0), days};
}

} // namespace Nerbsm
