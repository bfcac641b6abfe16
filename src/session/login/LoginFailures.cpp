// How a login attempt is refused, counted and locked out.

#include <algorithm>

#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/config/NerbMsg.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/login/LoginProcess.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

// Posts the login record with this status, unless records are switched off, and then throws. The
// status must be set first, because the record is posted as it stands. Neither overload ever
// returns, and callers count on that: they have no code for going on after a refusal.
void LoginProcess::refuse(LogResult cause, LoginRecStatus status, const SM_LOGIN_FAILURE& failure)
{
    setRecordStatus(status);
    insertLoginRec();
    refuse(cause, failure);
}

// Notes the cause for the audit only. Used directly where the attempt may still go on or should
// leave no login record.
void LoginProcess::refuse(LogResult cause, const SM_LOGIN_FAILURE& failure)
{
    m_audit.addInfo().setResult(cause);
    throw failure;
}

void LoginProcess::setRecordStatus(LoginRecStatus status)
{
    m_loginRec.statusID = static_cast<std::int32_t>(status);
}

void LoginProcess::insertLoginRec() const
{
    // Switched off for unknown names and for the calls that only validate a password.
    if (m_writeLoginRec) {
        SMDealThread::post<SMLoginRecInfoPkg>(m_loginRec);
    }
}

void LoginProcess::handleCheckResult(SessionResult result)
{
    // The cases need no `break`, because each handler ends in `refuse` and throws. A handler that
    // came to return would fall through into the next one and refuse for the wrong reason.
    switch (result) {
    case SessionResult::Pass: SM_TRACE(Detail, "LoginProcess::handleCheckResult>>Check system policy success"); return;
    case SessionResult::SingleUserMode: handleCheckSystemModeFail();
    case SessionResult::UnknownUser: handleCheckUserExistFail();
    case SessionResult::SingleSession: handleCheckLoginAgainFail();
    case SessionResult::GroupSessionLimit: handleCheckGroupOverLinkFail();
    case SessionResult::UserSessionLimit: handleCheckUserOverLinkFail();
    default:
        SM_TRACE(Failure, "LoginProcess::handleCheckResult>>Unknown error");
        refuse(LogResult::LoginServiceException, loginFailure(LoginReason::ServiceFailure));
    }
}

void LoginProcess::handleCheckUserExistFail()
{
    // Must come before `checkUserLocked`, which may refuse with a status and so post a record for
    // a name that nobody has.
    m_writeLoginRec = false;
    checkUserLocked(false);
    SM_TRACE(Failure, "LoginProcess::checkUserExist>>unknown user:%ls, Login Rejected, Send Alarm!!!", m_user.userName);
    // Unknown names are counted and locked like known ones, and the client is given the same
    // reason as for a wrong password, so the reason does not tell whether the name exists.
    updateLoginAtmptAndLock();
    checkUserLocked(true, LogResult::LoginUnknownUser);
    throwSpecifyLoginException(LogResult::LoginUnknownUser, false);
}

void LoginProcess::handleCheckSystemModeFail()
{
    SM_LOGIN_FAILURE failure = loginFailure(LoginReason::SingleUserMode, L"single user mode");
    // The super user is refused here because of a session that is already there, so the failure
    // also names who holds the system and from where. Others are refused for not being the super
    // user and get no such details.
    if (isSuperUser()) {
        const std::vector<Session> sessions = SessionCenterSingleton::instance()->findSessionAll(false);
        failure.occupied = true;
        // The session may have ended since the check, so an empty list is possible: then the
        // user's own name and "Unknown" stand in.
        failure.occupyingUser = (sessions.empty() ? m_user.userName : sessions.front().getUserName()).c_str();
        failure.occupyingTerminal = widen(sessions.empty() ? "Unknown" : sessions.front().getTerminalID()).c_str();
        SM_TRACE(Warning,
                 "LoginProcess::handleCheckSystemModeFail>>single user mode and exist a session already, "
                 "current SuperUser login rejected. Send Alarm!");
    } else {
        SM_TRACE(Warning,
                 "LoginProcess::handleCheckSystemModeFail>>single user mode only permit superuser login, current "
                 "user:%ls login rejected. Send Alarm!",
                 m_user.userName);
    }
    writeSystemLog(SessionLog::RefusedInSingleUserMode,
                   m_user.userName + L";;" + widen(NerbGetResString("only_one_superuser")));
    refuse(LogResult::LoginSingleUserMode, LoginRecStatus::SingleUserMode, failure);
}

void LoginProcess::handleCheckLoginAgainFail()
{
    SM_TRACE(Warning,
             "LoginProcess::checkLoginAgainFail>>Single Session Mode and user:%ls login again. Login Rejected, Send "
             "Alarm",
             m_user.userName);
    traceAlarmFailure("LoginProcess::checkloginagain delete send alarm single Session!");
    refuse(LogResult::LoginAlreadyLoggedIn, LoginRecStatus::AlreadyLoggedIn,
           loginFailure(LoginReason::AlreadyLoggedIn, L"user has login"));
}

void LoginProcess::handleCheckUserOverLinkFail()
{
    SM_TRACE(Warning, "SessionCenter::handleCheckUserOverLinkFail>>>userName: %ls over max session limit",
             m_user.userName);
    refuse(LogResult::LoginTooManyConnections, LoginRecStatus::UserSessionLimit,
           loginFailure(LoginReason::UserSessionLimit, L"exceed user max session limit"));
}

void LoginProcess::handleCheckGroupOverLinkFail()
{
    SM_TRACE(Warning, "LoginProcess::handleCheckGroupOverLinkFail>>>userName=%ls group over max session limit",
             m_user.userName);
    refuse(LogResult::GroupSessionLimit, LoginRecStatus::GroupSessionLimit,
           loginFailure(LoginReason::GroupSessionLimit, L"group over max session limit"));
}

