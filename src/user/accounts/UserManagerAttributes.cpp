// Changing the attributes of one account.

#include <algorithm>

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "session/worker/SMDealThread.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

using namespace UserAttribute;

/// What SM_EXCEED_MAX_NUMBER carries.
constexpr std::int16_t kTooManySessions = 0;

template <LogResult tooManySessions>
void auditModification(const SecurityToken& token, const char* operation, const auto& work)
{
    SMAuditObject audit(token, L"modifyUserDetails", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER, SM_UNKNOWN_ACL,
            SM_DB_ERROR, SM_INVALID_DURATION, As<BAD_PARAM, LogResult::InvalidPasswordValidTime>,
            As<SM_EXCEED_MAX_NUMBER, tooManySessions>, SM_SMGROUPRIGHT_RESTRICT>(
        audit, operation, [&] { endingSessions(&audit, operation, [&] { work(audit); }); },
        [&](const CORBA::Exception& exception) {
            const bool restricted = SM_SMGROUPRIGHT_RESTRICT::_downcast(&exception) != nullptr;
            SM_TRACE(Failure, "%s>>%s exception", operation,
                     restricted ? "LOG_SM_SMGROUPRIGHT_RESTRICT" : nameOf(exception));
        });
}

UserAccount accountOf(const UserName& user)
{
    UserAccount account{};
    account.userID = user.id;
    account.userName = user;
    return account;
}

[[noreturn]] void refuse(const char* why)
{
    SM_TRACE(Warning, "UserManagerImpl::getUserUpdateInfo>>%s, throw SM_EXCEED_RIGHT", why);
    throw SM_EXCEED_RIGHT();
}

void requireValid(bool valid, const char* attribute)
{
    if (!valid) {
        SM_TRACE(Failure, "UserManagerImpl::getUserUpdateInfo>>invalid %s, throw BAD_PARAM", attribute);
        throw BAD_PARAM();
    }
}

std::int16_t within(std::int16_t value, std::int16_t lowest, std::int16_t highest, const char* attribute)
{
    requireValid(value >= lowest && value <= highest, attribute);
    return value;
}

std::wstring cut(std::wstring_view text, std::size_t length, const char* attribute)
{
    if (text.size() > length) {
        SM_TRACE(Progress, "UserManagerImpl::getUserUpdateInfo>>user %s is trancated!", attribute);
    }
    return std::wstring(text.substr(0, length));
}

bool isFixedForSuperUser(std::int32_t attribute)
{
    return attribute == kLoginDurations || attribute == kPwdStatus || attribute == kIgFlag ||
           attribute == kUsingUserInactivePolicy || attribute == kNoLoginPolicy || attribute == kLoginMaxInterval;
}

void checkValidityChange(const SecurityToken& token, const SMUserInfo& stored, bool valid)
{
    const std::wstring& superUser = SMGlobalInfo::getSuperUser();
    if (stored.userName != superUser) {
        if (SMManagerBase::isMyself(token, stored.userName)) {
            refuse("a user cannot change the validity of his own account");
        }
        return;
    }
    const std::wstring caller = SMRelCacheMgr::getUserNameByToken(tokenText(token));
    if (caller == superUser && !stored.accountValidity && valid) {
        refuse("the super user cannot enable his own account");
    }
    if (!isInSuperAndSMAdminGroup(caller) || (caller != superUser && (stored.accountValidity || valid))) {
        refuse("the caller cannot change the validity of the super user");
    }
}

LoginDurationRec firstLoginDuration(const LoginDurationSeq& durations)
{
    Nerbcommon::StringSeq texts;
    LoginDurationRec first;
    if (getIDurations(durations, texts) != 0 ||
        convLoginDuration(texts.length() == 0 ? kDefaultLoginDuration : texts[0].in(), first) != 0) {
        SM_TRACE(Failure, "UserManagerImpl::getUserUpdateInfo>>invalid login duration, throw SM_INVALID_DURATION");
        throw SM_INVALID_DURATION();
    }
    return first;
}

std::int16_t checkedSessionLimit(const std::wstring& userName, std::int16_t limit)
{
    if (within(limit, kUnlimitedSessions, kMostSessions, "maxLoginNum") != kUnlimitedSessions &&
        limit < std::ssize(SessionCenterSingleton::instance()->findSession(userName))) {
        SM_TRACE(Failure,
                 "UserManagerImpl::getUserUpdateInfo>>more sessions than maxLoginNum, throw "
                 "SM_EXCEED_MAX_NUMBER");
        throw SM_EXCEED_MAX_NUMBER(kTooManySessions);
    }
    return limit;
}

std::int16_t minValidDaysOf(const SMUserInfo& user)
{
    return hasNoPasswordAge(user) ? 0 : kSystemPwdValidDays;
}

/// Every attribute but the validity, whose rules depend on the caller.
void applyAttribute(std::int32_t attribute, const UserAccount& requested, SMUserInfo& user)
{
    switch (attribute) {
    case kDescription: user.description = cut(requested.description.in(), kMaxUserDescriptionLength, "desc"); break;
    case kFullName: user.fullName = cut(requested.fullName.in(), kMaxFullNameLength, "full name"); break;
    case kLoginDurations: user.loginDuration = firstLoginDuration(requested.loginDurations); break;
    case kIgFlag: user.igFlag = requested.igFlag; break;
    case kMaxLoginNum: user.maxLoginNum = checkedSessionLimit(user.userName, requested.maxLoginNum); break;
    case kUsingUserInactivePolicy: user.usingUserInactivePolicy = requested.usingUserInactivePolicy; break;
    case kPwdStatus:
        user.passwordStatus = within(requested.pwdStatus, PWDSTATUS_NORMAL, PWDSTATUS_CANNOTCHANGE, "pwdStatus");
        break;
    case kPwdValidDays:
        user.pwdValidDays = requested.pwdValidDays;
        user.minValidDays = minValidDaysOf(user);
        break;
    case kNoLoginPolicy:
        user.noLoginPolicy =
            within(requested.noLoginPolicy, NoLoginPolicy::kDelete, NoLoginPolicy::kNothing, "noLoginPolicy");
        break;
    case kLoginMaxInterval:
        user.loginMaxInterval = within(requested.loginMaxInterval, 0, kLongestNoLoginInterval, "loginMaxInterval");
        break;
    case kUserInactiveTime:
        requireValid(isValidInactiveTime(requested.userInactiveTime), "userInactiveTime");
        user.userInactiveTime = requested.userInactiveTime;
        break;
    default:
        SM_TRACE(Progress, "UserManagerImpl::getUserUpdateInfo>>Has no user attribute to modify.");
        throw BAD_PARAM();
    }
}

} // namespace

