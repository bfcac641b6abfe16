// Replacing a password by giving the old one.

#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSessionManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/UnknownObjects.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Passwords.h"
#include "session/SessionCenter.h"
#include "session/worker/SMDealThread.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

constexpr std::int64_t kWrongPasswordWindow = 1800;
constexpr int kWrongPasswordsUntilPause = 3;
constexpr std::chrono::seconds kWrongPasswordPause{10};

/// The handler that delays a refusal. It runs once the operation's locks are free.
auto pauseIf(const bool& pause)
{
    return [&pause](const SM_WRONG_PASSWORD&) {
        if (pause) {
            Clock::pause(kWrongPasswordPause);
        }
    };
}

/// The status of the token's session when that is the user's own. A session that must change its password is excused
/// from the token check for that password alone.
std::optional<SessionStatus> ownSessionStatus(const SecurityToken& token, const std::wstring& userName)
{
    if (!SMManagerBase::isMyself(token, userName)) {
        return std::nullopt;
    }
    return SessionCenterSingleton::instance()->getSessionStatus(tokenText(token));
}

void checkModifyAllowed(const SecurityToken& token, const std::wstring& userName)
{
    if (!SMGlobalInfo::isSupportUserManager() && !SMManagerBase::isMyself(token, userName)) {
        SM_TRACE(Failure, "UserManagerImpl::do_modifyPassword>>Remote authorization do not modify user's dwp");
        throw CORBA::UNKNOWN();
    }
    checkSMGroupRestriction(token, userName);
    if ((userName == SMGlobalInfo::getSuperUser() && !SMManagerBase::isSuperUser(token)) ||
        SMGlobalInfo::getRestrictedStatus()) {
        throw SM_EXCEED_RIGHT();
    }
}

void liftDutyToChange(const SMUserInfo& user)
{
    if (user.passwordStatus != PWDSTATUS_NEEDCHANGE) {
        return;
    }
    if (SMDBEngine::UpdateUserPwdStatus(user.userName, PWDSTATUS_NORMAL) != STATUS_OK) {
        throw SM_MIT_ERROR();
    }
    SMManagerBase::getSMCacheMgr()->editUser(user.userID,
                                             [](SMUserInfo& cached) { cached.passwordStatus = PWDSTATUS_NORMAL; });
}

void makeUsable(std::int32_t sessionID, SessionStatus status)
{
    if (!SMDBSessionManagerSingleton::instance()->updateStatusByID(sessionID, status).succeeded()) {
        throw SM_MIT_ERROR();
    }
    SessionCenterSingleton::instance()->resumeAfterPasswordChange(sessionID, status);
}

SecuritySession describeSession(const SecurityToken& token)
{
    const std::optional<Session> session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    if (!session) {
        SM_TRACE(Failure, "UserManagerImpl::do_modifyPassword>>findSessionByToken empty");
        throw SM_LOGIN_FAILURE();
    }
    return Session::convertSession(*session);
}

} // namespace

void UserManagerImpl::changePassword(const SecurityToken& token, const UserName& user,
                                     const PasswordString& oldPassword, const PasswordString& newPassword)
{
    SMAuditObject audit(token, L"changePassword", Nerbaudit::Minor);
    bool pause = false;
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_USER, SM_PASSWORD_USED,
            SM_PWD_INDIC, SM_WRONG_PASSWORD, SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR, SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::changePassword",
        [&] {
            endingSessions(&audit, "UserManagerImpl::changePassword",
                           [&] { do_changePassword(token, user, oldPassword, newPassword, audit, pause); });
        },
        pauseIf(pause));
}

void UserManagerImpl::do_changePassword(const SecurityToken& token, const UserName& user,
                                        const PasswordString& oldPassword, const PasswordString& newPassword,
                                        SMAuditObject& audit, bool& pause)
{
    const SettledUser target = settleUser(user, audit);
    checkSMGroupRestriction(token, target.name);
    const bool mustChange = ownSessionStatus(token, target.name) == SessionStatus::MustChangePassword;
    const std::int32_t sessionID = mustChange ? TokenFields(token).sessionID : requireSessionID(token);
    if (isOtherModifyAdmin_User(token, target.toIDL())) {
        throw SM_EXCEED_RIGHT();
    }

    const PasswordRules rules{.oldPassword = &oldPassword, .checkMinAge = true};
    HashedAside aside;
    hashNewPasswordAside(aside, newPassword, target.name, rules);
    const WriteGuard guard(ConfigMutex);
    checkPasswordChange(newPassword, target.name, rules, pause);
    SMUserInfo record = readStoredUser(target.name, "UserManagerImpl::do_changePassword");
    if (record.passwordStatus == PWDSTATUS_CANNOTCHANGE) {
        throw SM_EXCEED_RIGHT();
    }
    checkPasswordStored(storePassword(record, newPassword, kKeepPwdStatus), "UserManagerImpl::do_changePassword");
    liftDutyToChange(record);
    if (mustChange) {
        makeUsable(sessionID, SessionStatus::Active);
    }
    finishPasswordChange(record, sessionID);
    audit.setResult(AuditResult::Success);
}

