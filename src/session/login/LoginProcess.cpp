// The roads of a login attempt, from its arguments to its session.

#include "session/login/LoginProcess.h"

#include "framework/Operation.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/CallBudget.h"
#include "platform/os/Utf8.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "session/SMSessionID.h"
#include "session/SessionCenter.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"
#include "user/accounts/AccountSteps.h"

namespace Nerbsm {

namespace {

// Decides only what `Init` traces: a longer name is kept whole, but its length is traced instead
// of the name.
constexpr std::size_t kLongestExpectedName = 127;
constexpr std::size_t kLongestTerminal = 200;

/// 0 while no warning is due, -1 once the password has expired.
std::int32_t daysUntilExpiry(std::int64_t expiry)
{
    // Days are rounded up, so with a warning period of 10 days, 864001 seconds left give 0, 864000
    // give 10, and a single second still gives 1.
    const std::int64_t left = expiry - Clock::now();
    if (left > SMPolicyCacheMgrSingleton::instance()->getTipOfPwdWillExpire() * kSecondsPerDay) {
        return 0;
    }
    return left <= 0 ? -1 : static_cast<std::int32_t>((left + kSecondsPerDay - 1) / kSecondsPerDay);
}

/// Whether a remote road may follow a failed local check of the user's password, and store it. The same for a known
/// name and an unknown one, even where a known one's mirror keeps no password, so that a refusal costs as many hashes
/// for a name that nobody has.
bool mayMirrorRemotely(const std::wstring& name, bool isTicket)
{
    // The super user and the local mode are left out because `loginMode` never sends them down a
    // remote road.
    return !isTicket && name != SMGlobalInfo::getSuperUser() && SMGlobalInfo::getLoginMode() != LoginMode::Local;
}

} // namespace

// Does the hashing that a login with this password may need: the check itself, made with a null
// record when the name is unknown, and a new stored form. That form is needed when a matching
// password is stored in an outdated way, or when a remote road may still accept one that did not
// match here. An empty password costs no hash at all.
LoginHashes::LoginHashes(const UserName& user, const PasswordString& password, bool isTicket)
{
    if (password.length() == 0) {
        return;
    }
    // The name must be made just as in `Init`, or the record found here could be another one than
    // the login uses.
    const std::wstring name = getUserName(user, !SMGlobalInfo::getUserNameSensitive());
    const std::optional<SMUserInfo> record = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(name);
    const SMUserInfo* found = record ? &*record : nullptr;
    const bool matched = checkAside(*this, password, found);
    if ((matched && record && needsRehash(*record)) || (!matched && mayMirrorRemotely(name, isTicket))) {
        storeAside(*this, getIPassword(password));
    }
}

LoginProcess::LoginProcess(const UserName& user, const PasswordString& password, const char* terminal,
                           std::int16_t clientType, bool audited, bool isTicket)
    : m_password(password), m_isTicket(isTicket), m_clientType(clientType), m_audited(audited)
{
    Init(user, terminal);
}

// No password comes this way, so `m_password` stays empty. `getUserFullInfo` judges the two
// strings instead, and `loginMode` keeps the attempt on the local road.
LoginProcess::LoginProcess(const UserName& user, std::string sRan, std::string authcode, const char* terminal,
                           std::int16_t clientType, bool audited)
    : m_isLMTLogin(true),
      m_sRan(std::move(sRan)),
      m_authcode(std::move(authcode)),
      m_clientType(clientType),
      m_audited(audited)
{
    Init(user, terminal);
}

LoginProcess::~LoginProcess()
{
    // Done in the destructor so that it happens however the attempt ends. By then `refuse` or
    // `loginsuccess` has set the result, even when a check threw.
    m_audit.CAuditBegin();
}

void LoginProcess::Init(const UserName& user, const char* terminal)
{
    m_user.userName = getUserName(user, !SMGlobalInfo::getUserNameSensitive());
    // Stays so until a record is loaded, so the type of an unknown user is never mistaken for a
    // real one.
    m_user.userType = UNKNOWN_USER_TYPE;
    const std::wstring& name = m_user.userName;
    if (name.size() > kLongestExpectedName) {
        SM_TRACE(Progress, "LoginProcess::LoginProcess>>username's length is too long: %d", name.size());
    } else {
        SM_TRACE(Progress, "LoginProcess::LoginProcess>>user: %ls start login", name);
    }

    const std::string_view address = terminal ? terminal : "";
    m_terminal = Nerb::cutUtf8(address.substr(0, address.find(':')), kLongestTerminal);
    if (m_terminal.empty()) {
        SM_TRACE(Warning, "LoginProcess::LoginProcess>>User:%ls use empty terminal login!", name);
    }
    SM_TRACE(Progress, "LoginProcess::LoginProcess>>Login input terminal ip: %s", m_terminal);

    m_loginRec.startTime = static_cast<std::int32_t>(Clock::now());
    m_loginRec.userName = name;
    m_loginRec.terminalID = m_terminal;

    m_audit.setSecurityLevel(Nerbaudit::Minor);
    m_audit.addInfo().setMainDes(textOf(LogResult::User) + textOf(LogResult::LabelSeparator) + name);
}

void LoginProcess::setAuditParam(UserType type)
{
    m_audit.setAuditParam(m_user.userName, type, widen(m_terminal), L"login", Nerbaudit::Minor);
}

// For calls that validate without logging in. Wrong passwords are still counted there and may
// still lock the user.
void LoginProcess::leaveNoRecords()
{
    m_audit.setWritable(false);
    m_writeLoginRec = false;
}

bool LoginProcess::isSuperUser() const
{
    return m_user.userName == SMGlobalInfo::getSuperUser();
}

// The super user and LMT logins are always checked here, whatever mode is configured, so they do
// not depend on a remote server.
LoginMode LoginProcess::loginMode() const
{
    return isSuperUser() || m_isLMTLogin ? LoginMode::Local : SMGlobalInfo::getLoginMode();
}

// Runs the checks that hold for every road, then lets `authenticate` choose the road.
// `loginsuccess` fills the outcome on the way, and each refusal leaves as an exception.
LoginProcess::Outcome LoginProcess::login(bool hidden)
{
    if (!m_audited) {
        m_audit.setWritable(false);
    }
    checkClientType();
    getUserFullInfo();
    checkTokenFields();
    // The terminal comes first, so that nobody can lock the super user out from an address that it may not use.
    if (isSuperUser() && m_user.accountValidity) {
        checkTerminal();
        // A wrong password throws here, so it is counted once, although `checkUserPolicy` makes
        // the same check again on the local road.
        checkPassword();
    }
    authenticate(hidden);
    return m_outcome;
}

void LoginProcess::authenticate(bool hidden)
{
    const LoginMode mode = loginMode();
    SM_TRACE(Progress, "LoginProcess::LoginProcess>>auth mode: %d, userType: %d, isExist=%d", mode, m_user.userType,
             m_userExists);
    // Relies on `AuthMode` having the same values as `LoginMode` for the configured modes.
    m_outcome.mode = static_cast<AuthMode>(mode);
    // False in the two modes with a second road, so that a wrong password on the first one posts
    // no login record. It is set again before the second road is taken.
    m_finalAttempt = mode == LoginMode::Local || mode == LoginMode::Remote;

    if (mode == LoginMode::Local) {
        localLogin(hidden, AuthMode::Local);
    } else if (mode == LoginMode::Remote) {
        remoteLogin(hidden, AuthMode::Remote);
    } else if (mode == LoginMode::RemoteLocal) {
        // Only an unavailable remote side opens the local road. If the remote side answers and
        // refuses, that refusal stands.
        if (!passesUnless(LoginReason::RemoteUnavailable, [&] { remoteLogin(hidden, AuthMode::RemoteFirst); })) {
            m_outcome.mode = AuthMode::FellBackToLocal;
            m_finalAttempt = true;
            localLogin(hidden, AuthMode::LocalFallBackFailed);
        }
    } else if (!passesUnless(LoginReason::WrongCredentials, [&] { localLogin(hidden, AuthMode::LocalFirst); })) {
        // Reached for a wrong password and for an unknown name, since both are refused as wrong
        // credentials. A locked user or an invalid account is refused without asking the remote
        // side.
        m_outcome.mode = AuthMode::FellBackToRemote;
        m_finalAttempt = true;
        remoteLogin(hidden, AuthMode::RemoteFallBackFailed);
    }
}

// Remote users have no password to compare with here unless the configuration says that theirs are
// recorded.
bool LoginProcess::lacksLocalPassword() const
{
    return m_userExists && m_user.userType == REMOTE_USER && loginMode() != LoginMode::Local &&
           !SMGlobalInfo::getIsRecordRemoteUserPwdFlag();
}

void LoginProcess::localLogin(bool hidden, AuthMode onFailure)
{
    const bool remoteMayFollow = onFailure == AuthMode::LocalFirst;
    if (!hidden) {
        SM_TRACE(Progress, remoteMayFollow ? "LoginProcess::localLogin2>>Need to check system policy"
                                           : "LoginProcess::localLogin1>>Need to check session policy");
    }
    onRoad(onFailure, [&] {
        if (lacksLocalPassword()) {
            SM_TRACE(Progress,
                     "LoginProcess::%s>>when LoginMode is not Local, and do not save password in database, stop "
                     "LocalLogin.",
                     remoteMayFollow ? "localLogin2" : "localLogin1");
            // Refused as wrong credentials, which lets a `LocalFirst` login go on to the remote
            // road. It bypasses `checkPassword`, so nothing is counted against a user who may have
            // typed the right password.
            throwSpecifyLoginException(LogResult::LoginWrongPassword, false);
        }
        checkUserPolicy();
        // A hidden login is checked against neither the system mode nor the session limits; the
        // unlimited client type is spared only the limits.
        loginsuccess(
            {.hidden = hidden, .checkSystem = !hidden, .checkLinks = !hidden && m_clientType != kUnlimitedClientType});
    });
}

// Turns a checked user into a session. It can still refuse, because the system mode and the
// session limits are looked at only here, so every road has to end in it.
Session LoginProcess::loginsuccess(Admission admission)
{
    // The login may have waited since its frame looked at the lease, and the session admitted here is its answer.
    OperationDetail::requireLease();
    const std::int32_t sessionID = SMSessionIDSingleton::instance()->getSessionID();
    SM_TRACE(Failure, "LoginProcess::loginsuccess>>acquire sessionID:%ld", sessionID);
    if (m_terminal.empty()) {
        SM_TRACE(Warning, "LoginProcess::loginsuccess>>use empty terminal login");
    }
    SM_TRACE(Progress, "LoginProcess::loginsuccess>>login terminal:%s", m_terminal);
    m_loginRec.recID = sessionID;
    // Set in advance for the record posted below. If the session is refused, the handler
    // overwrites it and posts the record itself, already with this session's id.
    setRecordStatus(LoginRecStatus::Online);

    m_outcome.loginTime = Clock::now();
    Session session(sessionID, m_user.userName, {}, {}, m_terminal, m_outcome.loginTime, SMGlobalInfo::Active,
                    static_cast<UserType>(m_user.userType), m_user.userID, m_clientType, !admission.hidden);
    // Checks and adds in one call. Anything but a pass throws, so the token is handed out and
    // success is audited only for a session that was admitted.
    handleCheckResult(
        SessionCenterSingleton::instance()->checkAndAddSession(session, admission.checkSystem, admission.checkLinks));
    SM_TRACE(Progress, "LoginProcess::loginsuccess>>return token is:%s", session.getToken().getPrintInfo());
    m_outcome.token = session.getToken().toSecurityToken();
    Nerb::CallBudget::noteDone(); // the login is done: what follows may wait, but not fail it

    SMDealThread::post<SMLoginPkg>(session, m_loginRec, m_authSessionID);
    m_audit.setToken(m_outcome.token);
    m_audit.setResult(AuditResult::Success);
    renewStoredForm();
    return session;
}

void LoginProcess::renewStoredForm() const
{
    // Only a password that proved right may be stored anew. For an LMT login the flag speaks of
    // the digest, and there is no password to store.
    if (m_passwordCorrect && !m_isLMTLogin) {
        rehashPassword(m_user, m_password);
    }
}

SecurityToken LoginProcess::neLogin()
{
    return login(true).token;
}

// Takes no road: it goes by the local record alone, whatever the login mode. The session is
// hidden, yet unlike in `neLogin` the system mode still applies to it.
SecurityToken LoginProcess::assignedLogin()
{
    checkClientType();
    getUserFullInfo();
    checkTokenFields();
    checkUserExist();
    // Refused like any login, but not counted: a component's calls must not lock the user out.
    if (!m_user.accountValidity) {
        SM_TRACE(Progress, "LoginProcess::assignedLogin>>user:%ls's account is invalid", m_user.userName);
        throwSpecifyLoginException(LogResult::LoginInvalidUser, false);
    }
    if (!m_passwordCorrect) {
        SM_TRACE(Progress, "LoginProcess::assignedLogin>>wrong password!");
        throw loginFailure(LoginReason::WrongCredentials, L"wrong password");
    }
    loginsuccess({.hidden = true, .checkSystem = true});
    return m_outcome.token;
}

// Checks against the local record only and opens no session.
void LoginProcess::validatePasswd()
{
    leaveNoRecords();
    getUserFullInfo();
    checkUserExist();
    checkPassword();
}

// Each output is set only when it applies: `lockMinutes` when the refusal is due to a lock,
// `expiryDays` when the password is right. The refusal itself always reaches the caller.
void LoginProcess::validatePasswdForAsnNB(std::int32_t& lockMinutes, std::int32_t& expiryDays)
{
    leaveNoRecords();
    try {
        getUserFullInfo();
        checkUserExist();
        checkUserState();
        checkAccountValid();
        checkPassword();
    } catch (const SM_LOGIN_FAILURE& failure) {
        const auto attempt = SessionCenterSingleton::instance()->findAttempt(m_user.userName);
        // The attempt is read again after the failure, so the lock may have gone meanwhile; then
        // the minutes stay as the caller set them.
        if (reasonOf(failure) == LoginReason::UserLocked && attempt && attempt->lockFlag) {
            SM_TRACE(Warning, "LoginProcess::validatePasswdForAsnNB>>user:%ls has been locked!!!", m_user.userName);
            lockMinutes = SessionCenter::getRemainMinutes(*attempt);
        }
        throw;
    }
    // An expired password is not refused here but reported as -1.
    expiryDays = daysUntilExpiry(m_passwordExpiry);
}

// Follows the same modes as `authenticate`, but no session comes of it and the terminal, duration
// and expiry checks of a local login are left out.
void LoginProcess::validateUnlockTerminal()
{
    leaveNoRecords();
    getUserFullInfo();
    const LoginMode mode = loginMode();
    SM_TRACE(Progress, "LoginProcess::validateUnlockTerminal>>login mode %d, userType=%d  isExist=%d", mode,
             m_user.userType, m_userExists);

    if (mode == LoginMode::Local) {
        localValidateUnlockTerminal(AuthMode::Local);
    } else if (mode == LoginMode::Remote) {
        remoteValidateUnlockTerminal(AuthMode::Remote);
    } else if (mode == LoginMode::RemoteLocal) {
        // Both steps report the same mode, so a failure looks alike whichever of them caused it.
        constexpr AuthMode road = AuthMode::LocalFallBackFailed;
        if (!passesUnless(LoginReason::RemoteUnavailable, [&] { remoteValidateUnlockTerminal(road); })) {
            localValidateUnlockTerminal(road);
        }
    } else {
        // Wider than in `authenticate`: any login failure on the local side leads to the remote
        // one, not just wrong credentials. Other exceptions pass through.
        try {
            localValidateUnlockTerminal(AuthMode::LocalFirst);
        } catch (const SM_LOGIN_FAILURE&) {
            remoteValidateUnlockTerminal(AuthMode::RemoteFallBackFailed);
        }
    }
}

void LoginProcess::localValidateUnlockTerminal(AuthMode onFailure)
{
    onRoad(onFailure, [&] {
        if (lacksLocalPassword()) {
            SM_TRACE(Progress,
                     "LoginProcess::localValidateUnlockTerminal>>when LoginMode is not Local, and do not "
                     "save password in database, stop LocalUnlock.");
            throwSpecifyLoginException(LogResult::LoginWrongPassword, false);
        }
        // Refused without being counted, unlike in `checkAccountValid`. Existence is tested first,
        // because for an unknown name no record was loaded whose validity could be read.
        if (m_userExists && !m_user.accountValidity) {
            SM_TRACE(Progress,
                     "LoginProcess::localValidateUnlockTerminal>>user account invalid, forbbid to unlock other user.");
            throwSpecifyLoginException(LogResult::LoginInvalidUser, false);
        }
        checkUserExist();
        checkPassword();
    });
}

} // namespace Nerbsm
