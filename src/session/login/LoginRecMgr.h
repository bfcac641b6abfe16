#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/UserRecords.h"

namespace Nerbsm {

/// How a session ended, or why a login was refused. The numbers are keys of "/SM/loginstatus/" in sm.xml.
enum class LoginRecStatus : std::int32_t {
    Online = 0,
    LoggedOut = 1,
    KickedOut = 2,
    EndedBySingleUserMode = 3,
    HeartbeatLost = 4,
    SingleUserMode = 6,
    AlreadyLocked = 7,
    WrongPassword = 8,
    InvalidAccount = 9,
    OutsideDuration = 10,
    InvalidTerminal = 12,
    AlreadyLoggedIn = 14,
    SessionLocked = 15,
    UserSessionLimit = 16,
    WrongType = 17, ///< Of the client or of the account.
    SystemInitializing = 19,
    GroupSessionLimit = 20,
};

enum class LoginResult { Success = 0, Failure = 1 };

/// Each user's history of logins, in tbl_SMLoginRec. While sm.xml switches the feature off, only logout dates are
/// written. Database failures are logged; only `updateUserLogOutDate` reports them.
class LoginRecMgr {
public:
    /// Reads the switch and the texts on first use.
    static LoginRecMgr* Instance();
    static void destroy();

    LoginRecMgr();

    const std::wstring& getLoginRecResult(LoginResult result) const;

    /// Fills in the texts of the result and the status. A successful login first prunes the user's history back to
    /// the previous one.
    void insertLoginRec(SMLoginRecInfo record) const;
    std::vector<SMLoginRecInfo> getLoginRec(const std::wstring& userName) const;
    /// Deletes the user's records that started before the time; all of them for 0.
    void clearLoginRec(const std::wstring& userName, std::int64_t before) const;

    /// Sets how the session's record ended. Session 0 stands for all open records of the user or, when the name is
    /// empty too, of everybody.
    void updateLoginRec(std::int32_t sessionID, const std::wstring& userName, LoginRecStatus status,
                        std::int64_t endTime) const;
    /// Closes the open records of the users.
    void updateLoginRecByUserName(const std::set<std::wstring>& userNames, LoginRecStatus status,
                                  std::int64_t endTime) const;

    /// False on failure, which for the first form includes an unknown user.
    bool updateUserLogOutDate(const std::wstring& userName, std::int64_t date) const;
    bool updateUserLogOutDate(const std::set<std::wstring>& userNames, std::int64_t date) const;

private:
    static constexpr std::size_t kStatusCount = 22;

    bool isEnabled(const char* operation, const char* verb) const;
    /// Nothing, and a log line, while the feature is off and for a number beyond the table.
    std::optional<std::wstring> statusText(LoginRecStatus status, const char* operation, const char* verb) const;

    std::array<std::wstring, kStatusCount> m_statusTexts;
    std::wstring m_successText;
    std::wstring m_failText;
    bool m_enabled = false;
    mutable std::mutex m_mutex;
};

} // namespace Nerbsm
