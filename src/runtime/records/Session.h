#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/token/SMToken.h"
#include "idl/Security.h"
#include "platform/os/Clock.h"

namespace Nerbsm {

/// The numbers are those of the Status column of tbl_SessionTable.
enum class SessionStatus : std::int16_t {
    Active = 1,
    KickedOut = 4,      ///< By an operator, or because the ACLs no longer admit the terminal.
    SingleUserMode = 5, ///< Ended by the switch to that mode.
    Asleep = 6,         ///< Its heartbeat stopped, or the service did.
    Disabled = 8,       ///< Ended with the account's validity.
    SingleSession = 10,
    OutsideDuration = 13,
    Idle = 15,      ///< Silent for longer than the setting "TimeOfSessionCallBack" allows.
    Temporary = 17, ///< Of a temporary token: never stored, listed or counted.
    MustChangePassword = 18,
    TemporaryMustChangePassword = 19,
};

/// Listed, and counted towards the limits unless hidden.
constexpr bool isLive(SessionStatus status)
{
    return status == SessionStatus::Active || status == SessionStatus::MustChangePassword;
}

/// Its client may have it activated again.
constexpr bool isDormant(SessionStatus status)
{
    return status == SessionStatus::Asleep || status == SessionStatus::Idle;
}

/// Forced out, for good.
constexpr bool isEnded(SessionStatus status)
{
    using enum SessionStatus;
    return status == KickedOut || status == SingleUserMode || status == Disabled || status == SingleSession ||
           status == OutsideDuration;
}

/// The client type of a login that names none.
inline constexpr std::int16_t kDefaultClientType = 2000;
/// Always known, and not held to the user's own session limit.
inline constexpr std::int16_t kUnlimitedClientType = 2001;

/// One login session, as a value. Who is logged in from where is kept in its token.
class Session {
public:
    Session() = default;
    /// Issues the session's token.
    Session(std::int32_t sessionID, std::wstring userName, std::vector<std::int32_t> groups,
            std::vector<std::wstring> groupsName, std::string terminalID, std::int64_t loginDateTime,
            SMGlobalInfo::UserState state, UserType type, std::int32_t userID, std::int16_t clientType,
            bool isNeedShow);

    const SMToken& getToken() const { return m_token; }
    std::int32_t getSessionID() const { return m_token.getSessionID(); }
    const std::wstring& getUserName() const { return m_token.getUserName(); }
    UserType getUserType() const { return m_token.getUserType(); }
    const std::string& getTerminalID() const { return m_token.getTerminalID(); }
    std::int32_t getUserID() const { return m_token.getUserID(); }
    SMGlobalInfo::UserState getUserState() const { return m_token.getUserState(); }

    // Of these only `setRandMark` signs the token anew.
    void setSessionID(std::int32_t sessionID) { m_token.setSessionID(sessionID); }
    void setUserName(std::wstring userName) { m_token.setUserName(std::move(userName)); }
    void setUserType(UserType type) { m_token.setUserType(type); }
    void setTerminalID(std::string terminalID) { m_token.setTerminalID(std::move(terminalID)); }
    void setUserID(std::int32_t userID) { m_token.setUserID(userID); }
    void setUserState(SMGlobalInfo::UserState state) { m_token.setUserState(state); }
    void setRandMark(std::string mark) { m_token.setRandMark(std::move(mark)); }

    std::int32_t getLoginDateTime() const { return m_loginDateTime; }
    void setLoginDateTime(std::int64_t time) { m_loginDateTime = static_cast<std::int32_t>(time); }
    std::int16_t getClientType() const { return m_clientType; }
    void setClientType(std::int16_t clientType) { m_clientType = clientType; }
    /// False for a hidden session, which is neither listed nor counted.
    bool getIsNeedShow() const { return m_isNeedShow; }
    void setIsNeedShow(bool isNeedShow) { m_isNeedShow = isNeedShow; }
    /// The last sign of life or change of status.
    std::int64_t getLastFreshTime() const { return m_lastFreshTime; }
    void setLastFreshTime(std::int64_t time) { m_lastFreshTime = time; }
    SessionStatus getStatus() const { return m_status; }
    void setStatus(SessionStatus status) { m_status = status; }

    /// With the user's private group.
    const std::vector<std::int32_t>& getGroups() const { return m_groups; }
    void setGroups(std::vector<std::int32_t> groups) { m_groups = std::move(groups); }
    /// Without the user's private group.
    const std::vector<std::wstring>& getGroupsName() const { return m_groupsName; }
    void setGroupsName(std::vector<std::wstring> names) { m_groupsName = std::move(names); }
    /// A group is never held twice, so one `deleteGroup` always takes its rights away.
    void addGroup(std::int32_t groupID, const std::wstring& name);
    void deleteGroup(std::int32_t groupID, const std::wstring& name);

    /// Compares the group ids, the token, the login time and whether it is shown.
    bool operator==(const Session& other) const;
    bool operator<(const Session& other) const { return getSessionID() < other.getSessionID(); }

    static SecuritySession convertSession(const Session& session);
    static LoginSessionsSeq convertSessionSeq(const std::vector<Session>& sessions);

private:
    std::vector<std::int32_t> m_groups;
    std::vector<std::wstring> m_groupsName;
    std::int32_t m_loginDateTime = 0;
    SMToken m_token;
    std::int16_t m_clientType = kDefaultClientType;
    bool m_isNeedShow = true;
    std::int64_t m_lastFreshTime = Clock::now();
    SessionStatus m_status = SessionStatus::Active;
};

} // namespace Nerbsm
