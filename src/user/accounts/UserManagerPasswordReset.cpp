// Setting a password without knowing the old one.

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/UserAlarms.h"
#include "framework/token/RandomText.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/OutArgument.h"
#include "runtime/SMDateTime.h"
#include "runtime/SMExternalAPI.h"
#include "runtime/Sequences.h"
#include "runtime/records/Passwords.h"
#include "session/SessionNotices.h"
#include "session/worker/SMDealThread.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

constexpr wchar_t kResetPassword[] = L"resetPassword";
constexpr std::int32_t kPasswordResetAlarm = 298;

bool isCaller(const SecurityToken& token, const SettledUser& user)
{
    SMManagerBase::checkSMToken(token);
    return SMManagerBase::getSessionByToken(token).getUserName() == user.name;
}

std::int32_t checkRightToReset(const SecurityToken& token, const SettledUser& user, bool waived)
{
    try {
        return checkRightOnUser(token, kResetPassword, user.id);
    } catch (const SM_EXCEED_RIGHT&) {
        if (!waived) {
            throw;
        }
        SM_TRACE(Progress, "UserManagerImpl::do_resetPassword>>4A user %ls reset self pwd", user.name);
        return SMManagerBase::requireSessionID(token);
    }
}

void checkResetAllowed(const SecurityToken& token, const SettledUser& user, bool own, bool from4A)
{
    if (!from4A && (user.isSuperUser() || own)) {
        SM_TRACE(Warning,
                 "UserManagerImpl::do_resetPassword>>forbid superuser or user himself modified, throw SM_EXCEED_RIGHT");
        throw SM_EXCEED_RIGHT();
    }
    if (UserManagerImpl::isOtherModifyAdmin_User(token, user.toIDL())) {
        throw SM_EXCEED_RIGHT();
    }
    if (!SMGlobalInfo::isSupportUserManager()) {
        SM_TRACE(Failure, "UserManagerImpl:: do_resetPassword>>Remote authorization do not reset user's dwp");
        throw CORBA::UNKNOWN();
    }
    checkSMGroupRestriction(token, user.name);
}

std::int16_t statusAfterReset(std::int16_t status, bool mustChange)
{
    if (mustChange) {
        return PWDSTATUS_NEEDCHANGE;
    }
    return status == PWDSTATUS_NEEDCHANGE ? PWDSTATUS_NORMAL : status;
}

} // namespace

void UserManagerImpl::resetPassword(const SecurityToken& token, const UserName& user, const PasswordString& newPassword,
                                    bool mustChange)
{
    resetGivenPassword(token, user, newPassword, mustChange, false);
}

void UserManagerImpl::resetPasswordFrom4A(const SecurityToken& token, const UserName& user,
                                          const PasswordString& newPassword, bool mustChange)
{
    resetGivenPassword(token, user, newPassword, mustChange, true);
}

void UserManagerImpl::resetGivenPassword(const SecurityToken& token, const UserName& user,
                                         const PasswordString& newPassword, bool mustChange, bool from4A)
{
    SMAuditObject audit(token, kResetPassword, Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER, SM_PASSWORD_USED,
            SM_EXTERNAL_FAIL, As<SM_NOT_IDLE_USER, LogResult::NotIdleUser>, SM_PWD_INDIC, SM_WRONG_PASSWORD,
            SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::resetPassword", [&] {
            endingSessions(&audit, "UserManagerImpl::resetPassword",
                           [&] { do_resetPassword(token, user, newPassword, mustChange, from4A, audit); });
        });
}

void UserManagerImpl::do_resetPassword(const SecurityToken& token, const UserName& user,
                                       const PasswordString& newPassword, bool mustChange, bool from4A,
                                       SMAuditObject& audit)
{
    constexpr const char* kCaller = "UserManagerImpl:: do_resetPassword";

    const SettledUser target = settleUser(user, audit);
    const bool own = isCaller(token, target);
    const std::int32_t sessionID = checkRightToReset(token, target, from4A && own);
    checkResetAllowed(token, target, own, from4A);

    HashedAside aside;
    hashNewPasswordAside(aside, newPassword, target.name, {});
    const WriteGuard guard(ConfigMutex);
    if (!SMGlobalInfo::getSupportTovinAgent()) {
        checkPasswordValidity(newPassword, target.name, {});
    }
    SMUserInfo record = readStoredUser(target.name, kCaller);
    if (record.userType == REMOTE_USER && !from4A) {
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
    checkPasswordStored(storePassword(record, newPassword, statusAfterReset(record.passwordStatus, mustChange)),
                        kCaller);

    audit.addInfo().setMainDes(logItem(LogResult::User, target.name) +
                               labelled(LogResult::MustChangePassword, yesOrNo(mustChange)));
    audit.setResult(AuditResult::Success);
    announceNewPassword(record, "reset password", sessionID);
    if (!own) {
        sendResetPasswordAlarm(target.name, kCaller);
    }
}

void UserManagerImpl::resetPasswordTMF(const SecurityToken& token, const UserName& user, PasswordString_out newPassword,
                                       bool mustChange)
{
    SMAuditObject audit(token, kResetPassword, Nerbaudit::Minor);
    PasswordString& generated = allocate(newPassword);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_UNKNOWN_USER, As<SM_NOT_IDLE_USER, LogResult::NotIdleUser>,
            SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::resetPassword", [&] {
            endingSessions(&audit, "UserManagerImpl::resetPasswordTMF",
                           [&] { do_resetPasswordTMF(token, user, generated, mustChange, audit); });
        });
}