bool LoginProcess::isExemptFromLocking() const
{
    // Go by the use and not by the name of the policy: when it is true, the super user's failures
    // are not counted.
    return isSuperUser() && SMPolicyCacheMgrSingleton::instance()->isSuperUserAllowLocked();
}

void LoginProcess::updateLoginAtmptAndLock() const
{
    SessionCenterSingleton::instance()->recordAttemptLogin(m_user.userID, m_user.userName, m_terminal);
}

// Returns quietly when the user is not locked, and otherwise always throws. `lockedNow` means that
// the present attempt caused the lock: its terminal then joins the addresses, and the client is
// told of the lock whatever the cause. Without it the lock is an older one, and the terminal is
// left out.
void LoginProcess::checkUserLocked(bool lockedNow, LogResult cause)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    auto attempt = center.findAttempt(m_user.userName);
    if (!attempt || !attempt->lockFlag) {
        return;
    }
    SM_TRACE(Warning, "LoginProcess::checkUserLocked>>user:%ls has been locked, Forbid Login, Send Alarm!!!",
             m_user.userName);
    if (lockedNow) {
        center.addAttemptIP(m_user.userName, m_terminal);
        // The attempt was fetched before the centre took the address, so it is added here as well
        // for the alarm below.
        attempt->attemptIPs.push_back(m_terminal);
    }
    if (sendReachMaxLoginAlarm(attempt->attemptIPs) != 0) {
        // A failed alarm is only traced; the user is refused all the same.
        traceAlarmFailure("LoginProcess::checkUserLocked>>>send alarm Fail ");
    }
    throwSpecifyLoginException(cause, lockedNow);
}

int LoginProcess::sendReachMaxLoginAlarm(const std::vector<std::string>& addresses) const
{
    constexpr std::size_t kLongestText = 247;

    std::string text = NerbGetResString("Maximum_login_attempts") + "=" +
                       std::to_string(SMPolicyCacheMgrSingleton::instance()->getMaxLoginNum()) +
                       NerbGetResString("Client_IP_Host") + "=";
    for (const char* separator = ""; const std::string& address : addresses) {
        text += std::exchange(separator, ",") + address;
    }
    // The limit leaves room for the three dots: a text of 300 bytes becomes at most 247 + 3 = 250.
    if (text.size() > kLongestText) {
        text = std::string(Nerb::cutUtf8(text, kLongestText)) + "...";
    }
    return SessionCenter::SendAlarm(AlarmKind::Raise, SessionCenterSingleton::instance()->getLoginAttmpMaxAlarmID(),
                                    m_user.userName, text);
}

// Picks reason, status and record for a cause, and always throws. The text with the remaining
// attempts goes along with every one of these failures.
void LoginProcess::throwSpecifyLoginException(LogResult cause, bool lockedNow)
{
    const std::wstring text = describeRemainingAttempts(cause);
    SM_TRACE(Progress, "LoginProcess::checkPassword>>user: remainTimes and releaseTime is :%ls ", text);
    const auto failure = [&](LoginReason reason) {
        return loginFailure(lockedNow ? LoginReason::UserLocked : reason, text.c_str());
    };

    switch (cause) {
    case LogResult::LoginUnknownUser: refuse(cause, failure(LoginReason::WrongCredentials));
    case LogResult::LoginWrongPassword:
        // While another road may follow, no record is posted, because that road will post its own.
        // Otherwise one login could leave a failed record beside a successful one.
        if (!m_finalAttempt) {
            refuse(cause, failure(LoginReason::WrongCredentials));
        }
        refuse(cause, LoginRecStatus::WrongPassword, failure(LoginReason::WrongCredentials));
    case LogResult::LoginInvalidUser:
        refuse(cause, LoginRecStatus::InvalidAccount, failure(LoginReason::InvalidAccount));
    default:
        // A fresh lock is recorded as the wrong password that caused it, an older one as a login
        // to a locked account.
        if (lockedNow) {
            refuse(LogResult::LoginWrongPassword, LoginRecStatus::WrongPassword, failure(LoginReason::UserLocked));
        }
        refuse(LogResult::LoginUserLocked, LoginRecStatus::AlreadyLocked, failure(LoginReason::UserLocked));
    }
}

/// "attempts left:minutes that a lock lasts".
std::wstring LoginProcess::describeRemainingAttempts(LogResult cause) const
{
    // Stands for "no limit applies": there is no attempt on record, or the super user is exempt.
    // With a release time of 30 minutes the text is then "99:30".
    constexpr int kNotCounted = 99;

    const SMPolicyCacheMgr& policies = *SMPolicyCacheMgrSingleton::instance();
    int remaining = kNotCounted;
    int minutes = policies.getReleaseTime();
    const auto attempt = SessionCenterSingleton::instance()->findAttempt(m_user.userName);
    if (attempt && !(cause == LogResult::LoginWrongPassword && isExemptFromLocking())) {
        // With a limit of 5 and 3 failures, 2 are left. The count may pass the limit, for instance
        // after the policy was lowered, so it is kept from going below 0.
        remaining = attempt->lockFlag ? 0 : std::max(policies.getMaxLoginNum() - attempt->attemptNum, 0);
        minutes = SessionCenter::getRemainMinutes(*attempt);
        // Less than a minute is shown as 1, so that a lock still in force is not announced as
        // over.
        minutes = minutes == 0 ? 1 : minutes;
    }
    return std::to_wstring(remaining) + L":" + std::to_wstring(minutes);
}

} // namespace Nerbsm
