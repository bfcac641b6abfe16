// How sessions change their status and their groups, and how they leave the table.

#include "db/mappers/SMDBSessionManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

// Changes the session in memory and, if the status is an end, hands it to the worker thread as
// well. An unknown id returns early, so nothing is posted for it.
void SessionCenter::updateStatus(std::int32_t sessionID, SessionStatus status)
{
    {
        // The pointer from find leads into the table, so it is used only inside this block. The
        // post below comes after the guard is gone and works from the id and status alone.
        const WriteGuard guard(m_sessionMutex);
        const Session* session = m_table.find(sessionID);
        if (!session) {
            return;
        }
        SM_TRACE(Warning, "SessionCenter::updateStatus(sessid)>>token:%s, remove rease: %d",
                 session->getToken().getPrintInfo(), status);
        updateStatus_i(sessionID, status, Clock::now());
    }
    if (isEnded(status)) {
        SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, status);
    }
}

// Brings ends recorded in the database into memory. If the read fails, no session is touched and
// the result is false, so an unreadable database never looks like a mass logout.
bool SessionCenter::followStoredEnds()
{
    std::map<std::int32_t, SessionStatus> stored;
    if (!SMDBSessionManagerSingleton::instance()->readAllStatuses(stored).succeeded()) {
        return false;
    }
    for (const Session& session : findSessionAllType()) {
        const auto row = stored.find(session.getSessionID());
        // A session without a stored row is left alone: a missing row does not count as an end.
        if (row != stored.end() && isEnded(row->second)) {
            SM_TRACE(Progress, "SessionCenter::followStoredEnds>>session %d ended as stored: %d",
                     session.getSessionID(), row->second);
            updateStatus(session.getSessionID(), row->second);
            stopAccounting(session, "SessionCenter::followStoredEnds");
        }
    }
    return true;
}

// Sets the status wanted after a password change, unless the session has ended in the meantime.
void SessionCenter::resumeAfterPasswordChange(std::int32_t sessionID, SessionStatus status)
{
    WriteGuard guard(m_sessionMutex);
    const Session* session = m_table.find(sessionID);
    if (!session) {
        return;
    }
    if (isEnded(session->getStatus())) {
        // An end is not undone. If the session was kicked out during the change, KickedOut
        // replaces the requested status and is what gets posted below.
        status = session->getStatus();
    } else {
        updateStatus_i(sessionID, status, Clock::now());
    }
    // Released by hand so that the session lock is not held while the package is posted.
    guard.release();
    SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, status);
}

// Keeps three things in step: the session's status, the time it stopped being live, and the
// running task. The caller must hold the write guard. The fresh time is set on each change,
// whatever the new status is.
void SessionCenter::updateStatus_i(std::int32_t sessionID, SessionStatus status, std::int64_t now)
{
    m_table.change(sessionID, [&](Session& session) {
        session.setStatus(status);
        session.setLastFreshTime(now);
    });
    if (isLive(status)) {
        // A live session must have no entry in this map, so going back to a live status clears the
        // recorded time.
        m_sesIDInvalidTimeMap.erase(sessionID);
    } else {
        m_sesIDInvalidTimeMap[sessionID] = now;
        releaseTaskOf(sessionID);
    }
}

// Ends the sessions of findSessionAllType, apart from keepID, under one guard, so no login can
// slip in between two of them. Logging and posting follow after the release, working from the
// copies in the vector. The names come back as a set: a user with two ended sessions appears once.
std::set<std::wstring> SessionCenter::setSinglemodeExcept(std::int32_t keepID, const std::set<std::int32_t>& stored)
{
    WriteGuard guard(m_sessionMutex);
    std::vector<Session> ended = findSessionAllType();
    std::erase_if(ended, [&](const Session& session) { return session.getSessionID() == keepID; });
    for (const Session& session : ended) {
        updateStatus_i(session.getSessionID(), SessionStatus::SingleUserMode, Clock::now());
    }
    guard.release();

    std::set<std::wstring> userNames;
    for (const Session& session : ended) {
        SM_TRACE(Warning, "SessionCenter::setSinglemodeExcept(token)>>token:%s", session.getToken().getPrintInfo());
        userNames.insert(session.getUserName());
        logForcedLogout(SessionLog::EndedBySingleUserMode, session);
        const std::int32_t sessionID = session.getSessionID();
        unawaitedIf(stored.contains(sessionID),
                    [&] { SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, SessionStatus::SingleUserMode); });
    }
    return userNames;
}

