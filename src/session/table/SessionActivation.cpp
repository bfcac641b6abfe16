// Signs of life: heartbeats, waking a dormant session, and rebuilding one from its row after a restart.

#include "db/mappers/SMDBSessionManager.h"
#include "framework/SMManagerBase.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/acl/ACLManager.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

/// For how long after falling silent, or after the service's start, a session can be brought back.
constexpr std::int64_t kReturnSeconds = 1800;

const char* nameOfDead(SessionStatus status)
{
    switch (status) {
    case SessionStatus::KickedOut: return "SM_BE_KICKOUT";
    case SessionStatus::SingleUserMode: return "SM_BE_SINGLEMODE";
    case SessionStatus::Disabled: return "SM_BE_DISABLE";
    case SessionStatus::SingleSession: return "SM_BE_SIGNLESESSION";
    case SessionStatus::OutsideDuration: return "SM_BE_NOT_IN_DURATION";
    case SessionStatus::MustChangePassword: return "SM_BE_MUSTCHANGEPWD";
    default: return "SM_BE_UNKNOWN";
    }
}

/// Refuses a session that is neither active nor dormant.
SessionResult checkNotDead(SessionStatus status, const SMToken& token, const char* caller)
{
    if (status == SessionStatus::Active || isDormant(status)) {
        return SessionResult::Pass;
    }
    SM_TRACE(Warning, "%s>>dead session token %s, %s", caller, token.getPrintInfo(), nameOfDead(status));
    return isEnded(status) || status == SessionStatus::MustChangePassword ? static_cast<SessionResult>(status)
                                                                          : SessionResult::Refused;
}

void checkClientAddress(const SMToken& token, const char* ip)
{
    if (!ip) {
        SM_TRACE(Failure, "SessionCenter::activeSessionFromClient>>input ip is null.");
        throwInvalidToken();
    }
    if (token.getTerminalID() != ip) {
        SM_TRACE(Failure, "SessionCenter::activeSessionFromClient>>input ip[%s] is not same as token's ip.", ip);
        throwInvalidToken();
    }
    if (!ACLManagerSingleton::instance()->admitsSession(token.getUserID(), token.getUserName(), token.getUserType(),
                                                        ip)) {
        SM_TRACE(Progress, "SessionCenter::activeSessionFromClient>>active ip : %s not in ACL, active session failed.",
                 ip);
        throwInvalidToken();
    }
}

/// A row holds only the user's id.
SessionResult restoreUser(Session& session, const SMToken& token)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    const std::wstring name = cache.getNameByID(SMClass::kUser, session.getUserID());
    if (name.empty()) {
        SM_TRACE(Failure,
                 "SessionCenter::rebuildSession>>rebuild token: %s fail, reason is %d,userID is %d, can't find user",
                 token.getPrintInfo(), SessionResult::UnknownUser, session.getUserID());
        return SessionResult::UnknownUser;
    }
    const auto user = cache.getUserCacheInfoForLogin(name);
    if (!user) {
        SM_TRACE(Failure, "SessionCenter::rebuildSession>>rebuild token: %s fail, getUserType fail",
                 token.getPrintInfo());
        return SessionResult::UnknownUser;
    }
    session.setUserName(name);
    session.setUserType(static_cast<UserType>(user->userType));
    return SessionResult::Pass;
}

/// Whether the service still rebuilds sessions from their rows: it may, and only for a while after its start.
SessionResult checkRebuildAllowed()
{
    if (!SMGlobalInfo::getActiveSessionFlag()) {
        SM_TRACE(Progress, "SessionCenter::rebuildSession>>not allow build session.");
        return SessionResult::Refused;
    }
    if (Clock::now() - SMGlobalInfo::getSecurityServiceStartTime() >= kReturnSeconds) {
        SM_TRACE(Failure, "SessionCenter::rebuildSession>>smsvc running time exceed threshold value.");
        return SessionResult::NoSession;
    }
    return SessionResult::Pass;
}

