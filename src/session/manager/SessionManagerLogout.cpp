// The end of a session, at its own client's wish or at another operator's.

#include <optional>

#include "db/core/SMDBTransactionManager.h"
#include "db/mappers/SMDBSessionManager.h"
#include "framework/Operation.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/SessionNotices.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

// Needs the session in hand rather than in the table, as its only caller runs after the session
// has left it. A session without accounting to stop is merely traced, and the logout goes on.
void stopAccountingAtLogout(const Session& session)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    // The authentication id is read here and dropped only after the request is posted; the other
    // way round there would be no id left to send.
    if (!postAccountRequest(PkgType::AccountingStop, session, center.findAuthSessionID(session.getSessionID()))) {
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>%s is not radius AuthType", session.getUserName());
    }
    center.removeAuthSessionID(session.getSessionID());
}

void announceLogout(const Session& session)
{
    // This session is out of the table by now, so the answer concerns the user's other sessions. A
    // user with two sessions who ends one is announced with "1", and with "0" on ending the
    // second.
    const bool stillOnline = SessionCenterSingleton::instance()->isLogin(session.getUserName());
    Nerbcommon::ParamList params;
    append(params, Nerbcommon::Param{"isUserOnline", stillOnline ? "1" : "0"});
    sendLogoutEvent(LogoutReason::Normal, session, {session.getUserID(), session.getUserName(), session.getSessionID()},
                    params);
}

// Fills in the record without beginning it. Whether there is anything to record is known only
// inside `do_logout`, which begins it through `beginLogoutAudit`.
void prepareLogoutAudit(SMAuditObject& audit, const SecurityToken& token)
{
    audit.setToken(token);
    audit.setOpName(L"logout");
    audit.setSecurityLevel(Nerbaudit::Minor);
}

/// The NE logout writes no record.
void beginLogoutAudit(SMAuditObject& audit, bool neLogout)
{
    if (!neLogout) {
        audit.CAuditBegin();
    }
}

/// Since the start, a session may be in its row only, from which its token could rebuild it: it is logged out as the
/// rebuilt session would be. The record is begun for such a session, and when the row cannot be read.
std::optional<Session> takeStoredSession(const SecurityToken& token, bool neLogout, SMAuditObject& audit)
{
    // An empty result is the ordinary case of a session that is not in its row only: nothing is
    // begun, and `do_logout` goes on to the table.
    try {
        std::optional<Session> stored = SessionCenterSingleton::instance()->takeStoredSession(SMToken(token));
        if (stored) {
            beginLogoutAudit(audit, neLogout);
        }
        return stored;
    } catch (const SM_DB_ERROR&) {
        // Begun before the rethrow, so that the failure has a record to go to when it reaches the
        // `audited` frame.
        beginLogoutAudit(audit, neLogout);
        throw;
    }
}

/// Posts the package that ends the session, and answers once it is stored.
void postEnd(PkgType type, const Session& session, const char* caller)
{
    // Has to exist before the post, as it gathers the ends sent during its lifetime;
    // `requireStored` then waits for what it gathered.
    const PostedEnds ends;
    SMDealThread::post<SMLogoutPkg>(type, session);
    SMDealThread::requireStored(ends, caller);
}

/// The session has left the table, and its id is marked as ended.
void endLiveSession(const Session& session, bool neLogout, SMAuditObject& audit)
{
    SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout user :%ls", session.getUserName());
    // An NE logout leaves accounting alone here and is not announced below. The row is ended for
    // both kinds.
    if (!neLogout && SMGlobalInfo::isRemoteLoginMode()) {
        stopAccountingAtLogout(session);
    }
    audit.addInfo().setMainDes(describeLogout(session));
    postEnd(PkgType::Logout, session, "SessionManagerImpl::do_logout");
    // Reached only when `postEnd` has returned. If that throws, neither the success nor the
    // announcement follows.
    audit.setResult(AuditResult::Success);
    if (!neLogout) {
        announceLogout(session);
    }
    SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout successful %ls", session.getUserName());
}

// Two barriers: the general right to manage the target user, then, under `SMRightRestrict`, the
// protection of the SM admin group. With the restriction on, a caller who is neither a super user
// nor the target user himself gets `SM_SMGROUPRIGHT_RESTRICT` for a target in that group, even if
// the first check passed.
void checkMayKickOut(const SecurityToken& token, const Session& target)
{
    SMManagerBase::checkSMManageAccess(token, MO_USER, target.getUserID());
    if (SMGlobalInfo::SMRightRestrict() && SMRelCacheMgr::instance()->isUserInSMAdminGroup(target.getUserName()) &&
        !SMManagerBase::isSuperUser(token) && !SMManagerBase::isMyself(token, target.getUserName())) {
        throw SM_SMGROUPRIGHT_RESTRICT();
    }
}

