#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "runtime/records/Session.h"

namespace Nerbsm {

/// Keeps the login sessions in tbl_SessionTable, so that they outlive a restart. A write also stores the present time
/// as the row's last change, and succeeds when no row matches.
class SMDBSessionManager : public SMDBManager {
public:
    using SMDBManager::SMDBManager;

    SMDBResult addSession(const Session& session, const std::string& authSessionID, short transID = kNoTransaction);
    SMDBResult deleteSessionByID(std::int32_t sessionID, short transID = kNoTransaction);
    /// In one statement.
    SMDBResult deleteSessionsByIDs(const std::vector<std::int32_t>& sessionIDs, short transID = kNoTransaction);

    /// `UNKNOWN`, leaving `session` alone, when there is no such row.
    SMDBResult getSessionByID(std::int32_t sessionID, Session& session, short transID = kNoTransaction);
    /// Leaves `authSessionID` alone when there is no such row.
    SMDBResult getAuthSessionIDBySessionID(std::int32_t sessionID, std::string& authSessionID,
                                           short transID = kNoTransaction);
    /// 0 for an empty table.
    SMDBResult getMaxSessionID(std::int32_t& sessionID, short transID = kNoTransaction);
    /// Appends.
    SMDBResult readAllSessionID(std::vector<std::int32_t>& sessionIDs, short transID = kNoTransaction);
    /// The status of each stored session, by id.
    SMDBResult readAllStatuses(std::map<std::int32_t, SessionStatus>& statuses, short transID = kNoTransaction);

    SMDBResult updateStatusByID(std::int32_t sessionID, SessionStatus status, short transID = kNoTransaction);
    /// Also says whether the row was there: it may not be stored yet.
    SMDBResult updateStatusByID(std::int32_t sessionID, SessionStatus status, bool& matched,
                                short transID = kNoTransaction);
    /// As `updateStatusByID`, but a session that was forced out stays so: a status that is not an end leaves its row
    /// as it is. A status queued for the worker before an end can reach the row after the end's own transaction.
    SMDBResult updateStatusUnlessEnded(std::int32_t sessionID, SessionStatus status, short transID = kNoTransaction);
    /// In one statement.
    SMDBResult updateStatusByIDs(const std::vector<std::int32_t>& sessionIDs, SessionStatus status,
                                 short transID = kNoTransaction);
    /// Changes the active sessions of these users, and adds the ids of those that it changed to `changed`: a session
    /// whose row is not stored yet is not among them.
    SMDBResult updateStatusByUserID(const std::vector<std::int32_t>& userIDs, SessionStatus status,
                                    std::set<std::int32_t>& changed, short transID = kNoTransaction);
    /// Changes every other active session, and adds the ids of those that it changed to `changed`.
    SMDBResult updateStatusByIDExcept(std::int32_t sessionID, SessionStatus status, std::set<std::int32_t>& changed,
                                      short transID = kNoTransaction);
};

struct SMDBSessionManagerSingleton : preinit_Singleton<SMDBSessionManager> {};

} // namespace Nerbsm
