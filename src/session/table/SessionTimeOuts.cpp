// The tick, and the sweeps that put silent sessions to sleep and forget old ones.

#include "db/mappers/SMDBSessionManager.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventConsumerProxy.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

constexpr std::uint64_t kTicksPerSweep = 8;
constexpr std::uint64_t kTicksPerLMTKeyCheck = 6;
/// The longest silence between heartbeats, and the unit of the setting "TimeOfSessionCallBack".
constexpr std::int64_t kCallBackSeconds = 300;
constexpr std::int64_t kTemporaryTokenSeconds = 240;
constexpr std::int64_t kInvalidSessionSeconds = 5 * kSecondsPerDay;

bool mustChangePassword(SessionStatus status)
{
    return status == SessionStatus::MustChangePassword || status == SessionStatus::TemporaryMustChangePassword;
}

/// Heartbeats arrive through the event consumer: without it every session would look silent.
bool hearsHeartbeats()
{
    SMEventConsumerProxy* consumer = SMEventConsumerProxySingleton::instance();
    if (!consumer) {
        SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>SMEventConsumerProxy is NULL");
        return false;
    }
    if (!consumer->getInitialStatus()) {
        SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>SMEventConsumerProxy status is fail");
        if (consumer->initialize() == -1) {
            SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>SMEventConsumerProxy initialize fail");
            return false;
        }
    }
    return true;
}

std::int32_t releaseMinutes()
{
    const ReadGuard guard(ConfigMutex);
    return SMPolicyCacheMgrSingleton::instance()->getReleaseTime();
}

void recordLostHeartbeat(const Session& session, std::int64_t now)
{
    writeSystemLog(SessionLog::HeartbeatLost, widen(session.getTerminalID()));
    SMDealThread::post<SMUpdateLoginRecPkg>(session, LoginRecStatus::HeartbeatLost, now);
}

void sendSessionIDs(SMEventType type, const longSeq& sessionIDs)
{
    if (sessionIDs.length() != 0) {
        SMEventManagerSingleton::instance()->sendEvent(type, L"SM_ROOT", L"", L"", sessionIDs);
    }
}

} // namespace

/// A session as the sweep met it, and the limits that it has passed.
struct SessionCenter::Overdue {
    Session session;
    bool idleTooLong = false;
    bool heartbeatLost = false;
};

void SessionCenter::startTimer()
{
    scheduleTimer(0, kTickSeconds);
}

void SessionCenter::stopTimer()
{
    cancelTimer();
}

int SessionCenter::handle_timeout(const ACE_Time_Value&, const void*)
{
    ++m_ticks;
    ageAttempts();
    AutoUnlockUser(releaseMinutes(), true);
    if (m_ticks % kTicksPerSweep == 0) {
        checkSessionTimeOut();
        checkTempTokenTimeOut();
        checkOneTimeKeyTimeOut();
    }
    if (m_ticks % kTicksPerLMTKeyCheck == 0) {
        checkLMTKeyTimeOut();
    }
    return 0;
}

void SessionCenter::checkSessionTimeOut()
{
    if (!hearsHeartbeats()) {
        return;
    }
    const std::lock_guard oneAtATime(m_activationMutex);
    const std::int64_t now = Clock::now();
    longSeq asleep;
    longSeq idle;
    for (const auto& [session, idleTooLong, heartbeatLost] : markOverdueSessions(now)) {
        if (idleTooLong) {
            SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>call back by conf %d", session.getSessionID());
            append(idle, session.getSessionID());
            sendLogoutEvent(LogoutReason::IdleTooLong, session);
        }
        if (heartbeatLost && mustChangePassword(session.getStatus())) {
            removeUnchangedPasswordSession(session, now);
        } else if (heartbeatLost) {
            append(asleep, session.getSessionID());
            announceAsleep(session, now);
        }
    }
    sendSessionIDs(SMEvent::kSessionsFellAsleep, asleep);
    sendSessionIDs(SMEvent::kSessionsWentIdle, idle);

    const ReadGuard guard(m_sessionMutex);
    SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>all session is %d", m_table.size());
}