/// The row, the logout date and the login record, all or nothing; the session ends in memory once they are stored.
/// When the row was not there yet, as the worker has still to store the login, the end that it sends after the row is
/// gathered by the caller's `PostedEnds`, to be awaited; an end that the transaction stored is not.
void kickOut(const Session& target, SMAuditObject& audit)
{
    const std::int32_t sessionID = target.getSessionID();
    const LoginRecMgr& records = *LoginRecMgr::Instance();
    // Filled by `updateStatusByID`: it tells whether the row was there to be ended, and so whether
    // the worker's later end has to be awaited.
    bool stored = false;
    {
        // The block closes the transaction before memory is touched. Each throw inside it leaves
        // without a commit, so the session stays in memory as it was.
        auto_transaction transaction;
        if (!transaction.started() || !SMDBSessionManagerSingleton::instance()
                                           ->updateStatusByID(sessionID, SessionStatus::KickedOut, stored)
                                           .succeeded()) {
            SM_TRACE(Failure, "SessionManagerImpl::logoutOtherBySessionid>>updateStatusByID fail, throw SM_DB_ERROR");
            throw SM_DB_ERROR("");
        }
        audit.addInfo().setMainDes(describeLogout(target));
        if (!records.updateUserLogOutDate(target.getUserName(), Clock::now())) {
            throw SM_DB_ERROR("");
        }
        records.updateLoginRec(sessionID, target.getUserName(), LoginRecStatus::KickedOut, Clock::now());
        if (!transaction.commit().succeeded()) {
            throw SM_DB_ERROR("");
        }
    }
    SessionCenter& center = *SessionCenterSingleton::instance();
    // With `stored` true the row is already final, and the end that this update sends need not
    // hold up the caller. With `stored` false that end is what will finish the row, so it is left
    // to be awaited.
    unawaitedIf(stored, [&] { center.updateStatus(sessionID, SessionStatus::KickedOut); });
    center.stopAccounting(target, "SessionManagerImpl::logoutOtherBySessionid");
}

} // namespace

// The record is handed down unbegun, and the callbacks only trace. A token that matches no session
// ends quietly in `do_logout`.
void SessionManagerImpl::logout(const SecurityToken& token)
{
    SMAuditObject audit;
    prepareLogoutAudit(audit, token);
    audited<SM_INVALID_TOKEN>(
        audit, "SessionManagerImpl::logout", [&] { do_logout(token, false, audit); },
        [](const CORBA::SystemException&) {
            SM_TRACE(Failure, "SessionManagerImpl::logout>>>SystemException exception occur");
        },
        [](const SM_INVALID_TOKEN&) {
            SM_TRACE(Failure, "SessionManagerImpl::logout>>>SM_INVALID_TOKEN exception occur");
        });
}

// Looks for the session in a fixed order: a service token has none to end, then the row, then the
// table. `neLogout` switches off the record, the accounting stop and the announcement, while the
// rest of the path is shared.
void SessionManagerImpl::do_logout(const SecurityToken& token, bool neLogout, SMAuditObject& audit)
{
    const std::string_view text = tokenText(token);
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout toke: %s is servicetoken",
                 TokenFields(text).printInfo);
        return;
    }
    // Asked before the table, because a session that is in its row only has no status there and
    // would be taken for unknown below.
    if (const auto stored = takeStoredSession(token, neLogout, audit)) {
        endLiveSession(*stored, neLogout, audit);
        return;
    }
    SessionCenter& center = *SessionCenterSingleton::instance();
    const auto status = center.getSessionStatus(text);
    if (!status) {
        return;
    }
    // Such a session is just dropped from the table: no record is begun, no package goes to the
    // worker and no event is sent.
    if (status == SessionStatus::TemporaryMustChangePassword) {
        center.removeSession(text);
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout token: %s status is %d", TokenFields(text).printInfo,
                 *status);
        return;
    }
    beginLogoutAudit(audit, neLogout);

    // Must come before `takeSession`, since the cancelling finds the session by its token in the
    // table. Once the session is taken, its pending switch would no longer be recognised as its
    // own.
    cancelOwnSettingMode(token);
    const auto session = center.takeSession(text);
    // The status was read by a separate call, so the session may have gone in the meantime.
    // Whoever took it does the rest.
    if (!session) {
        return;
    }
    if (isDormant(session->getStatus()) || isEnded(session->getStatus())) {
        // Its end has been recorded and announced already. Only the row is left, from which it could be rebuilt.
        postEnd(PkgType::AssignedLogout, *session, "SessionManagerImpl::do_logout");
        return;
    }
    endLiveSession(*session, neLogout, audit);
}

