#pragma once

// What the rest of the platform is told about logins and sessions. Call none of it under the session table's lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/records/Session.h"
#include "session/worker/IBasePkg.h"

namespace Nerbsm {

/// The event of a logout carries the reason's text, not its number.
enum class LogoutReason {
    Normal,
    KickedOut,
    OutsideDuration,
    SingleUserMode,
    HeartbeatLost,
    UserDisabled,
    ExceptionSession, ///< The user is deleted or no longer valid.
    IdleTooLong,
    NotInACL,
};

const wchar_t* textOf(LogoutReason reason);

/// Who ended a session: nobody, when the service itself did.
struct LogoutOperator {
    std::int32_t userID = 0;
    std::wstring userName;
    std::int32_t sessionID = 0; ///< The session that the event is attributed to.
};

void sendLogoutEvent(LogoutReason reason, const Session& ended, const LogoutOperator& by = {},
                     const Nerbcommon::ParamList& params = {});

/// The ids of the entries in the system log.
enum class SessionLog {
    HeartbeatLost = 18006,
    UserReleased = 18010,
    UserLocked = 18011,
    RefusedInSingleUserMode = 18012,
    OutsideDuration = 18013,
    KickedOut = 18018,
    NotInACL = 18019,
    EndedBySingleUserMode = 18022,
};

void writeSystemLog(SessionLog entry, std::wstring_view detail);
/// An entry that names the session's user and how long it has been online.
void logForcedLogout(SessionLog entry, const Session& session);
/// The audit text of a logout: the user, and how long the session has been online.
std::wstring describeLogout(const Session& session);

/// False for what a remote server that keeps no accounts gives as its session id.
inline bool isAccounted(std::string_view authSessionID)
{
    return !authSessionID.empty() && authSessionID != " ";
}

/// Has the worker thread send an accounting request. False, with nothing sent, unless the id `isAccounted`.
bool postAccountRequest(PkgType type, const Session& session, const std::string& authSessionID,
                        bool shuttingDown = false);

/// Reports a failure of the alarm channel in the trace of that channel's module.
void traceAlarmFailure(std::string_view line);

} // namespace Nerbsm