/// Whether the token may have its session back from the row that has been read into `session`, which then becomes the
/// live session.
SessionResult judgeStoredSession(const SMToken& token, Session& session)
{
    SessionResult result = checkNotDead(session.getStatus(), token, "SessionCenter::rebuildSession");
    if (result != SessionResult::Pass) {
        return result;
    }
    const std::int64_t now = Clock::now();
    if (const auto slept = now - session.getLastFreshTime();
        isDormant(session.getStatus()) && slept >= kReturnSeconds) {
        SM_TRACE(Failure, "SessionCenter::rebuildSession>>dead token %s sleep time[%ld] exceed threshold value.",
                 token.getPrintInfo(), slept);
        return SessionResult::NoSession;
    }
    if (result = restoreUser(session, token); result != SessionResult::Pass) {
        return result;
    }

    // No mark is stored. Signing the row with the presented mark gives the presented token only if we issued it.
    session.setRandMark(token.getRandMark());
    if (!session.getToken().matches(token.toString())) {
        SM_TRACE(Progress, "SessionCenter::rebuildSession>>%s FAKE TOKEN", token.getPrintInfo());
        return SessionResult::Refused;
    }
    session.setStatus(SessionStatus::Active);
    session.setLastFreshTime(now);
    return SessionResult::Pass;
}

} // namespace

SessionResult SessionCenter::freshSessionListTime(std::int32_t sessionID)
{
    const WriteGuard guard(m_sessionMutex);
    if (const Session* session = m_table.find(sessionID)) {
        if (isLive(session->getStatus())) {
            m_table.touch(sessionID, Clock::now());
            return SessionResult::Pass;
        }
        SM_TRACE(Detail, "SessionCenter::freshSessionListTime>>session %d is not SM_R_PASS.", sessionID);
    }
    SM_TRACE(Warning, "SessionCenter::freshSessionListTime>>not find the session:%d", sessionID);
    return SessionResult::NoSession;
}

void SessionCenter::activeSessionFromClient(const SecurityToken& token, const char* ip)
{
    // The address is judged by what the token claims; both roads below then demand the whole token.
    const SMToken claimed(token);
    checkClientAddress(claimed, ip);

    const std::lock_guard oneAtATime(m_activationMutex);
    SessionResult result = activeSession(claimed.getSessionID(), tokenText(token));
    if (result == SessionResult::NotInMemory) {
        result = rebuildSession(claimed);
    }
    if (result != SessionResult::Pass) {
        SM_TRACE(Failure, "SessionCenter::activeSessionFromClient>>token %s activeSession fail.",
                 claimed.getPrintInfo());
        throwInvalidToken();
    }

    const WriteGuard guard(m_sessionMutex);
    releaseTaskOf(claimed.getSessionID());
    SM_TRACE(Progress, "SessionCenter::activeSessionFromClient>>token %s activate succeed.", claimed.getPrintInfo());
}

SessionResult SessionCenter::activeSession(std::int32_t sessionID, std::string_view token)
{
    WriteGuard guard(m_sessionMutex);
    const Session* stored = m_table.find(sessionID);
    if (!stored) {
        SM_TRACE(Warning, "SessionCenter::activeSession>>not found the dead Session");
        return SessionResult::NotInMemory;
    }
    if (!stored->getToken().matches(token)) {
        SM_TRACE(Warning, "SessionCenter::activeSession>>FAKE TOKEN");
        return SessionResult::Refused;
    }
    const Session before = *stored;
    const SessionResult result = activeSingleSession(before);
    guard.release();

    if (result == SessionResult::Pass && isDormant(before.getStatus())) {
        SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, SessionStatus::Active);
        SMDealThread::post<SMUpdateLoginRecPkg>(before, LoginRecStatus::Online, 0);
        if (SMGlobalInfo::isRemoteLoginMode() &&
            !postAccountRequest(PkgType::AccountingStart, before, findAuthSessionID(sessionID))) {
            SM_TRACE(Progress, "SessionCenter::activeSingleSession>>%s is not radius Auth", before.getUserName());
        }
    }
    return result;
}

