// Single-user and multi-user mode.

#include <fstream>

#include "db/mappers/SMDBSessionManager.h"
#include "framework/Operation.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventManager.h"
#include "platform/config/Setting.h"
#include "platform/log/Trace.h"
#include "platform/os/Root.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/SessionNotices.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

// The forbid mode doubles as the flag of a pending switch: `requestModeSwitch` sets it, and the
// cancelling or the switch itself puts it back to `Normal`.
bool isSwitchPending()
{
    return SessionCenterSingleton::instance()->getForbidMode() == ForbidMode::SwitchPending;
}

// Has to cope with values outside the enumeration, as `do_setSystemMode` describes the request
// before it has checked the mode.
std::wstring describeMode(SystemMode mode)
{
    const LogResult name = mode == SINGLE_USER_MODE  ? LogResult::SingleUserMode
                           : mode == MULTI_USER_MODE ? LogResult::MultiUserMode
                                                     : LogResult::UnknownMode;
    return labelled(LogResult::SystemMode, textOf(name));
}

// What `value` means depends on the text. With "maintenance mode" it is the delay, 0 once the
// switch is made; with "cancel mode" it is the session that had asked for the switch.
void announceMode(const wchar_t* text, std::int32_t value, std::int32_t sessionID)
{
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kSystemModeSwitched, L"all domain", L"system mode switch",
                                                   text, value, sessionID);
}

/// Keeps the mode for the next start.
bool storeMode(SMGlobalInfo::SystemMode mode)
{
    // `setParam` answers 0 on success, which becomes true here. Whatever is not `SingleUser` is
    // stored as "Multiple".
    return Setting::instance()->setParam("/nerb/security/common/SystemMode",
                                         mode == SMGlobalInfo::SingleUser ? "Single" : "Multiple") == 0;
}

/// The session of a caller who may switch the mode.
Session checkSwitcher(const SecurityToken& token)
{
    try {
        SMManagerBase::checkSMToken(token);
        // The right is tied to one user: the token must belong to the configured super user, and
        // no group or access key is consulted.
        if (!SMManagerBase::isMyself(token, SMGlobalInfo::getSuperUser())) {
            SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>>token %s is not admin,forbid setsystemMode",
                     TokenFields(token).printInfo);
            throw SM_EXCEED_RIGHT();
        }
        return sessionOfCaller(token, "SessionManagerImpl::do_setSystemMode");
    } catch (const CORBA::Exception&) {
        SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>check token fail");
        throw;
    }
}

/// The switch to single-user mode, step by step. Its user holds `SessionMutex` for writing.
class SingleUserSwitch {
public:
    // The steps build on each other and run in the order `enterMode`, `endStoredSessions`,
    // `endSessions`, `announce`. `caller` is kept as a bare pointer, so it must outlive the
    // object; both users pass a literal.
    SingleUserSwitch(Session kept, const char* caller) : m_kept(std::move(kept)), m_caller(caller) {}

    /// From here on nobody else can log in. False, and multi-user mode, when the mode cannot be stored.
    bool enterMode()
    {
        const bool stored = storeMode(SMGlobalInfo::SingleUser);
        // Memory follows what could be stored, so the running mode and the one kept for the next
        // start do not part when storing fails.
        m_center.setSystemMode(stored ? SMGlobalInfo::SingleUser : SMGlobalInfo::MultiUser);
        m_center.setForbidMode(ForbidMode::Normal);
        // A snapshot taken while the sessions are still live. `announce` needs it after
        // `endSessions` has ended them.
        m_live = m_center.findSessionAll(true);
        return stored;
    }

