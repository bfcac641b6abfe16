/*
 * Stores login sessions as rows of tbl_SessionTable and reads them back, one SQL statement to a
 * call. Each method hands `run` an operation name, a failure text and a lambda with the statement,
 * so the methods differ mainly in their SQL and in what they do with the rows. Inserts and status
 * changes stamp LastChangeTime from the clock. Plain updates overwrite any status,
 * `updateStatusUnlessEnded` protects ended rows, and the two bulk changes by user or by exception
 * touch active rows only and report the ids they changed.
 */
#include "db/mappers/SMDBSessionManager.h"

#include "platform/log/Trace.h"
#include "platform/os/Clock.h"

namespace Nerbsm {
namespace {

// Reads the columns by position, so the order must stay that of the select list in
// `getSessionByID`: a column inserted in the middle of that list would shift each later field into
// the wrong setter.
Session sessionOf(const Nerb::Sql::Row& row)
{
    Session session;
    session.setSessionID(row.int32(0));
    session.setUserID(row.int32(1));
    session.setLoginDateTime(row.int64(2));
    session.setTerminalID(row.string(3));
    session.setStatus(row.get<SessionStatus>(4));
    session.setClientType(row.get<std::int16_t>(5));
    session.setUserState(row.get<SMGlobalInfo::UserState>(6));
    // The column holds a number: 0 becomes false, 1 or more becomes true.
    session.setIsNeedShow(row.int32(7) >= 1);
    // Column 8 is LastChangeTime, so a loaded session counts as last refreshed when its row was
    // last written.
    session.setLastFreshTime(row.int64(8));
    return session;
}

/// The stored forms of the statuses of a session that was forced out for good.
const std::vector<std::int32_t>& endedStatuses()
{
    // Built on the first call and shared afterwards, since the set of ended statuses cannot change
    // while the program runs.
    static const std::vector<std::int32_t> ended = [] {
        std::vector<std::int32_t> statuses;
        // Asks `isEnded` about each number from 0 up to this bound, so the list follows that
        // function without being kept by hand. A status with a number above the bound would be
        // left out, and `updateStatusUnlessEnded` would then overwrite it.
        for (std::int32_t value = 0; value <= static_cast<std::int32_t>(SessionStatus::TemporaryMustChangePassword);
             ++value) {
            if (isEnded(static_cast<SessionStatus>(value))) {
                statuses.push_back(value);
            }
        }
        return statuses;
    }();
    return ended;
}

} // namespace

SMDBResult SMDBSessionManager::addSession(const Session& session, const std::string& authSessionID, short transID)
{
    return run({"SMDBSessionManager::addSession", "add Session failure"}, transID, [&](Db& db) {
        // The values are bound by position and must follow the column list. LastChangeTime takes
        // the present time, not the session's own last fresh time, so the two can differ after an
        // insert.
        db.execute(
            "insert into tbl_SessionTable (SessionID, UserID, LoginDateTime, TerminalID, Status, ClientType, "
            "UserState, isNeedShow, LastChangeTime, AuthSessionID) "
            "values (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10)",
            session.getSessionID(), session.getUserID(), session.getLoginDateTime(), session.getTerminalID(),
            session.getStatus(), session.getClientType(), session.getUserState(), session.getIsNeedShow(), Clock::now(),
            authSessionID);
    });
}

SMDBResult SMDBSessionManager::deleteSessionByID(std::int32_t sessionID, short transID)
{
    return run({"SMDBSessionManager::deleteSessionByID", "delete Session failure"}, transID,
               [&](Db& db) { db.execute("delete from tbl_SessionTable where SessionID = :1", sessionID); });
}

SMDBResult SMDBSessionManager::deleteSessionsByIDs(const std::vector<std::int32_t>& sessionIDs, short transID)
{
    return run({"SMDBSessionManager::deleteSessionsByIDs", "delete Session failure"}, transID,
               [&](Db& db) { db.execute("delete from tbl_SessionTable where SessionID in (:1)", sessionIDs); });
}

SMDBResult SMDBSessionManager::getSessionByID(std::int32_t sessionID, Session& session, short transID)
{
    return run({"SMDBSessionManager::getSessionByID", "get Session from database failure"}, transID, [&](Db& db) {
        const auto rows = db.query(
            "select SessionID, UserID, LoginDateTime, TerminalID, Status, ClientType, UserState, "
            "isNeedShow, LastChangeTime from tbl_SessionTable where SessionID = :1",
            sessionID);
        // An absent row is answered inside the lambda, before `session` is assigned, so the
        // caller's object keeps its old contents.
        if (rows.empty()) {
            SM_TRACE(Failure, "SMDBSessionManager::getSessionByID>>can't find the session %d", sessionID);
            return SMDBResult::unknown(" session id");
        }
        session = sessionOf(rows[0]);
        return SMDBResult::success();
    });
}

SMDBResult SMDBSessionManager::getAuthSessionIDBySessionID(std::int32_t sessionID, std::string& authSessionID,
                                                           short transID)
{
    const Operation operation{"SMDBSessionManager::getClassBySessionID", "get authSessionID from database fail."};
    return run(operation, transID, [&](Db& db) {
        // Falling back to the caller's own string keeps it unchanged when no value is found. The
        // result is a success either way, so a caller that must tell the cases apart has to know
        // what it passed in.
        authSessionID =
            db.value<std::string>("select AuthSessionID from tbl_SessionTable where SessionID = :1", sessionID)
                .value_or(authSessionID);
    });
}

SMDBResult SMDBSessionManager::getMaxSessionID(std::int32_t& sessionID, short transID)
{
    return run({"SMDBSessionManager::getMaxSessionID", "get max Session id failure"}, transID, [&](Db& db) {
        // max() over an empty table yields a row with NULL rather than no row, and the fallback
        // turns that into 0. With ids 3 and 7 stored the result is 7.
        sessionID = db.value<std::int32_t>("select max(SessionID) from tbl_SessionTable").value_or(0);
    });
}

SMDBResult SMDBSessionManager::readAllSessionID(std::vector<std::int32_t>& sessionIDs, short transID)
{
    return run({"SMDBSessionManager::readAllSessionID", "read Session ids failure"}, transID, [&](Db& db) {
        // The sort covers only the ids added here; ids that were already in the vector stay in
        // front of them.
        db.appendColumn(sessionIDs, "select SessionID from tbl_SessionTable order by SessionID");
    });
}

SMDBResult SMDBSessionManager::readAllStatuses(std::map<std::int32_t, SessionStatus>& statuses, short transID)
{
    return run({"SMDBSessionManager::readAllStatuses", "read Session statuses failure"}, transID, [&](Db& db) {
        for (const auto& [id, status] :
             db.rows<std::int32_t, std::int32_t>("select SessionID, Status from tbl_SessionTable")) {
            // Overwrites the entry of an id that is already in the map. Entries for ids that have
            // no row are kept, so pass an empty map to get just the stored sessions.
            statuses[id] = static_cast<SessionStatus>(status);
        }
    });
}

// Drops the answer about the row, so an update that hit nothing looks the same to the caller as
// one that hit.
SMDBResult SMDBSessionManager::updateStatusByID(std::int32_t sessionID, SessionStatus status, short transID)
{
    bool matched = false;
    return updateStatusByID(sessionID, status, matched, transID);
}

SMDBResult SMDBSessionManager::updateStatusByID(std::int32_t sessionID, SessionStatus status, bool& matched,
                                                short transID)
{
    return run({"SMDBSessionManager::updateStatusByID", "update Session failure"}, transID, [&](Db& db) {
        // Assigned only once the statement has run: if it throws, `matched` keeps the value the
        // caller gave it.
        matched = db.execute("update tbl_SessionTable set Status = :1, LastChangeTime = :2 where SessionID = :3",
                             status, Clock::now(), sessionID) > 0;
    });
}

SMDBResult SMDBSessionManager::updateStatusUnlessEnded(std::int32_t sessionID, SessionStatus status, short transID)
{
    // An end needs no guard and may replace another end, so it takes the unconditional update.
    if (isEnded(status)) {
        return updateStatusByID(sessionID, status, transID);
    }
    return run({"SMDBSessionManager::updateStatusUnlessEnded", "update Session failure"}, transID, [&](Db& db) {
        // The test for an ended status is part of the update itself. Reading the status first and
        // writing afterwards would leave a gap in which another transaction could end the session
        // and have its end overwritten.
        db.execute(
            "update tbl_SessionTable set Status = :1, LastChangeTime = :2 "
            "where SessionID = :3 and Status not in (:4)",
            status, Clock::now(), sessionID, endedStatuses());
    });
}

SMDBResult SMDBSessionManager::updateStatusByIDs(const std::vector<std::int32_t>& sessionIDs, SessionStatus status,
                                                 short transID)
{
    return run({"SMDBSessionManager::updateStatusByIDs", "update Session failure"}, transID, [&](Db& db) {
        db.execute("update tbl_SessionTable set Status = :1, LastChangeTime = :2 where SessionID in (:3)", status,
                   Clock::now(), sessionIDs);
    });
}

SMDBResult SMDBSessionManager::updateStatusByUserID(const std::vector<std::int32_t>& userIDs, SessionStatus status,
                                                    std::set<std::int32_t>& changed, short transID)
{
    // With no users there is nothing to match, so no statement is sent with an empty list and
    // `changed` stays as it is.
    if (userIDs.empty()) {
        SM_TRACE(Progress, "SMDBSessionManager::updateStatusByUserID>>No user to be Updated");
        return SMDBResult::success();
    }
    return run({"SMDBSessionManager::updateStatusByUserID", "update Session failure"}, transID, [&](Db& db) {
        // The update returns the ids of the rows it changed, so no second query has to find them.
        // If a user has session 3 active and session 4 in another status, only 3 is changed and
        // returned.
        const auto ids = db.column<std::int32_t>(
            "update tbl_SessionTable set Status = :1, LastChangeTime = :2 "
            "where Status = :3 and UserID in (:4) returning SessionID",
            status, Clock::now(), SessionStatus::Active, userIDs);
        // Merges into the set, so one set can collect the ids of several calls.
        changed.insert(ids.begin(), ids.end());
    });
}

// The excepted session need not exist: with an id that matches no row, every active session is
// changed. With 3, 5 and 9 active and 5 excepted, `changed` gains 3 and 9.
SMDBResult SMDBSessionManager::updateStatusByIDExcept(std::int32_t sessionID, SessionStatus status,
                                                      std::set<std::int32_t>& changed, short transID)
{
    return run({"SMDBSessionManager::updateStatusByIDExcept", "update Session failure"}, transID, [&](Db& db) {
        const auto ids = db.column<std::int32_t>(
            "update tbl_SessionTable set Status = :1, LastChangeTime = :2 "
            "where Status = :3 and SessionID <> :4 returning SessionID",
            status, Clock::now(), SessionStatus::Active, sessionID);
        changed.insert(ids.begin(), ids.end());
    });
}

} // namespace Nerbsm