std::vector<SessionCenter::Overdue> SessionCenter::markOverdueSessions(std::int64_t now)
{
    const std::int64_t idleLimit = SMGlobalInfo::getTimeOfSessionCallBack() * kCallBackSeconds;
    const auto awaitsHeartbeat = [](const Session& session) {
        return session.getStatus() == SessionStatus::Active || mustChangePassword(session.getStatus());
    };
    const auto lostHeartbeat = [&](const Session& session) {
        return awaitsHeartbeat(session) && now - session.getLastFreshTime() >= kCallBackSeconds;
    };
    const auto idledTooLong = [&](const Session& session) {
        return (awaitsHeartbeat(session) || session.getStatus() == SessionStatus::Asleep) &&
               now - session.getLastFreshTime() >= idleLimit;
    };

    const WriteGuard guard(m_sessionMutex);
    SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>now time is %ld, all online session is %ld", now,
             m_table.size());
    std::vector<Overdue> overdue;
    for (const Session& met :
         m_table.select([&](const Session& one) { return lostHeartbeat(one) || idledTooLong(one); })) {
        const std::int32_t sessionID = met.getSessionID();
        overdue.push_back({met, idledTooLong(met), lostHeartbeat(met)});
        if (mustChangePassword(met.getStatus())) {
            continue; // made dormant, it could be woken with its old password
        }
        if (lostHeartbeat(met)) {
            updateStatus_i(sessionID, SessionStatus::Asleep, now);
        } else {
            m_table.change(sessionID, [](Session& session) { session.setStatus(SessionStatus::Idle); });
            m_sesIDInvalidTimeMap.try_emplace(sessionID, now);
            releaseTaskOf(sessionID);
        }
    }
    return overdue;
}

void SessionCenter::announceAsleep(const Session& session, std::int64_t now)
{
    const std::int32_t sessionID = session.getSessionID();
    SM_TRACE(Warning, "SessionCenter::checkSessionTimeOut>>call back %d", sessionID);
    recordLostHeartbeat(session, now);
    // The remote id is kept for the accounting start of a revival.
    if (SMGlobalInfo::isRemoteLoginMode() &&
        !postAccountRequest(PkgType::AccountingStop, session, findAuthSessionID(sessionID))) {
        SM_TRACE(Progress, "SessionCenter::checkSessionTimeOut>>%s is not radius Auth", session.getUserName());
    }
    sendLogoutEvent(LogoutReason::HeartbeatLost, session);
    SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, SessionStatus::Asleep);
}

void SessionCenter::removeUnchangedPasswordSession(const Session& session, std::int64_t now)
{
    const std::int32_t sessionID = session.getSessionID();
    SM_TRACE(Progress, "SessionCenter::checkSessionTimeOut>>remove session %d with status %d", sessionID,
             session.getStatus());
    recordLostHeartbeat(session, now);
    if (SMDBSessionManagerSingleton::instance()->deleteSessionByID(sessionID).succeeded()) {
        dropAuthSessionID(sessionID);
        const WriteGuard guard(m_sessionMutex);
        m_sesIDInvalidTimeMap.erase(sessionID);
        removeSession_i(sessionID);
    }
}

void SessionCenter::checkTempTokenTimeOut()
{
    const std::int64_t now = Clock::now();
    const auto expired = [&](const Session& session) {
        return session.getStatus() == SessionStatus::Temporary &&
               now - session.getLastFreshTime() >= kTemporaryTokenSeconds;
    };
    const WriteGuard guard(m_sessionMutex);
    for (const Session& session : m_table.select(expired)) {
        removeSession_i(session.getSessionID());
    }
}

void SessionCenter::checkTimeoutInvalidSession()
{
    const std::int64_t now = Clock::now();
    std::vector<std::int32_t> expired;
    WriteGuard guard(m_sessionMutex);
    for (const auto& [sessionID, since] : m_sesIDInvalidTimeMap) {
        if (now - since >= kInvalidSessionSeconds) {
            expired.push_back(sessionID);
        }
    }
    for (const std::int32_t sessionID : expired) {
        SM_TRACE(Progress, "SessionCenter::checkTimeoutInvalidSession>>>Delete session cache, sessionID=%ld",
                 sessionID);
        removeSession_i(sessionID);
        m_sesIDInvalidTimeMap.erase(sessionID);
    }
    guard.release();

    for (const std::int32_t sessionID : expired) {
        dropAuthSessionID(sessionID);
        if (SMDBSessionManagerSingleton::instance()->deleteSessionByID(sessionID).succeeded()) {
            SM_TRACE(Progress, "SessionCenter::checkTimeoutInvalidSession>>>Delete DB session, sessionID=%ld",
                     sessionID);
        } else {
            SM_TRACE(Failure, "SessionCenter::checkTimeoutInvalidSession >> del SessionID from db error");
        }
    }
}

} // namespace Nerbsm