    /// Notes the sessions whose rows it ended; the end of one whose row the worker has not stored yet is left to the
    /// worker, and the caller's `PostedEnds` gathers it.
    bool endStoredSessions()
    {
        // `m_storedEnds` is filled by this call and handed on in `endSessions`, which is why the
        // rows are ended before the sessions in memory.
        const SMDBResult result = SMDBSessionManagerSingleton::instance()->updateStatusByIDExcept(
            m_kept.getSessionID(), SessionStatus::SingleUserMode, m_storedEnds);
        if (!result.succeeded()) {
            SM_TRACE(Failure, "%s>>updateStatusByIDExcept fail", m_caller);
        }
        return result.succeeded();
    }

    /// False when the users' logout dates cannot be stored; the sessions have ended all the same.
    bool endSessions() const
    {
        // Comes first, while the sessions can still be found as they were before the mode ended
        // them.
        stopAccounting();
        // Spares the kept session, and learns from `m_storedEnds` which rows are already ended.
        // The names it returns are those whose logout date is written next.
        const std::set<std::wstring> users = m_center.setSinglemodeExcept(m_kept.getSessionID(), m_storedEnds);
        const LoginRecMgr& records = *LoginRecMgr::Instance();
        if (!records.updateUserLogOutDate(users, Clock::now())) {
            SM_TRACE(Failure, "%s>>updateUserLogOutDate fail", m_caller);
            return false;
        }
        records.updateLoginRec(0, L"", LoginRecStatus::EndedBySingleUserMode, Clock::now());
        // Written after the broader update above, so that the kept session's record is left as
        // `Online` whatever that update did to it.
        records.updateLoginRec(m_kept.getSessionID(), m_kept.getUserName(), LoginRecStatus::Online, 0);
        return true;
    }

    // First the mode itself, with value 0 for a switch already made, then one logout event for
    // each session of the snapshot. The kept session may be in the snapshot and is skipped.
    void announce(const LogoutOperator& by) const
    {
        announceMode(L"maintenance mode", 0, m_kept.getSessionID());
        for (const Session& session : m_live) {
            if (session.getSessionID() != m_kept.getSessionID()) {
                sendLogoutEvent(LogoutReason::SingleUserMode, session, by);
            }
        }
    }

private:
    // Does nothing outside remote login mode. It asks the centre for its own list instead of using
    // `m_live`; an empty list is only traced.
    void stopAccounting() const
    {
        if (!SMGlobalInfo::isRemoteLoginMode()) {
            return;
        }
        const std::vector<Session> sessions = m_center.findSessionAllType();
        if (sessions.empty()) {
            SM_TRACE(Progress, "%s>>find no session needed AccountRequest", m_caller);
        }
        for (const Session& session : sessions) {
            m_center.stopAccounting(session, m_caller);
        }
    }

    SessionCenter& m_center = *SessionCenterSingleton::instance();
    const Session m_kept;
    const char* const m_caller;
    std::vector<Session> m_live;
    std::set<std::int32_t> m_storedEnds; ///< the sessions whose rows `endStoredSessions` ended
};

// For a switch without delay, with the caller waiting: a failed step becomes an exception. The
// `||` stops at the first failure, so sessions stay as they are in memory when their rows could
// not be ended.
void switchToSingleUser(const Session& caller)
{
    SingleUserSwitch change(caller, "SessionManagerImpl::do_setSystemMode");
    if (!change.enterMode()) {
        throw SYSTEM_CONFIG_ERROR();
    }
    if (!change.endStoredSessions() || !change.endSessions()) {
        throw SM_DB_ERROR("");
    }
    change.announce({caller.getUserID(), caller.getUserName(), caller.getSessionID()});
}

// Stores first and changes memory only on success, so a failure leaves the running mode alone. The
// forbid mode needs no reset, as `do_setSystemMode` refuses every request while a switch is
// pending.
void switchToMultiUser()
{
    if (!storeMode(SMGlobalInfo::MultiUser)) {
        SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>set sm system mode failure for system config error");
        throw SYSTEM_CONFIG_ERROR();
    }
    SessionCenterSingleton::instance()->setSystemMode(SMGlobalInfo::MultiUser);
}