// Ends the user's sessions other than keepID. One time is taken before the loop, so the logout
// date and the login records of a single call agree.
void SessionCenter::kickSession(const std::wstring& userName, std::int32_t keepID)
{
    const std::int64_t now = Clock::now();
    const LoginRecMgr& records = *LoginRecMgr::Instance();
    SMDBSessionManager& rows = *SMDBSessionManagerSingleton::instance();
    for (const Session& session : findSessionEx({userName})) {
        const std::int32_t sessionID = session.getSessionID();
        if (sessionID == keepID) {
            continue;
        }
        // The row is written directly before memory changes. A failure here does not stop the
        // kick, because updateStatus then passes the status to the worker.
        if (!rows.updateStatusByID(sessionID, SessionStatus::KickedOut).succeeded()) {
            SM_TRACE(Failure, "SessionCenter::kickSession>>update session %d status fail, the worker stores it.",
                     sessionID);
        }
        updateStatus(sessionID, SessionStatus::KickedOut);
        if (!records.updateUserLogOutDate(userName, now)) {
            SM_TRACE(Failure, "SessionCenter::kickSession>>updateUserLogOutDate fail");
            return;
        }
        records.updateLoginRec(sessionID, userName, LoginRecStatus::KickedOut, now);
        logForcedLogout(SessionLog::KickedOut, session);
    }
}

// Does something only in remote login mode. The authentication id is forgotten only once
// postAccountRequest reports success; otherwise it stays in the map.
void SessionCenter::stopAccounting(const Session& session, const char* caller)
{
    if (!SMGlobalInfo::isRemoteLoginMode()) {
        return;
    }
    if (postAccountRequest(PkgType::AccountingStop, session, findAuthSessionID(session.getSessionID()))) {
        removeAuthSessionID(session.getSessionID());
    } else {
        SM_TRACE(Progress, "%s>>%s is not radius Auth", caller, session.getUserName());
    }
}

// Removes the session and hands it to the caller. Marking its id as deleted under the same guard
// means no other thread can find the session gone but the mark not yet set. An unknown token gives
// nullopt and leaves no mark.
std::optional<Session> SessionCenter::takeSession(std::string_view token)
{
    const WriteGuard guard(m_sessionMutex);
    const Session* owner = findOwner(token);
    if (!owner) {
        return std::nullopt;
    }
    // The copy must come before the removal, since owner points into the table.
    Session session = *owner;
    // This call takes the write guard again on the same thread, so m_sessionMutex has to allow
    // nested locking.
    removeSession(token);
    m_deletedSessionIDs.insert(session.getSessionID());
    return session;
}

// Unlike takeSession, this leaves no deleted mark. A token without an owner is ignored.
void SessionCenter::removeSession(std::string_view token)
{
    const WriteGuard guard(m_sessionMutex);
    if (const Session* session = findOwner(token)) {
        SM_TRACE(Warning, "SessionCenter::removeSession(token)>>token:%s", session->getToken().getPrintInfo());
        removeSession_i(session->getSessionID());
        SM_TRACE(Warning, "SessionCenter::removeSession(token)>>_sessioinCount=%d ", m_table.size());
    }
}

void SessionCenter::removeSession(const std::wstring& userName)
{
    const WriteGuard guard(m_sessionMutex);
    // The ids are copied into a set of their own because each removal changes the table they come
    // from.
    for (const std::int32_t sessionID : SessionTable::IDSet(m_table.ofUser(userName))) {
        removeSession_i(sessionID);
        // This locks m_sessionClassMutex while the session lock is held. Code that needs both must
        // take them in this order, or two threads can block each other.
        dropAuthSessionID(sessionID);
    }
}

// The caller must hold the write guard. Releasing the task here keeps a removed session from
// leaving isTaskRunning true for good.
void SessionCenter::removeSession_i(std::int32_t sessionID)
{
    m_table.erase(sessionID);
    releaseTaskOf(sessionID);
}