// Runs the same steps as `logout` with the flag set, so the record passed along is filled but not
// begun.
void SessionManagerImpl::neLogout(const SecurityToken& token)
{
    SMAuditObject audit;
    prepareLogoutAudit(audit, token);
    audited<>(audit, "SessionManagerImpl::neLogout", [&] { do_logout(token, true, audit); });
}

void SessionManagerImpl::assignedLogout(const SecurityToken& token)
{
    guarded<>("SessionManagerImpl::assignedLogout", [&] { do_assignedLogout(token); });
}

// Shorter than `do_logout`: it takes the session from the table and has its row ended, with no
// audit record, accounting stop or event. A token without a session in the table is ignored.
void SessionManagerImpl::do_assignedLogout(const SecurityToken& token)
{
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Progress, "SessionManagerImpl::do_assignedLogout>>logout toke: %s is servicetoken",
                 TokenFields(token).printInfo);
        return;
    }
    cancelOwnSettingMode(token);
    if (const auto session = SessionCenterSingleton::instance()->takeSession(tokenText(token))) {
        SM_TRACE(Progress, "SessionManagerImpl::do_assignedLogout>>logout user :%ls", session->getUserName());
        postEnd(PkgType::AssignedLogout, *session, "SessionManagerImpl::do_assignedLogout");
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout successful %ls", session->getUserName());
    }
}

// The nesting matters: the write lock is taken inside the innermost call and is released before
// `endingSessions` waits for the gathered ends, while the record outlives both and can still take
// a late failure.
void SessionManagerImpl::logoutOtherBySessionid(const SecurityToken& token, std::int32_t sessionID)
{
    SMAuditObject audit(token, L"logoutOthers", Nerbaudit::Critical);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_DB_ERROR, SM_UNKNOWN_SESSIONID,
            SM_SMGROUPRIGHT_RESTRICT>(audit, "SessionManagerImpl::logoutOtherBySessionid", [&] {
        endingSessions(&audit, "SessionManagerImpl::logoutOtherBySessionid",
                       [&] { do_logoutOtherBySessionid(token, sessionID, audit); });
    });
}

void SessionManagerImpl::do_logoutOtherBySessionid(const SecurityToken& token, std::int32_t sessionID,
                                                   SMAuditObject& audit)
{
    const WriteGuard guard(SessionMutex);
    // A first description for calls refused before the target is known. It is replaced by the
    // user's name once the session is found.
    audit.addInfo().setMainDes(labelled(LogResult::User, textOf(LogResult::Unknown)));
    checkSMToken(token);
    const Session caller = sessionOfCaller(token, "SessionManagerImpl::do_logoutOtherBySessionid");
    checkSMAccess(token, L"logoutOthers");

    const SessionCenter& center = *SessionCenterSingleton::instance();
    const std::optional<Session> target = center.findSession(sessionID);
    if (!target) {
        throw SM_UNKNOWN_SESSIONID();
    }
    audit.addInfo().setMainDes(labelled(LogResult::User, target->getUserName()));
    checkMayKickOut(token, *target);

    // A target that has asked for single-user mode takes its request with it. If session 7 has a
    // switch pending and session 3 ends it, the cancel event carries 7 as its value and 3 as the
    // cancelling session. `cancelModeSwitch` relies on the lock held here.
    if (center.getForbidMode() == ForbidMode::SwitchPending && sessionID == m_modeRequest.sessionID) {
        SM_TRACE(Progress, "SessionManagerImpl::do_logoutOtherBySessionid>>the setsysmode canceled");
        cancelModeSwitch(caller.getSessionID());
    }
    kickOut(*target, audit);
    audit.setResult(AuditResult::Success);
    sendLogoutEvent(LogoutReason::KickedOut, *target,
                    {caller.getUserID(), caller.getUserName(), caller.getSessionID()});
    SM_TRACE(Progress, "SessionManagerImpl::do_logoutOtherBySessionid>>>logout other user %ls:%d",
             target->getUserName(), target->getUserID());
}

} // namespace Nerbsm