/// Nobody is there to catch a failure, so it goes to the audit record alone.
void runDelayedSwitch(const SecurityToken& token, SMAuditObject& audit)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    // Cleared before the checks, so that a switch given up below does not stay pending and block
    // later requests.
    center.setForbidMode(ForbidMode::Normal);
    // The checks made at the request are repeated, since the restriction may have been set, or the
    // requester's session ended, during the delay.
    if (SMGlobalInfo::getRestrictedStatus()) {
        SM_TRACE(Warning, "SessionManagerImpl::handle_timeout>>restrict mode");
        return audit.addInfo().setResult(LogResult::ExceedRight);
    }
    Session requester;
    // The callback copies the session out. That copy is the one the switch will keep, so the token
    // must still lead to a session.
    if (center.checkToken(tokenText(token), [&](const Session& own) { requester = own; }) != SessionResult::Pass) {
        SM_TRACE(Warning, "SessionModeHandler::handle_timeout>>token invalid, setSystemMode fail");
        return audit.addInfo().setResult(LogResult::InvalidToken);
    }

    SingleUserSwitch change(requester, "SessionModeHandler::handle_timeout");
    if (!change.enterMode()) {
        return audit.addInfo().setResult(LogResult::SystemConfigError);
    }
    // Unlike in `switchToSingleUser`, a failure here does not stop the switch: the sessions still
    // have to end in memory.
    change.endStoredSessions(); // the worker stores each ended session's status once more
    if (change.endSessions()) {
        // An empty operator, since the timer and no call of a user ends these sessions.
        change.announce({});
        audit.setResult(AuditResult::Success);
    }
}

/// The frame of the operations that read a mode.
auto readMode(const char* operation, const wchar_t* key, const SecurityToken& token, auto read)
{
    // Checks and reading share one read lock, so the mode cannot change between them under a
    // writer that holds `SessionMutex`. `key` is the access right to check, and the result type is
    // that of `read`.
    return guarded<SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_INVALID_TOKEN>(operation, [&] {
        const ReadGuard guard(SessionMutex);
        SMManagerBase::checkSMToken(token);
        SMManagerBase::checkSMAccess(token, key);
        return read(*SessionCenterSingleton::instance());
    });
}

} // namespace

// Carries the serial of a request through the timer and back to the manager. It holds only a
// reference, and the manager owns it, so the manager must outlive each timeout.
class SessionManagerImpl::SessionModeHandler : public ACE_Event_Handler {
public:
    explicit SessionModeHandler(SessionManagerImpl& manager) : m_manager(manager) {}

    int handle_timeout(const ACE_Time_Value&, const void* serial) override
    {
        // The pointer is a number in disguise, cast back here and not dereferenced.
        m_manager.switchWhenDue(reinterpret_cast<std::uintptr_t>(serial));
        // Answering 0 tells ACE that the handler is to be kept; -1 would have it closed, although
        // it is reused for later requests.
        return 0;
    }

private:
    SessionManagerImpl& m_manager;
};

