#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/OperatorNotice.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {
namespace {

bool hasGoneUnused(const SMSimpleUserInfo& user, std::int64_t now)
{
    const std::int64_t days = user.usingUserInactivePolicy
                                  ? user.loginMaxInterval
                                  : SMPolicyCacheMgrSingleton::instance()->getUserNoLoginDays();
    if (user.latestLoginDate == 0 || !user.accountValidity || days == 0) {
        return false;
    }
    const std::int64_t expiry = user.latestLoginDate + days * kSecondsPerDay;
    SM_TRACE(Progress, "UserManagerImpl::handle_timeout>>login date before is %d", user.latestLoginDate);
    SM_TRACE(Progress, "UserManagerImpl::handle_timeout>>login date after is %d", expiry);
    return expiry < now;
}

/// The system's action as a `NoLoginPolicy`.
std::int16_t systemNoLoginPolicy()
{
    constexpr int kNoAction = -1;
    const int policy = SMPolicyCacheMgrSingleton::instance()->getUnValidUserPolicy();
    SM_TRACE(Detail, "UserManagerImpl::handle_timeout>>unactive user policy  %d", policy);
    switch (policy) {
    case kNoAction: return NoLoginPolicy::kNothing;
    case NoLoginPolicy::kDelete: return NoLoginPolicy::kDelete;
    case NoLoginPolicy::kDisable: return NoLoginPolicy::kDisable;
    default:
        SM_TRACE(Detail, "UserManagerImpl::handle_timeout>>unknow policy  %d", policy);
        return NoLoginPolicy::kDisable;
    }
}

} // namespace

bool UserManagerImpl::initialize()
{
    if (!initTimeZone()) {
        SM_TRACE(Progress, "UserManagerImpl::initialize>>init TZone failue");
    }
    return true;
}

void UserManagerImpl::startTimer()
{
    if (!SMGlobalInfo::getRestrictedStatus()) {
        SM_TRACE(Progress, "UserManagerImpl::initialize>>start timer");
        scheduleTimer(kSecondsPerHour, kSecondsPerDay);
    }
}

int UserManagerImpl::handle_timeout(const ACE_Time_Value&, const void*)
{
    if (SMGlobalInfo::isSystemRestricted()) {
        SM_TRACE(Progress, "UserManagerImpl::handle_timeout>>system restricted.");
        return 0;
    }
    SM_TRACE(Progress, "UserManagerImpl::handle_timeout>>monitor inactive/invalid user and remove");
    std::vector<SMSimpleUserInfo> users;
    if (const WriteGuard guard(ConfigMutex); SMDBEngine::GetAllUserSimpleInfo(users) != STATUS_OK) {
        SM_TRACE(Warning, "UserManagerImpl::handle_timeout>>read users information fail!");
        return 0;
    }

    const std::int64_t now = Clock::now();
    SM_TRACE(Progress, "UserManagerImpl::handle_timeout>>now date is %d", now);
    for (const SMSimpleUserInfo& user : users) {
        try {
            checkInactiveUser(user, now);
        } catch (...) {
            SM_TRACE(Failure, "UserManagerImpl::handle_timeout>>unexcept exception occur");
        }
    }
    return 0;
}

void UserManagerImpl::checkInactiveUser(const SMSimpleUserInfo& record, std::int64_t now)
{
    const SettledUser user{record.userID, getSMCacheMgr()->getNameByID(SMClass::kUser, record.userID)};
    if (user.name.empty()) {
        SM_TRACE(Failure, "UserManagerImpl::handle_timeout>>>get user's name by userID %d error!", user.id);
        return;
    }
    if (!isUserIdle(user.name) || record.userType == REMOTE_USER || user.isSuperUser() || !hasGoneUnused(record, now)) {
        return;
    }
    const std::int16_t policy = record.usingUserInactivePolicy ? record.noLoginPolicy : systemNoLoginPolicy();
    if (policy == NoLoginPolicy::kDisable) {
        processSleepPolicy(user.toIDL());
    } else if (policy == NoLoginPolicy::kDelete) {
        processDeletePolicy(user.toIDL());
    }
}

void UserManagerImpl::processSleepPolicy(const UserName& user)
{
    try {
        do_setAccountValidity(user, false);
        tellOperator(OperatorNotice::AccountDisabled, user.name.in());
    } catch (const SM_MIT_ERROR&) {
        // Tomorrow's check tries again.
    } catch (const SM_UNKNOWN_USER&) {
        // Somebody has deleted the account meanwhile.
    }
}

void UserManagerImpl::processDeletePolicy(const UserName& user)
{
    SecurityToken token;
    if (SMToken::createServiceToken("SM", token) != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Progress, "UserManagerImpl::processDeletePolicy>>createServiceToken failed!");
    }
    SMAuditObject audit(token, L"deleteUser", Nerbaudit::Minor);
    if (do_deleteUser(token, toSequence<UserNameSeq>({user}), audit).front() == kDeleted) {
        tellOperator(OperatorNotice::AccountDeleted, user.name.in());
    }
}

void UserManagerImpl::setUserInactivePolicy(const SecurityToken& token, const UserName& user, bool on,
                                            int minutes) const
{
    SMAuditObject audit(token, L"setUserLogOutPolicy", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER,
            As<BAD_PARAM, LogResult::InvalidPasswordValidTime>, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::setUserInactivePolicy",
        [&] { do_setUserInactivePolicy(token, user, on, minutes, audit); });
}

void UserManagerImpl::do_setUserInactivePolicy(const SecurityToken& token, const UserName& requested, bool on,
                                               int minutes, SMAuditObject& audit)
{
    const SettledUser user = settleUser(requested, audit);
    SM_TRACE(Progress,
             "UserManagerImpl::do_setUserInactivePolicy>>Begin to set account Logout policy, user: %ls, isOpen: "
             "%d,minutes:%d",
             user.name, on, minutes);
    checkRightOnUser(token, L"setUserLogOutPolicy", user.id);
    if (isOtherModifyAdmin_User(token, user.toIDL())) {
        SM_TRACE(Warning, "UserManagerImpl::do_setUserInactivePolicy>>Only the super user may change his own policy");
        throw SM_EXCEED_RIGHT();
    }
    if (minutes == 0 || !isValidInactiveTime(minutes)) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserInactivePolicy>>>invalid userInactiveTime.throw BAD_PARAM");
        throw BAD_PARAM();
    }

    const WriteGuard guard(ConfigMutex);
    if (SMDBEngine::UpdateUserInactivePolicy(user.name, minutes) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl::setUserInactivePolicy>>setUserInactivePolicy db fail, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    getSMCacheMgr()->editUser(
        user.id, [&](SMUserInfo& cached) { cached.userInactiveTime = static_cast<std::int16_t>(minutes); });
    sendUserChanged(toSequence<UserNameSeq>({user.toIDL()}), "set logoutPolicy", std::to_string(minutes), kNoSession);
    audit.setResult(AuditResult::Success);
}

} // namespace Nerbsm
