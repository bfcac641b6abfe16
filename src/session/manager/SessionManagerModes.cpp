// Single-user and multi-user mode.

#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"

namespace Nerbsm {

namespace {

bool isSwitchPending()
{
    return SessionCenterSingleton::instance()->getForbidMode() == ForbidMode::SwitchPending;
}

} // namespace

SessionManagerImpl::CancelResult SessionManagerImpl::cancelSettingMode_nolock(const SecurityToken& token)
{
    checkSMToken(token);
    const auto session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    if (!session || session->getSessionID() != m_modeRequest.sessionID) {
        SM_TRACE(Failure, "SessionManagerImpl::cancelSettingMode>>nows is NULL or is not the setting session");
        return CancelResult::NotTheSettingSession;
    }
    if (!isSwitchPending()) {
        SM_TRACE(Failure, "SessionManagerImpl::cancelSettingMode>>the sysMode is no TRANSIENT_USER_SYS_MODE");
        return CancelResult::NothingPending;
    }
    cancelModeSwitch(session->getSessionID());
    SM_TRACE(Progress, "SessionManagerImpl::cancelSettingMode>>the setsysmode canceled");
    return CancelResult::Cancelled;
}

void SessionManagerImpl::cancelSettingMode_nolock(std::int32_t sessionID)
{
    if (!isSwitchPending()) {
        SM_TRACE(Progress,
                 "SessionManagerImpl::cancelSettingMode_nolock(long)>>the sysMode is not TRANSIENT_USER_SYS_MODE");
    } else if (sessionID == m_modeRequest.sessionID) {
        cancelModeSwitch(0);
    }
}

void SessionManagerImpl::cancelOwnSettingMode(const SecurityToken& token)
{
    try {
        if (isSwitchPending()) {
            const WriteGuard guard(SessionMutex);
            cancelSettingMode_nolock(token);
        }
    } catch (const CORBA::Exception&) {
        SM_TRACE(Progress, "SessionManagerImpl::logout>>No need to cancel SystemMode changing or cancel error");
    }
}

void SessionManagerImpl::cancelModeSwitch(std::int32_t cancellingSessionID)
{
    // A switch that has just fallen due waits for the lock that the caller holds, so this must not wait for it.
    if (m_modeHandler) {
        m_scheduler.cancelTimerWithoutWaiting(m_modeHandler.get());
    }
    SessionCenter& center = *SessionCenterSingleton::instance();
    center.setSystemMode(SMGlobalInfo::MultiUser);
    center.setForbidMode(ForbidMode::Normal);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kSystemModeSwitched, L"all domain", L"system mode switch",
                                                   L"cancel mode", m_modeRequest.sessionID, cancellingSessionID);
}

} // namespace Nerbsm
