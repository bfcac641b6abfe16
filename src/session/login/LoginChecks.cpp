// The checks of a login attempt. Each one returns or refuses.

#include <fstream>

#include "platform/log/Trace.h"
#include "platform/os/Root.h"
#include "runtime/LoginDuration.h"
#include "session/SessionCenter.h"
#include "session/acl/ACLManager.h"
#include "session/login/LoginProcess.h"
#include "session/login/SMConfigUtility.h"

namespace Nerbsm {

namespace {

/// The only terminal that may log in while the system is being initialised.
constexpr std::string_view kInitializingTerminal = "1.1.1.1";

} // namespace

void LoginProcess::checkClientType()
{
    if (!SessionCenterSingleton::instance()->findClientType(m_clientType)) {
        SM_TRACE(Warning, "LoginProcess::checkClientType>>Wrong client type: %d", m_clientType);
        // The user's record is not loaded yet, so the audit can only carry the unknown type.
        setAuditParam(UNKNOWN_USER_TYPE);
        refuse(LogResult::LoginUnknownClientType, LoginRecStatus::WrongType,
               loginFailure(LoginReason::UnknownClientType));
    }
}

// Loads the record and judges the password, but refuses only when the service itself fails. An
// unknown name leaves `m_user` as it was typed, with both flags false: the later checks decide
// about it, and a remote road may still be tried.
void LoginProcess::getUserFullInfo()
{
    try {
        SMConfigUtility::CheckedUser checked = SMConfigUtility::checkUser(m_user.userName, m_password);
        m_user = std::move(checked.record);
        m_userExists = true;
        m_passwordExpiry = checked.passwordExpiry;
        m_passwordCorrect = checked.passwordCorrect;
        // Such a login brings no password, so what `checkUser` said about it does not count: the
        // attempt is correct exactly when `checkLMTKeyInfo` gives a digest.
        if (m_isLMTLogin) {
            const auto digest =
                SessionCenterSingleton::instance()->checkLMTKeyInfo(m_sRan, m_user.userName, m_authcode);
            m_passwordCorrect = digest.has_value();
            m_digest = digest.value_or("");
        }
    } catch (const SM_UNKNOWN_USER&) {
        SM_TRACE(Failure, "LoginProcess::getUserFullInfo>>SM_UNKNOWN_USER Error, Maybe User:%ls has been deleted.",
                 m_user.userName);
        m_userExists = false;
        m_passwordCorrect = false;
        m_audit.addInfo().setResult(LogResult::LoginUnknownUser);
    } catch (...) {
        SM_TRACE(Failure, "LoginProcess::getUserFullInfo>>get userinfo catch unknown exception!!!");
        setAuditParam(UNKNOWN_USER_TYPE);
        refuse(LogResult::LoginServiceException, loginFailure(LoginReason::ServiceFailure, L"MIT error"));
    }
    setAuditParam(m_userExists ? static_cast<UserType>(m_user.userType) : UNKNOWN_USER_TYPE);
}

/// The name and the terminal become fields of the token, where a ";" would shift the user id and the session number.
void LoginProcess::checkTokenFields()
{
    constexpr char separator = SMGlobalInfo::getListsepChar();
    if (m_user.userName.empty() || m_user.userName.find(separator) != std::wstring::npos) {
        m_writeLoginRec = false;
        throwSpecifyLoginException(LogResult::LoginUnknownUser, false);
    }
    if (m_terminal.find(separator) != std::string::npos) {
        // A login record is posted for a known user only, as with the other refusals of unknown
        // names.
        m_writeLoginRec = m_userExists;
        refuseTerminal();
    }
}

// The checks of the local road, in an order that decides which reason is given: the first one that
// fails throws. Existence comes first, because the others read the loaded record. The password
// comes before terminal, duration and expiry, so within this method a caller with a wrong password
// never learns about those three. Remote users are not held to the terminal ACLs.
void LoginProcess::checkUserPolicy()
{
    checkUserExist();
    checkAccountValid();
    checkUserState();
    checkInterType();
    checkPassword();
    if (m_user.userType != REMOTE_USER) {
        SM_TRACE(Warning, "LoginProcess::checkUserPolicy()>>userInfo.usertype :%d,_userInfo.name: %ls", m_user.userType,
                 m_user.userName);
        checkTerminal();
    }
    checkLoginduration();
    // An expired password does not stop the login: this one reason is turned into false and
    // traced. `checkpassExpiryDate` refuses without a status, so it posts no login record, and the
    // attempt still has just the one that its success will post.
    if (!passesUnless(LoginReason::PasswordExpired, [&] { checkpassExpiryDate(); })) {
        SM_TRACE(Warning, "LoginProcess::login>>User:%ls's password expired!", m_user.userName);
    }
}

void LoginProcess::checksystemmode()
{
    if (SessionCenterSingleton::instance()->checkSystemMode(m_user.userName) != SessionResult::Pass) {
        handleCheckSystemModeFail();
    }
}

void LoginProcess::checkUserExist()
{
    if (!m_userExists) {
        handleCheckUserExistFail();
    }
}

// An invalid account is handled like a wrong password. A lock that already exists is reported
// before anything is counted; then the attempt is counted; then a lock that this very attempt
// brought about is reported as new. Only when there is no lock either way does the plain refusal
// at the end apply.
void LoginProcess::checkAccountValid()
{
    if (m_user.accountValidity) {
        return;
    }
    SM_TRACE(Warning, "LoginProcess::checkAccountValid>>user:%ls's account is invalid, Send Alarm!!!", m_user.userName);
    checkUserLocked(false);
    updateLoginAtmptAndLock();
    checkUserLocked(true, LogResult::LoginInvalidUser);
    throwSpecifyLoginException(LogResult::LoginInvalidUser, false);
}

void LoginProcess::checkUserState()
{
    if (SessionCenterSingleton::instance()->isFirstSessionInactive(m_user.userName)) {
        SM_TRACE(Warning, "LoginProcess::checkUserState>>user:%ls has been locked. Login Rejected, Send Alarm!!!",
                 m_user.userName);
        refuse(LogResult::LoginUserLocked, LoginRecStatus::SessionLocked,
               loginFailure(LoginReason::SessionLocked, L"user locked"));
    }
}

void LoginProcess::checkInterType()
{
    if (m_user.userType == EXTERNAL_USER) {
        SM_TRACE(Warning,
                 "LoginProcess::checkInterType>>user:%ls type wrong, forbid external user login. Login Rejected. Send "
                 "Alarm!!!",
                 m_user.userName);
        refuse(LogResult::LoginWrongUserType, LoginRecStatus::WrongType,
               loginFailure(LoginReason::NorthboundAccount, L"cann't use northbound use login  account login"));
    }
}

void LoginProcess::checkPassword()
{
    // Stands before the look at the password, so the right password does not open a locked
    // account.
    checkUserLocked(false);
    if (m_passwordCorrect) {
        // Earlier failures no longer count once the right password has been given.
        SessionCenterSingleton::instance()->removeAttempt(m_user.userName, false);
        SM_TRACE(Progress,
                 "LoginProcess::checkPassword>>user:%ls's password is correct,check pass! checkLMTInfo:(0 means not "
                 "check LMTinfo, other means check):%d ",
                 m_user.userName, m_isLMTLogin);
        return;
    }
    SM_TRACE(Progress,
             "LoginProcess::checkPassword>>user:%ls use wrong password login again, Send Alarm!!! checkLMTInfo:(0 "
             "means not check LMTinfo, other means check):%d ",
             m_user.userName, m_isLMTLogin);
    if (isExemptFromLocking()) {
        SM_TRACE(Progress, "LoginProcess::checkPassword>>SuperUserNotAllowLocked in on, super user can not be locked");
    } else {
        updateLoginAtmptAndLock();
    }
    // Finds a lock only if the attempt just counted reached the limit, or one was there all along;
    // otherwise the wrong password is refused with the attempts that are left.
    checkUserLocked(true);
    throwSpecifyLoginException(LogResult::LoginWrongPassword, false);
}

void LoginProcess::checkTerminal()
{
    // Comes before the super user's exception below, so during initialisation even an address of
    // this host is refused unless it is the one terminal allowed.
    if (isSystemInit() && m_terminal != kInitializingTerminal) {
        SM_TRACE(Failure, "LoginProcess::checkTerminal>>Init System, only allow local login!!!");
        refuse(LogResult::LoginSystemInitializing, LoginRecStatus::SystemInitializing,
               loginFailure(LoginReason::SystemInitializing, L"Init System"));
    }
    const ACLManager& acls = *ACLManagerSingleton::instance();
    // The super user needs no ACL on this host itself, so no change of the ACLs can shut that way
    // in. From elsewhere the ACLs bind it like anybody.
    if (isSuperUser() && acls.isInLocalHostIPList(m_terminal)) {
        return;
    }
    if (!acls.checkLoginIPValid(m_user.userID, m_terminal)) {
        refuseTerminal();
    }
    SM_TRACE(Progress, "LoginProcess::checkTerminal>>match terminl");
}

void LoginProcess::refuseTerminal()
{
    SM_TRACE(Warning, "LoginProcess::checkTerminal>>user:%ls use invalid terminal:%s login, Send Alarm!!!",
             m_user.userName, m_terminal);
    refuse(LogResult::LoginInvalidTerminal, LoginRecStatus::InvalidTerminal,
           loginFailure(LoginReason::InvalidTerminal, L"invalid terminal"));
}

bool LoginProcess::isSystemInit()
{
    // Looked up anew at each call, so creating or removing the marker file takes effect at the
    // next login without a restart.
    const bool initializing = std::ifstream(Nerb::rootPath() / "init/.initing").is_open();
    if (initializing) {
        SM_TRACE(Warning, "LoginProcess::isSystemInit>>system is initing!");
    }
    return initializing;
}

void LoginProcess::checkLoginduration()
{
    // The qualification is needed: the method hides the free function of the same name, and an
    // unqualified call would look no further than the class.
    if (!Nerbsm::checkLoginduration(m_user.userName, SMDateTime(), m_user.igFlag, m_user.loginDuration)) {
        SM_TRACE(Warning, "user:%ls login in invalid duration, Send Alarm!!!", m_user.userName);
        refuse(LogResult::LoginInvalidPeriod, LoginRecStatus::OutsideDuration,
               loginFailure(LoginReason::OutsideDuration, L"invalid login duration"));
    }
}

void LoginProcess::checkpassExpiryDate()
{
    // The very second of the expiry already counts as expired, which agrees with
    // `daysUntilExpiry`, where 0 seconds left give -1.
    if (Clock::now() >= m_passwordExpiry) {
        SM_TRACE(Warning, "LoginProcess::checkpassExpiryDate>>user:%ls's password has expired, Send Alarm!!!",
                 m_user.userName);
        refuse(LogResult::LoginPasswordExpired, loginFailure(LoginReason::PasswordExpired, L"password expired"));
    }
}

} // namespace Nerbsm