void UserManagerImpl::do_resetPasswordTMF(const SecurityToken& token, const UserName& user, PasswordString& newPassword,
                                          bool mustChange, SMAuditObject& audit)
{
    constexpr const char* kCaller = "UserManagerImpl:: do_resetPasswordTMF";

    const SettledUser target = settleUser(user, audit);
    const std::int32_t sessionID = checkRightOnUser(token, kResetPassword, target.id);
    checkSMGroupRestriction(token, target.name);
    if (isCaller(token, target)) {
        SM_TRACE(Progress, "UserManagerImpl::do_resetPasswordTMF>>user reset self password");
    }
    if (isOtherModifyAdmin_User(token, target.toIDL())) {
        throw SM_EXCEED_RIGHT();
    }

    newPassword = createNewPassword();
    HashedAside aside;
    storeAside(aside, getIPassword(newPassword));
    const WriteGuard guard(ConfigMutex);
    SMUserInfo record = readStoredUser(target.name, kCaller);
    if (storePassword(record, newPassword, mustChange ? PWDSTATUS_NEEDCHANGE : PWDSTATUS_NORMAL) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl:: do_resetPasswordTMF>>>update user password error!");
        throw SM_MIT_ERROR();
    }

    audit.setResult(AuditResult::Success);
    announceNewPassword(record, "reset password", sessionID);
    sendResetPasswordAlarm(target.name, kCaller);
}

PasswordString UserManagerImpl::createNewPassword()
{
    const Nerb::Secret plain(getRandStrWithWENDU());
    std::vector<char> cipherText;
    if (SMExternalAPI::encryptPassword(plain.text, cipherText) != 0) {
        throw SM_MIT_ERROR();
    }
    return toSequence<PasswordString>(cipherText);
}

void UserManagerImpl::sendResetPasswordAlarm(const std::wstring& userName, const char* caller)
{
    if (!SMGlobalInfo::getSendAlarmFlag()) {
        SM_TRACE(Progress, "Info:UserManagerImpl::sendResetPasswordAlarm>>No need to send alarm");
        return;
    }
    const std::wstring head = userName + textOf(LogResult::AlarmFieldSeparator) + textOf(LogResult::PasswordResetTime) +
                              L"=" + widen(SMDateTime().toTimeString());
    if (pushUserAlarm(AlarmKind::Raise, kPasswordResetAlarm, head, narrow(textOf(LogResult::ResetUserPassword)),
                      AlarmClearing::Manual) != 0) {
        traceAlarmFailure("UserManagerImpl::sendResetPasswordAlarm>>send alarm Fail ");
        SM_TRACE(Failure, "%s>>send alarm Fail ", caller);
    }
}

void UserManagerImpl::getLdapUserPassword(const SecurityToken& token, const UserName& user,
                                          PasswordString_out password) const
{
    PasswordString& kept = allocate(password);
    kept = guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_UNKNOWN_USER, SM_MIT_ERROR, SM_EXCEED_RIGHT>(
        "UserManagerImpl::getUserEPassword", [&] { return do_getLdapUserPassword(token, user); });
}

PasswordString UserManagerImpl::do_getLdapUserPassword(const SecurityToken& token, const UserName& user)
{
    const ReadGuard guard(ConfigMutex);
    const SettledUser owner = settleUser(user);
    checkSMToken(token);
    if (!isSuperUser(token) && !isMyself(token, owner.name)) {
        throw SM_EXCEED_RIGHT();
    }
    IdlBinary kept;
    if (SMDBEngine::GetLdapUserPwd(owner.name, kept) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl::do_getLdapUserPassword>>Got system exception from MIT, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    return toSequence<PasswordString>(kept);
}

} // namespace Nerbsm
