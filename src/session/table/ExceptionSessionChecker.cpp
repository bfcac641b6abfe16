#include "session/table/ExceptionSessionChecker.h"

#include "db/mappers/SMDBSessionManager.h"
#include "platform/log/Trace.h"
#include "runtime/LoginDuration.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/SessionNotices.h"
#include "session/acl/ACLManager.h"

namespace Nerbsm {

namespace {

bool storeStatus(const Session& session, SessionStatus status)
{
    return SMDBSessionManagerSingleton::instance()->updateStatusByID(session.getSessionID(), status).succeeded();
}

void deletedExceptionSession(const Session& session)
{
    if (!SMDBSessionManagerSingleton::instance()->deleteSessionByID(session.getSessionID()).succeeded()) {
        SM_TRACE(Failure, "ExceptionSessionChecker::deletedExceptionSession>>deleteSession %ld fail",
                 session.getSessionID());
        return;
    }
    SessionCenterSingleton::instance()->removeSession(session.getToken().toString());
    SM_TRACE(Detail, "ExceptionSessionChecker::deletedExceptionSession>>logout %ls success", session.getUserName());
    sendLogoutEvent(LogoutReason::ExceptionSession, session);
}

bool logOutUser(const Session& session, std::int64_t now)
{
    if (!storeStatus(session, SessionStatus::OutsideDuration)) {
        SM_TRACE(Failure, "ExceptionSessionChecker::logOutUser>>updateStatusByID fail");
        return false;
    }
    SessionCenter& center = *SessionCenterSingleton::instance();
    center.stopAccounting(session, "LoginDurationChecker::logOutUser");
    center.updateStatus(session.getSessionID(), SessionStatus::OutsideDuration);

    const LoginRecMgr& records = *LoginRecMgr::Instance();
    if (!records.updateUserLogOutDate(session.getUserName(), now)) {
        SM_TRACE(Failure, "ExceptionSessionChecker::logOutUser>>updateUserLogOutDate fail");
        return false;
    }
    records.updateLoginRec(0, session.getUserName(), LoginRecStatus::OutsideDuration, now);
    return true;
}

void logOutUserByDuration(const Session& session, std::int64_t now)
{
    if (!SessionCenterSingleton::instance()->findSession(session.getSessionID())) {
        SM_TRACE(Failure, "ExceptionSessionChecker::logOutUserByDuration>> Session %d is not exist.",
                 session.getSessionID());
    } else if (logOutUser(session, now)) {
        SM_TRACE(Detail, "ExceptionSessionChecker::logOutUserByDuration>>logout %ls success", session.getUserName());
        sendLogoutEvent(LogoutReason::OutsideDuration, session);
        logForcedLogout(SessionLog::OutsideDuration, session);
    }
}

void logOutUserSessionNotInACL(const Session& session, std::int64_t now)
{
    const std::int32_t sessionID = session.getSessionID();
    if (session.getUserType() == REMOTE_USER) {
        return;
    }
    if (!storeStatus(session, SessionStatus::KickedOut)) {
        SM_TRACE(Failure, "ExceptionSessionChecker::logOutUserSessionNotInACL>>update session %d status  fail.",
                 sessionID);
        return;
    }
    {
        const WriteGuard guard(SessionMutex);
        SessionManagerSingleton::instance()->cancelSettingMode_nolock(sessionID);
        SessionCenterSingleton::instance()->updateStatus(sessionID, SessionStatus::KickedOut);
    }

    const LoginRecMgr& records = *LoginRecMgr::Instance();
    if (!records.updateUserLogOutDate(session.getUserName(), now)) {
        SM_TRACE(Failure, "ExceptionSessionChecker::logOutUserSessionNotInACL>>updateUserLogOutDate fail");
        return;
    }
    records.updateLoginRec(sessionID, session.getUserName(), LoginRecStatus::KickedOut, now);
    sendLogoutEvent(LogoutReason::NotInACL, session, {.sessionID = sessionID});
    logForcedLogout(SessionLog::NotInACL, session);
    SM_TRACE(Progress, "ExceptionSessionChecker::logOutUserSessionNotInACL>>logout session %d success.", sessionID);
}

} // namespace

ExceptionSessionChecker::ExceptionSessionChecker()
{
    scheduleTimer(3 * kSecondsPerMinute, kSecondsPerMinute);
}

ExceptionSessionChecker::~ExceptionSessionChecker()
{
    cancelTimer();
}

int ExceptionSessionChecker::handle_timeout(const ACE_Time_Value&, const void*)
{
    SM_TRACE(Progress, "ExceptionSessionChecker::handle_timeout>>check user login duration");
    const std::vector<Session> sessions = SessionCenterSingleton::instance()->findSessionAll(true);
    const std::map<std::int32_t, SMUserInfo> users = SMRelCacheMgr::instance()->getAllUsersMap();
    const ACLManager& acls = *ACLManagerSingleton::instance();
    const SMDateTime localTime;
    const std::int64_t now = Clock::now();

    for (const Session& session : sessions) {
        const auto entry = users.find(session.getUserID());
        if (entry == users.end()) {
            deletedExceptionSession(session);
            continue;
        }
        const SMUserInfo& user = entry->second;
        if (!checkLoginduration(user.userName, localTime, user.igFlag, user.loginDuration)) {
            logOutUserByDuration(session, now);
        } else if (!user.accountValidity) {
            deletedExceptionSession(session);
        } else if (!acls.admitsSession(user.userID, user.userName, static_cast<UserType>(user.userType),
                                       session.getTerminalID())) {
            logOutUserSessionNotInACL(session, now);
        }
    }
    return 0;
}

} // namespace Nerbsm
