/*
 * Reports logins, logouts and account locks to the rest of the platform as product events, system
 * log entries, audit text, accounting requests and trace lines. Each function builds its message
 * from the arguments it is given and keeps no state between calls, so the code sets no order among
 * them. Log entries and audit text share one helper for the online time, while accounting requests
 * are only queued here and leave on the worker thread.
 */
#include "session/SessionNotices.h"

#include <array>

#include "framework/audit/AuditText.h"
#include "framework/audit/SMAuditObject.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/SystemLog.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

// Measured up to the moment of the call, so two reports on the same session can show different
// times.
std::wstring onlineDuration(const Session& session)
{
    return SMAuditObject::convSecond2DateTime(Clock::now() - session.getLoginDateTime());
}

} // namespace

const wchar_t* textOf(LogoutReason reason)
{
    // Indexed by the value of LogoutReason, so the order must match the enum: KickedOut is 1 and
    // takes the second text. A reason added without a text makes at() throw std::out_of_range.
    static constexpr std::array kTexts{
        L"SM_LOGOUT_NORMAL",
        L"SM_LOGOUT_KICK_OUT_BY_OTHER_USER",
        L"SM_LOGOUT_NOT_IN_DURATION",
        L"SM_LOGOUT_SINGLE_MODE",
        L"SM_LOGOUT_ABNORMALY_BY_HEARTBIT",
        L"SM_LOGOUT_USER_BE_DISABLED",
        L"SM_LOGOUT_EXCEPTION_SESSION",
        L"SM_LOGOUT_ABNORMALY_BY_CONF",
        L"SM_LOGOUT_NOT_IN_ACL",
    };
    return kTexts.at(static_cast<std::size_t>(reason));
}

void sendLogoutEvent(LogoutReason reason, const Session& ended, const LogoutOperator& by,
                     const Nerbcommon::ParamList& params)
{
    LogoutEventInfo info{};
    info.operatorID = by.userID;
    info.operatorName = by.userName.c_str();
    info.userID = ended.getUserID();
    info.userName = ended.getUserName().c_str();
    info.sessionID = ended.getSessionID();
    info.logoutTime = static_cast<CORBA::Long>(Clock::now());
    info.params = params;
    // With the default operator the event carries user id 0, an empty operator name and session 0.
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kSessionsLoggedOut, L"", L"", textOf(reason), info,
                                                          by.sessionID);
}

void writeSystemLog(SessionLog entry, std::wstring_view detail)
{
    const int level = entry == SessionLog::UserLocked || entry == SessionLog::UserReleased ? 3 : 2;
    const int flag = entry == SessionLog::RefusedInSingleUserMode ? 0 : 1;
    // The enum value itself is the id written, so KickedOut is logged as 18018 and renumbering
    // SessionLog changes the log.
    Nerb_LOG(level, SMGlobalInfo::getAuditCategory(), static_cast<int>(entry), flag, detail);
}

void logForcedLogout(SessionLog entry, const Session& session)
{
    writeSystemLog(entry, session.getUserName() + L" \n;;" + onlineDuration(session));
}

std::wstring describeLogout(const Session& session)
{
    return logItem(LogResult::User, session.getUserName()) +
           labelled(LogResult::OnlineDuration, onlineDuration(session));
}

bool postAccountRequest(PkgType type, const Session& session, const std::string& authSessionID, bool shuttingDown)
{
    if (!isAccounted(authSessionID)) {
        return false;
    }
    auto request = std::make_unique<SMAccountRequestPkg>(type);
    request->sessionID = session.getSessionID();
    request->userName = narrow(session.getUserName());
    request->authSessionID = authSessionID;
    request->shuttingDown = shuttingDown;
    request->clientIP = session.getTerminalID();
    // Hands the request over to the worker, so all fields must be set before this. True means
    // queued, not delivered.
    SMDealThread::instance()->putMsg(std::move(request));
    return true;
}

void traceAlarmFailure(std::string_view line)
{
    constexpr int kAlarmModule = 19;
    Nerb::TraceClient::write(kAlarmModule, Nerb::TraceLevel::Failure, line, {});
}

} // namespace Nerbsm