void UserManagerImpl::modifyPassword(const SecurityToken& token, const char*, const UserName& user,
                                     const PasswordString& oldPassword, const PasswordString& newPassword,
                                     bool& sessionChanged, SecuritySession_out session)
{
    SMAuditObject audit(token, L"modifyPassword", Nerbaudit::Major);
    sessionChanged = false;
    SecuritySession& described = allocate(session);
    bool pause = false;
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_MIT_ERROR, SM_UNKNOWN_USER, SM_PASSWORD_USED, SM_FORBIT_CHANGE,
            SM_NOTREACH_MINVALIDDAY, SM_PWD_INDIC, SM_WRONG_PASSWORD, SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR,
            SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::modifyPassword",
        [&] {
            endingSessions(&audit, "UserManagerImpl::modifyPassword", [&] {
                do_modifyPassword(token, user, oldPassword, newPassword, audit, sessionChanged, described, pause);
            });
        },
        pauseIf(pause));
}

void UserManagerImpl::do_modifyPassword(const SecurityToken& token, const UserName& user,
                                        const PasswordString& oldPassword, const PasswordString& newPassword,
                                        SMAuditObject& audit, bool& sessionChanged, SecuritySession& session,
                                        bool& pause)
{
    // An unknown user is reported only to a caller who has passed the other checks.
    const std::wstring name = storedNameOf(user);
    audit.addInfo().setMainDes(labelled(LogResult::User, name));

    const std::optional<SessionStatus> status = ownSessionStatus(token, name);
    const bool temporary = status == SessionStatus::TemporaryMustChangePassword;
    sessionChanged = temporary || status == SessionStatus::MustChangePassword;
    const std::int32_t sessionID = sessionChanged ? TokenFields(token).sessionID : requireSessionID(token);
    checkModifyAllowed(token, name);

    const PasswordRules rules{.oldPassword = &oldPassword, .checkMinAge = true};
    HashedAside aside;
    hashNewPasswordAside(aside, newPassword, name, rules);
    const WriteGuard guard(ConfigMutex);
    if (settleUser(user).name != name) {
        throwUnknownUser(user.id, name);
    }
    checkPasswordChange(newPassword, name, rules, pause);
    SMUserInfo record = readStoredUser(name, "UserManagerImpl::do_modifyPassword");
    if (record.passwordStatus == PWDSTATUS_CANNOTCHANGE) {
        throw SM_FORBIT_CHANGE();
    }
    if (record.userType == REMOTE_USER) {
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
    checkPasswordStored(storePassword(record, newPassword, kKeepPwdStatus), "UserManagerImpl::do_modifyPassword");
    liftDutyToChange(record);
    if (sessionChanged) {
        makeUsable(sessionID, temporary ? SessionStatus::Temporary : SessionStatus::Active);
        session = describeSession(token);
    }
    finishPasswordChange(record, sessionID);
    audit.setResult(AuditResult::Success);
}

void UserManagerImpl::forceChangePassword(const UserName& user, const PasswordString& newPassword,
                                          const PasswordString& oldPassword)
{
    bool pause = false;
    guarded<SM_UNKNOWN_USER, SM_MIT_ERROR, SM_PASSWORD_USED, SM_EXTERNAL_FAIL, SM_NOTREACH_MINVALIDDAY, SM_PWD_INDIC,
            SM_DB_ERROR, SM_WRONG_PASSWORD, SM_PWD_POLICY_CHECK_ERR>(
        "UserManagerImpl::forceChangePassword>",
        [&] {
            endingSessions(nullptr, "UserManagerImpl::forceChangePassword",
                           [&] { do_forceChangePassword(user, newPassword, oldPassword, pause); });
        },
        pauseIf(pause),
        [](const CORBA::Exception& exception) {
            SM_TRACE(Failure, "UserManagerImpl::forceChangePassword>>>%s exception occur", nameOf(exception));
        });
}

void UserManagerImpl::do_forceChangePassword(const UserName& user, const PasswordString& newPassword,
                                             const PasswordString& oldPassword, bool& pause)
{
    constexpr const char* kCaller = "UserManagerImpl::do_forceChangePassword";

    HashedAside aside;
    hashNewPasswordAside(aside, newPassword, storedNameOf(user), {.oldPassword = &oldPassword});
    ReadGuard checking(ConfigMutex);
    const SMUserInfo checked = readStoredUser(settleUser(user).name, kCaller);
    checkPasswordChange(newPassword, checked.userName, {.oldPassword = &oldPassword}, pause);
    checking.release();

    WriteGuard storing(ConfigMutex);
    SMUserInfo record = readStoredUser(checked.userName, kCaller);
    // A reset between the two locks must not be undone by somebody who knew only the password before it.
    if (EPassword::getBPassword(record.password) != EPassword::getBPassword(checked.password)) {
        throw SM_WRONG_PASSWORD();
    }
    if (storePassword(record, newPassword, kKeepPwdStatus) != STATUS_OK) {
        SM_TRACE(Failure,
                 "UserManagerImpl::do_forceChangePassword>>>UpdateUserPwd in database fail, throw SM_DB_ERROR");
        throw SM_DB_ERROR();
    }
    storing.release();

    finishPasswordChange(record, kNoSession);
}

void UserManagerImpl::hashNewPasswordAside(HashedAside& aside, const PasswordString& password,
                                           const std::wstring& userName, const PasswordRules& rules)
{
    if (aside.record([&] { checkPasswordValidity(password, userName, rules); })) {
        storeAside(aside, getIPassword(password));
    }
}

void UserManagerImpl::checkPasswordChange(const PasswordString& password, const std::wstring& userName,
                                          const PasswordRules& rules, bool& pause)
{
    try {
        checkPasswordValidity(password, userName, rules);
    } catch (const SM_WRONG_PASSWORD&) {
        pause = updateModPwdInfo(userName);
        throw;
    }
}

EngineStatus UserManagerImpl::storePassword(SMUserInfo& user, const PasswordString& password, std::int16_t status)
{
    const IdlBinary transferForm = getIPassword(password);
    convertPWDAlg(user.userName, transferForm, user.lastPwdChangeTime, user.password);
    user.passwordChangeDay = static_cast<std::int32_t>(makeDayBeginTime());

    const SMPolicyCacheMgr& policies = *SMPolicyCacheMgrSingleton::instance();
    // The policy is stored as a short, so the cast gives back the stored value.
    const auto historyMonths = static_cast<std::int16_t>(policies.getPwdHisMonth());
    const EngineStatus stored =
        SMDBEngine::UpdateUserPwd(user, policies.getPasswordHistoryLen(), historyMonths, user.passwordChangeDay,
                                  transferForm, SMGlobalInfo::getLDAPServerSupportSSOFlag(), false, status, false);
    if (stored != STATUS_OK) {
        return stored;
    }
    if (status != kKeepPwdStatus) {
        user.passwordStatus = status;
    }
    getSMCacheMgr()->updateUserPwd(
        user.userID, {user.password, user.passwordStatus, user.passwordChangeDay, user.lastPwdChangeTime});
    return STATUS_OK;
}

void UserManagerImpl::checkPasswordStored(EngineStatus status, const char* caller)
{
    if (status == STATUS_UNKNOWN_USER) {
        SM_TRACE(Failure, "%s>>>update user password failed for unknown user!", caller);
        throw SM_UNKNOWN_USER();
    }
    if (status != STATUS_OK) {
        SM_TRACE(Failure, "%s>>>update user password failed for database err!", caller);
        throw SM_MIT_ERROR();
    }
}

void UserManagerImpl::announceNewPassword(const SMUserInfo& user, const char* what, std::int32_t sessionID)
{
    SessionCenterSingleton::instance()->kickSession(user.userName, sessionID);
    sendUserChanged(toSequence<UserNameSeq>({UserName{user.userID, user.userName.c_str()}}), what,
                    std::to_string(user.passwordChangeDay), sessionID);
}

void UserManagerImpl::finishPasswordChange(const SMUserInfo& user, std::int32_t sessionID)
{
    removeModPwdInfo(user.userName);
    announceNewPassword(user, "modify password", sessionID);
}

bool UserManagerImpl::updateModPwdInfo(const std::wstring& userName)
{
    const std::int64_t now = Clock::now();
    const std::scoped_lock lock(m_modPwdMutex);
    ModPwdInfo& run = m_modPwdInfo[userName];
    run.count = now - run.lastTime < kWrongPasswordWindow ? run.count + 1 : 1;
    run.lastTime = now;
    return run.count >= kWrongPasswordsUntilPause;
}

void UserManagerImpl::removeModPwdInfo(const std::wstring& userName)
{
    const std::scoped_lock lock(m_modPwdMutex);
    if (m_modPwdInfo.erase(userName) == 0) {
        SM_TRACE(Progress, "UserManagerImpl::removeModPwdInfo>>Can not find user: %ls", userName);
    }
}

} // namespace Nerbsm