void SessionManagerImpl::setSystemMode(const SecurityToken& token, SystemMode mode, std::uint32_t delay)
{
    SMAuditObject audit(token, L"setSystemMode", Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SYSTEM_CONFIG_ERROR, SM_CHANGE_MODE_FORBIDDEN>(
        audit, "SessionManagerImpl::setSystemMode", [&] {
            endingSessions(&audit, "SessionManagerImpl::setSystemMode",
                           [&] { do_setSystemMode(token, mode, delay, audit); });
        });
}

void SessionManagerImpl::do_setSystemMode(const SecurityToken& token, SystemMode mode, std::uint32_t delay,
                                          SMAuditObject& audit)
{
    // Set before any check, so that the record of a refused request also names the mode asked for.
    audit.addInfo().setMainDes(describeMode(mode));
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>>token %s is servicetoken,forbid setsystemMode",
                 TokenFields(token).printInfo);
        throw SM_EXCEED_RIGHT();
    }
    // One hold from the checks to the switch, or two requests could both find that none is pending.
    const WriteGuard guard(SessionMutex);
    const Session caller = checkSwitcher(token);
    if (SMGlobalInfo::getRestrictedStatus()) {
        SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>restict mode");
        throw SM_EXCEED_RIGHT();
    }
    // Holds for multi-user mode too: a pending switch has to be cancelled, not overwritten by
    // another request.
    if (isSwitchPending()) {
        SM_TRACE(Warning, "SessionManagerImpl::do_setSystemMode>>throw SM_CHANGE_MODE_FORBIDDEN");
        throw SM_CHANGE_MODE_FORBIDDEN();
    }

    if (mode == MULTI_USER_MODE) {
        switchToMultiUser();
    } else if (mode != SINGLE_USER_MODE) {
        SM_TRACE(Failure, "SessionManagerImpl::do_setSystemMode>>set invalid system mode");
        return;
    } else if (delay == 0) {
        // A delay of 0 switches within this call. With 300, the branch below only sets the timer,
        // and the sessions live on until it fires.
        switchToSingleUser(caller);
    } else {
        audit.setWritable(false); // the switch is audited when it happens
        requestModeSwitch(token, caller.getSessionID(), delay);
    }
    audit.setResult(AuditResult::Success);
    SM_TRACE(Progress, "SessionManagerImpl::do_setSystemMode>>switch SystemMode");
}

// Expects the caller to hold `SessionMutex` for writing. The handler is made at the first request
// and serves all later ones.
void SessionManagerImpl::requestModeSwitch(const SecurityToken& token, std::int32_t sessionID, std::uint32_t delay)
{
    if (!m_modeHandler) {
        m_modeHandler = std::make_unique<SessionModeHandler>(*this);
    }
    // Each request gets the next serial, because a timeout can outlive its cancelling. If request
    // 4 is cancelled just as it falls due and request 5 follows, the late timeout still brings 4
    // and is turned away in `switchWhenDue`.
    m_modeRequest = {sessionID, token, m_modeRequest.serial + 1};
    // The zero interval makes the timer fire once. The scheduler answers -1 on failure.
    if (m_scheduler.scheduleTimer(ACE_Time_Value(static_cast<std::time_t>(delay)), ACE_Time_Value::zero,
                                  m_modeHandler.get(), reinterpret_cast<const void*>(m_modeRequest.serial)) == -1) {
        throw std::runtime_error("the switch could not be scheduled");
    }
    // Set only after the timer is accepted, so a failed scheduling leaves nothing pending. Even a
    // timer that fires at once finds the flag, as its switch must first get the lock held here.
    SessionCenterSingleton::instance()->setForbidMode(ForbidMode::SwitchPending);
    announceMode(L"maintenance mode", static_cast<std::int32_t>(delay), sessionID);
}

void SessionManagerImpl::switchWhenDue(std::uintptr_t serial)
{
    std::optional<SMAuditObject> audit; // outlives the lock, and the wait for the ends of the sessions
    try {
        // No record is passed, since none exists until the switch is known to be still wanted.
        endingSessions(nullptr, "SessionModeHandler::handle_timeout", [&] {
            const WriteGuard guard(SessionMutex);
            // The flag catches a plain cancel. The serial catches a cancel followed by a new
            // request, when a switch is pending again but is not this one.
            if (!isSwitchPending() || m_modeRequest.serial != serial) {
                return; // cancelled while this waited for the lock
            }
            audit.emplace(m_modeRequest.token, L"setSystemMode", Nerbaudit::Major);
            audit->addInfo().setMainDes(describeMode(SINGLE_USER_MODE));
            runDelayedSwitch(m_modeRequest.token, *audit);
        });
    } catch (const SM_DB_ERROR&) {
        // Empty if the switch was found cancelled. Otherwise this replaces a success noted before
        // the wait for the ends failed.
        if (audit) {
            audit->setResult(AuditResult::Failure); // nobody waits for an answer: its record says it
        }
    }
}