SessionResult SessionCenter::activeSingleSession(const Session& session)
{
    const std::int64_t now = Clock::now();
    const SMToken& token = session.getToken();
    SM_TRACE(Warning, "SessionCenter::activeSingleSession>>dead reason is :%d", session.getStatus());
    if (session.getStatus() == SessionStatus::Active) {
        m_table.touch(session.getSessionID(), now);
        return SessionResult::Pass;
    }
    if (!isDormant(session.getStatus())) {
        return checkNotDead(session.getStatus(), token, "SessionCenter::activeSingleSession");
    }
    if (!SMGlobalInfo::getActiveSessionFlag()) {
        SM_TRACE(Progress, "SessionCenter::activeSingleSession>>not allow active session.");
        return SessionResult::Refused;
    }
    if (const std::int64_t slept = now - session.getLastFreshTime(); slept >= kReturnSeconds) {
        SM_TRACE(Failure, "SessionCenter::activeSingleSession>>session toke %s sleep time[%ld] exceed threshold.",
                 token.getPrintInfo(), slept);
        return SessionResult::NoSession;
    }
    const SessionResult result = checkReturn(session);
    if (result == SessionResult::Pass) {
        updateStatus_i(session.getSessionID(), SessionStatus::Active, now);
        SM_TRACE(Warning, "SessionCenter::activeSingleSession>>act the callback token %s, PASS", token.getPrintInfo());
    }
    return result;
}

SessionResult SessionCenter::rebuildSession(const SMToken& token)
{
    const std::int32_t sessionID = token.getSessionID();
    Session session;
    if (const auto result = readStoredSession(token, session).second; result != SessionResult::Pass) {
        return result;
    }
    std::string authSessionID;
    if (SMGlobalInfo::isRemoteLoginMode() &&
        !SMDBSessionManagerSingleton::instance()->getAuthSessionIDBySessionID(sessionID, authSessionID).succeeded()) {
        SM_TRACE(Failure, "SessionCenter::rebuildSession>>get class with sessionID %d from database fail", sessionID);
        return SessionResult::Refused;
    }
    {
        const WriteGuard guard(m_sessionMutex);
        refreshGroups(session);
        if (const auto result = checkReturn(session); result != SessionResult::Pass) {
            return result;
        }
        m_table.insert(session);
        m_sesIDInvalidTimeMap.erase(sessionID);
    }

    SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, SessionStatus::Active);
    if (SMGlobalInfo::isRemoteLoginMode()) {
        addAuthSessionID(sessionID, authSessionID);
        if (!postAccountRequest(PkgType::AccountingStart, session, authSessionID)) {
            SM_TRACE(Progress, "SessionCenter::rebuildSession>>%s is not radius Auth", session.getUserName());
        }
    }
    return SessionResult::Pass;
}

std::optional<Session> SessionCenter::takeStoredSession(const SMToken& token)
{
    const std::int32_t sessionID = token.getSessionID();
    if (isInTable(sessionID)) {
        return std::nullopt;
    }
    const std::lock_guard oneAtATime(m_activationMutex);
    if (isInTable(sessionID)) {
        return std::nullopt;
    }
    Session session;
    const auto [read, result] = readStoredSession(token, session);
    if (!read.succeeded() && read.getResult() != SMGlobalInfo::UNKNOWN) {
        throw SM_DB_ERROR("");
    }
    if (result != SessionResult::Pass) {
        return std::nullopt;
    }
    const WriteGuard guard(m_sessionMutex);
    m_deletedSessionIDs.insert(sessionID);
    m_sesIDInvalidTimeMap.erase(sessionID);
    return session;
}

bool SessionCenter::isInTable(std::int32_t sessionID) const
{
    const ReadGuard guard(m_sessionMutex);
    return m_table.find(sessionID) != nullptr;
}

std::pair<SMDBResult, SessionResult> SessionCenter::readStoredSession(const SMToken& token, Session& session) const
{
    if (const SessionResult result = checkRebuildAllowed(); result != SessionResult::Pass) {
        return {SMDBResult::success(), result};
    }
    const std::int32_t sessionID = token.getSessionID();
    const SMDBResult read = isDeletedSessionID(sessionID)
                                ? SMDBResult::unknown(" session id")
                                : SMDBSessionManagerSingleton::instance()->getSessionByID(sessionID, session);
    if (!read.succeeded()) {
        SM_TRACE(Failure, "SessionCenter::rebuildSession>>get session %d from database fail", sessionID);
        return {read, SessionResult::Refused};
    }
    return {read, judgeStoredSession(token, session)};
}

} // namespace Nerbsm