bool UserManagerImpl::isOtherModifyAdmin_User(const SecurityToken& token, const UserName& user)
{
    if (!settleUser(user).isSuperUser()) {
        return false;
    }
    const std::wstring caller = getSessionByToken(token).getUserName();
    SM_TRACE(Progress, "UserManagerImpl::isOtherModifyAdmin_User>>Operation user name:%ls", caller);
    return caller != SMGlobalInfo::getSuperUser();
}

bool UserManagerImpl::checkUserPwdMaxValidity(std::int16_t days, std::int16_t minDays)
{
    if (days == 0) {
        return true;
    }
    const int tipDays = SMPolicyCacheMgrSingleton::instance()->getTipOfPwdWillExpire();
    return minDays == 0 ? days > tipDays : days >= minDays + tipDays;
}

void UserManagerImpl::modifyUserInfo(const SecurityToken& token, UserAccount& account, const longSeq& attributes)
{
    auditModification<LogResult::TooManyNEUsers>(token, "UserManagerImpl::modifyUserInfo", [&](SMAuditObject& audit) {
        do_modifyUserInfo(token, account, attributes, false, audit);
    });
}

void UserManagerImpl::modifyUserInfoFrom4A(const SecurityToken& token, UserAccount& account, const longSeq& attributes)
{
    auditModification<LogResult::TooManyGroupSessions>(
        token, "UserManagerImpl::modifyUserInfoFrom4A",
        [&](SMAuditObject& audit) { do_modifyUserInfo(token, account, attributes, true, audit); });
}