SystemMode SessionManagerImpl::getSystemMode(const SecurityToken& token)
{
    return readMode("SessionManagerImpl::getSystemMode", L"getSystemMode", token, [](const SessionCenter& center) {
        // Only `MultiUser` is answered as multi-user mode; every other value reads as single-user
        // mode.
        return center.getSystemMode() == SMGlobalInfo::MultiUser ? MULTI_USER_MODE : SINGLE_USER_MODE;
    });
}

SessionMode SessionManagerImpl::getSessionMode(const SecurityToken& token)
{
    return readMode("SessionManagerImpl::getSessionMode", L"getSessionMode", token, [](const SessionCenter& center) {
        return center.getSessionMode() == SMGlobalInfo::MultiSession ? MULTI_SESSION_MODE : SINGLE_SESSION_MODE;
    });
}

bool SessionManagerImpl::isEmergencyMode()
{
    return guarded<NoSystemExceptions>("SessionManagerImpl::isEmergencyMode", [] {
        // The marker file only has to open for reading; its content is not looked at. No token is
        // needed, so the question can be asked without a session.
        const bool emergency = std::ifstream(Nerb::rootPath() / "var/.emergencysystem").is_open();
        SM_TRACE(Progress, emergency ? "SessionManagerImpl::do_getEmergencyMode>>It is Emergency Mode"
                                     : "SessionManagerImpl::do_getEmergencyMode>>It is not Emergency Mode");
        return emergency;
    });
}

// Takes the lock for `cancelSettingMode_nolock`, which reports by value, and turns the two
// refusals into exceptions for the client.
void SessionManagerImpl::cancelSettingMode(const SecurityToken& token)
{
    const WriteGuard guard(SessionMutex);
    checkSMAccess(token, L"Manage_Security");
    switch (cancelSettingMode_nolock(token)) {
    case CancelResult::NothingPending: throw SM_MODE_ALREADY_CHANGED();
    case CancelResult::NotTheSettingSession: throw SM_SESSION_INCONSISTENT();
    case CancelResult::Cancelled: break;
    }
}

SessionManagerImpl::CancelResult SessionManagerImpl::cancelSettingMode_nolock(const SecurityToken& token)
{
    checkSMToken(token);
    const auto session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    // Tested before the pending flag, and the request is not cleared when its switch is over. So
    // if session 7 cancels too late it learns that nothing is pending, while session 9 is told
    // that it is not the setting session.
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

// For callers that know only the id and already hold the lock. A session that is not the requester
// is passed over silently, and the event names 0 as the cancelling session.
void SessionManagerImpl::cancelSettingMode_nolock(std::int32_t sessionID)
{
    if (!isSwitchPending()) {
        SM_TRACE(Progress,
                 "SessionManagerImpl::cancelSettingMode_nolock(long)>>the sysMode is not TRANSIENT_USER_SYS_MODE");
    } else if (sessionID == m_modeRequest.sessionID) {
        cancelModeSwitch(0);
    }
}

// Called on the way out of a session, while it is still in the table. Nothing may stop the logout,
// so CORBA exceptions are swallowed and the result is ignored: not being the setting session is an
// ordinary answer here.
void SessionManagerImpl::cancelOwnSettingMode(const SecurityToken& token)
{
    try {
        // A first look without the lock, which spares a logout the write lock when nothing is
        // pending. `cancelSettingMode_nolock` looks again under the lock, and that look decides.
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
    // This is what stops a timeout already waiting for the lock: it finds nothing pending and
    // returns.
    center.setForbidMode(ForbidMode::Normal);
    // The request is left in place, so its session id can still be announced and its serial goes
    // on counting.
    announceMode(L"cancel mode", m_modeRequest.sessionID, cancellingSessionID);
}

} // namespace Nerbsm