bool SessionCenter::isDeletedSessionID(std::int32_t sessionID) const
{
    const ReadGuard guard(m_sessionMutex);
    return m_deletedSessionIDs.contains(sessionID);
}

// Ends the bookkeeping that takeSession leaves behind. The authentication id is dropped before the
// guard is taken, so the two locks are not nested here.
void SessionCenter::deleteDeletedSessionID(std::int32_t sessionID)
{
    dropAuthSessionID(sessionID);
    const WriteGuard guard(m_sessionMutex);
    m_deletedSessionIDs.erase(sessionID);
}

void SessionCenter::updateSessionGroup(const std::vector<std::wstring>& userNames, const std::wstring& group,
                                       std::int32_t groupID, bool add)
{
    // Picks the member function once; the loop below then serves both adding and deleting.
    const auto edit = add ? &Session::addGroup : &Session::deleteGroup;
    const WriteGuard guard(m_sessionMutex);
    for (const std::wstring& userName : userNames) {
        for (const std::int32_t sessionID : SessionTable::IDSet(m_table.ofUser(userName))) {
            m_table.change(sessionID, [&](Session& session) { (session.*edit)(groupID, group); });
        }
    }
}

// Reloads the groups of one user's sessions, reading the cache while the write guard is held. The
// overload for many users reads it outside the lock.
void SessionCenter::updateSessionGroupInfo(const std::wstring& userName)
{
    const WriteGuard guard(m_sessionMutex);
    for (const std::int32_t sessionID : SessionTable::IDSet(m_table.ofUser(userName))) {
        m_table.change(sessionID, refreshGroups);
    }
}

// Works in three steps so that the cache lookups do not hold up the table: collect the named users
// who have sessions, look up their groups unlocked, then write them under the write guard.
void SessionCenter::updateSessionGroupInfo(const std::set<std::wstring>& userNames)
{
    std::set<std::wstring> present;
    {
        const ReadGuard guard(m_sessionMutex);
        for (const Session& session : m_table.select([](const Session&) { return true; })) {
            if (userNames.contains(session.getUserName())) {
                present.insert(session.getUserName());
            }
        }
    }
    struct Groups {
        std::vector<std::wstring> names;
        std::vector<std::int32_t> ids;
    };
    std::map<std::wstring, Groups> groups;
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    for (const std::wstring& user : present) {
        groups[user] = {cache.getAllUserGroupsByUser(user), cache.getGroupIDsByUser(user)};
    }

    const WriteGuard guard(m_sessionMutex);
    for (const auto& [user, ofUser] : groups) {
        // The ids are read afresh, because sessions may have come or gone during the lookup. A
        // user who has left simply yields an empty set.
        for (const std::int32_t sessionID : SessionTable::IDSet(m_table.ofUser(user))) {
            m_table.change(sessionID, [&](Session& session) {
                session.setGroupsName(ofUser.names);
                session.setGroups(ofUser.ids);
            });
        }
    }
}

// Replaces names and ids together, since the limits go by name while other edits use both. It
// serves a session not yet in the table and, through m_table.change, those already in it.
void SessionCenter::refreshGroups(Session& session)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    session.setGroupsName(cache.getAllUserGroupsByUser(session.getUserName()));
    session.setGroups(cache.getGroupIDsByUser(session.getUserName()));
}

// There is one slot for the whole table, so a second call replaces the earlier holder.
void SessionCenter::setRunningTaskSessionID(std::int32_t sessionID)
{
    const WriteGuard guard(m_sessionMutex);
    m_runningTaskSessionID = sessionID;
}

bool SessionCenter::isTaskRunning() const
{
    const ReadGuard guard(m_sessionMutex);
    return m_runningTaskSessionID != kNoTaskSession;
}

// Clears the slot only for its holder: if session 7 runs the task, the end of session 9 changes
// nothing. The caller must hold the write guard.
void SessionCenter::releaseTaskOf(std::int32_t sessionID)
{
    if (m_runningTaskSessionID == sessionID) {
        m_runningTaskSessionID = kNoTaskSession;
    }
}

} // namespace Nerbsm