void UserManagerImpl::do_modifyUserInfo(const SecurityToken& token, UserAccount& account, const longSeq& attributes,
                                        bool from4A, SMAuditObject& audit)
{
    const std::wstring name = storedNameOf(account.userName);
    const ChangeLocks locks;
    // Read once, under the locks: the record's values before the change, and what the change starts from.
    SMUserInfo stored;
    const bool read = SMDBEngine::GetUserInfo(stored, name) == STATUS_OK;
    audit.addInfo().setMainDes(logItem(LogResult::User, name) +
                               (read ? getUserInfoLog(account, attributes, stored) : L""));
    const SettledUser target = settleUser(account.userName);
    account.userName.id = target.id;

    const std::int32_t sessionID = checkRightOnUser(token, L"setAccountInfo", target.id);
    if (!SMGlobalInfo::isSupportUserManager()) {
        SM_TRACE(Failure, "UserManagerImpl::do_modifyUserInfo>>Remote authorization do not modify user");
        throw CORBA::UNKNOWN();
    }
    checkSMGroupRestriction(token, target.name);
    if (!read) {
        SM_TRACE(Failure, "UserManagerImpl::do_modifyUserInfo>>GetUserInfo fail, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    if (stored.userType == REMOTE_USER && !from4A) {
        SM_TRACE(Failure, "UserManagerImpl::do_modifyUserInfo>>remote user, throw SM_SMGROUPRIGHT_RESTRICT");
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
    const SMUserInfo changed = getUserUpdateInfo(token, account, attributes, stored);
    const auto users = toSequence<UserNameSeq>({target.toIDL()});
    std::set<std::int32_t> storedEnds;
    {
        auto_transaction transaction;
        if (!transaction.started() || !updateUserInfo(changed)) {
            SM_TRACE(Failure, "UserManagerImpl::updateUserInfo>>updateUserInfo db fail, throw SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
        if (isAmong(kAccountValidity, attributes)) {
            storedEnds = storeValidityChange(users, account.accountValidity);
        }
        if (!transaction.commit().succeeded()) {
            SM_TRACE(Failure, "UserManagerImpl::do_modifyUserInfo>>the commit failed, throw SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
    }

    if (isAmong(kAccountValidity, attributes)) {
        userAccountValidityChanged(users, sessionID, account.accountValidity, storedEnds);
    }
    if (isAmong(kUserInactiveTime, attributes)) {
        userInactiveTimeChanged(users, sessionID, account.userInactiveTime);
    }
    sendUserChanged(users, "UserModify", "", sessionID);
    audit.setResult(AuditResult::Success);
}

SMUserInfo UserManagerImpl::getUserUpdateInfo(const SecurityToken& token, const UserAccount& requested,
                                              const longSeq& attributes, const SMUserInfo& stored)
{
    const bool otherOnSuperUser = isOtherModifyAdmin_User(token, requested.userName);
    SMUserInfo user = stored;
    for (const std::int32_t attribute : attributes) {
        if (attribute == kAccountValidity) {
            checkValidityChange(token, stored, requested.accountValidity);
            user.accountValidity = requested.accountValidity;
            continue;
        }
        if (otherOnSuperUser) {
            refuse("other user is modifying the admin_user info, not permitted");
        }
        if (stored.userName == SMGlobalInfo::getSuperUser() && isFixedForSuperUser(attribute)) {
            refuse("this attribute of the super user cannot be modified");
        }
        if (attribute == kPwdValidDays) {
            const std::int16_t minDays = SMPolicyCacheMgrSingleton::instance()->getPwdMinValiddays();
            requireValid(checkUserPwdMaxValidity(requested.pwdValidDays, minDays), "pwdValidDays");
        }
        applyAttribute(attribute, requested, user);
    }
    return user;
}

bool UserManagerImpl::updateUserInfo(const SMUserInfo& user)
{
    UserAccount account{};
    copyStoredAttributes(account, user);
    const auto durations = toSequence<Nerbcommon::StringSeq>({formatLoginDuration(user.loginDuration)});
    if (SMDBEngine::UpdateUserInfo(user.userName, account, user.accountInvalidDate, durations) != STATUS_OK) {
        return false;
    }
    SMDBTransactionManager::onCommit([user] { getSMCacheMgr()->updateUser(user.userName, user); });
    return true;
}

void UserManagerImpl::userInactiveTimeChanged(const UserNameSeq& users, std::int32_t sessionID, std::int32_t minutes)
{
    sendUserChanged(users, "set logoutPolicy", std::to_string(minutes), sessionID);
}

void UserManagerImpl::setUserDesc(const SecurityToken& token, const UserName& user, const wchar_t* description)
{
    UserAccount account = accountOf(user);
    account.description = description ? description : L"";
    modifyUserInfo(token, account, toSequence<longSeq>({kDescription}));
}

void UserManagerImpl::setPwdStatus(const SecurityToken& token, const UserName& user, std::int16_t status)
{
    UserAccount account = accountOf(user);
    account.pwdStatus = status;
    modifyUserInfo(token, account, toSequence<longSeq>({kPwdStatus}));
}

void UserManagerImpl::setUserValidLoginDurations(const SecurityToken& token, const UserName& user,
                                                 const LoginDurationSeq& durations, bool ignoreDurations)
{
    UserAccount account = accountOf(user);
    account.loginDurations = durations;
    account.igFlag = ignoreDurations;
    modifyUserInfo(token, account, toSequence<longSeq>({kLoginDurations, kIgFlag}));
}

void UserManagerImpl::setAccountValidity(const SecurityToken& token, const UserName& user, bool valid)
{
    UserAccount account = accountOf(user);
    account.accountValidity = valid;
    modifyUserInfo(token, account, toSequence<longSeq>({kAccountValidity}));
}

void UserManagerImpl::setPwdValidDays(const SecurityToken& token, const UserName& user, std::int16_t days)
{
    SMAuditObject audit(token, L"setUserPasswordValidDays", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER,
            As<BAD_PARAM, LogResult::InvalidPasswordValidTime>, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::setPwdValidDays", [&] { do_setPwdValidDays(token, user, days, audit); });
}

void UserManagerImpl::do_setPwdValidDays(const SecurityToken& token, const UserName& user, std::int16_t days,
                                         SMAuditObject& audit)
{
    SM_TRACE(Progress, "UserManagerImpl::do_setPwdValidDays");
    const SettledUser target = settleUser(user, audit);
    checkSMGroupRestriction(token, target.name);
    SM_TRACE(
        Progress,
        "UserManagerImpl::do_setPwdValidDays>>Begin to set user pwd valid days, user: %ls,  new pwd valid days: %d",
        target.name, days);
    if (!isSettablePwdValidDays(days)) {
        SM_TRACE(Failure, "UserManagerImpl::do_setPwdValidDays>>invalid pwd valid day, throw BAD_PARAM");
        throw BAD_PARAM();
    }

    const WriteGuard guard(ConfigMutex);
    const std::int16_t minDays = minValidDaysOf(readStoredUser(target.name, "UserManagerImpl::do_setPwdValidDays"));
    if (minDays == 0) {
        SM_TRACE(Progress, "UserManagerImpl::do_setPwdValidDays>>Super user and northbound user have no pwd valid day");
    }
    const std::int32_t sessionID = checkRightOnUser(token, L"setUserDesc", target.id);
    if (isOtherModifyAdmin_User(token, target.toIDL())) {
        SM_TRACE(Warning, "UserManagerImpl::do_setPwdValidDays>>other user is modifying the admin_user info");
        throw SM_EXCEED_RIGHT();
    }
    if (SMDBEngine::SetPwdValidDays(target.name, days, minDays) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl::setPwdValidDays>>SetPwdValidDays db fail, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    getSMCacheMgr()->editUser(target.id, [&](SMUserInfo& cached) {
        cached.pwdValidDays = days;
        cached.minValidDays = minDays;
    });
    audit.setResult(AuditResult::Success);
    sendUserChanged(toSequence<UserNameSeq>({target.toIDL()}), "set password valid days", std::to_string(days),
                    sessionID);
}

} // namespace Nerbsm
