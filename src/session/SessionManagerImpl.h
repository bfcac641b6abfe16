#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/SMScheduler.h"
#include "runtime/Singleton.h"
#include "session/login/LoginProcess.h"

namespace Nerbsm {

/// The session manager's operation lock: queries read, changes write. It comes before `AccessMutex`.
extern RWLock SessionMutex;

/// Logs operators in and out, and answers for their sessions. It owns the session table.
///
/// The caller owns what an operation returns by pointer. A refused login is an SM_LOGIN_FAILURE.
class SessionManagerImpl : public SMManagerBase {
public:
    /// Installs the session table in the modes that the settings name, and starts the manager's own thread.
    SessionManagerImpl();
    /// Also deletes the session table and the policy cache.
    ~SessionManagerImpl() override;

    /// Starts the broadcast of the live sessions' ids.
    void startTimer();
    /// Ends the manager's own thread and waits for it.
    void stopTimer();
    /// That thread: it runs the broadcast and the delayed switch to single-user mode.
    SMScheduler& scheduler() { return m_scheduler; }

    // Logins, one at a time. `terminal` is the client's address, with or without ":port".

    SecurityToken* login(const UserName& user, const PasswordString& password, const char* terminal,
                         std::int16_t clientType);
    /// Also tells what a client shows first. If the password must be changed, the session is good for nothing else.
    /// `pwdState` and `pwdDays` are a `PasswordExpiry`, `authMode` is an `AuthMode`, and `reserved` is set to 0.
    SecurityToken* viewlogin(const UserName& user, const PasswordString& password, const char* terminal,
                             UserAccount_out account, std::int16_t& pwdState, std::int32_t& pwdDays,
                             SecuritySession_out session, SystemMode& systemMode, bool& restricted,
                             std::int32_t& serverTime, std::int16_t clientType, std::int16_t& authMode,
                             std::int16_t& remoteAuthenticated, std::int16_t& reserved);
    /// Logs in by a single-sign-on ticket, with the answers of `viewlogin`.
    SecurityToken* CSPSSOLogin(const UserName& user, const PasswordString& ticket, const char* terminal,
                               UserAccount_out account, std::int16_t& pwdState, std::int32_t& pwdDays,
                               SecuritySession_out session, SystemMode& systemMode, bool& restricted,
                               std::int32_t& serverTime, std::int16_t clientType, std::int16_t& authMode,
                               std::int16_t& remoteAuthenticated, std::int16_t& reserved);
    /// Logs in by a single-sign-on ticket, and gives a one-time key for `getToken`.
    char* SSOLogin(const UserName& user, const PasswordString& ticket, const char* terminal);
    /// Throws SM_WRONG_PASSWORD for a key that is unknown, used or expired.
    SecurityToken* getToken(const char* key);

    /// What `viewlogin` tells, for a token that is logged in.
    void getViewLoginInfo(const SecurityToken& token, UserAccount_out account, SecuritySession_out session,
                          std::int16_t& pwdState, std::int32_t& pwdDays, SystemMode& systemMode, bool& restricted,
                          std::int32_t& serverTime);
    /// Revives a session that fell asleep or was lost in a restart. Throws SM_INVALID_TOKEN.
    SecuritySession* activeSession(const SecurityToken& token, const char* clientAddress);

    /// Does nothing for a token that is not a session's own.
    void logout(const SecurityToken& token);

    // The delayed switch to single-user mode. The caller of these holds `SessionMutex` for writing.

    enum class CancelResult { Cancelled = 0, NothingPending = 38, NotTheSettingSession = 39 };

    /// Cancels the switch that the token's session asked for. Throws what `checkSMToken` throws.
    CancelResult cancelSettingMode_nolock(const SecurityToken& token);
    /// The same for a session that is being forced out.
    void cancelSettingMode_nolock(std::int32_t sessionID);

private:
    /// What a client is told about its login.
    struct LoginView {
        UserAccount account{};
        PasswordExpiry password;
        SecuritySession session{};
    };

    /// Who last asked for the delayed switch.
    struct ModeRequest {
        std::int32_t sessionID = 0;
        SecurityToken token;
    };

    LoginProcess::Outcome do_viewlogin(const UserName& user, const PasswordString& password, const char* terminal,
                                       std::int16_t clientType, bool isTicket, LoginView& view);
    static LoginProcess::Outcome do_login(const UserName& user, const PasswordString& password, const char* terminal,
                                          std::int16_t clientType, bool isTicket);
    /// Creates the private group of a known user who lacks it. Throws SM_DB_ERROR.
    static void checkPrivateGroup(const std::wstring& userName);
    /// Nothing when the user or the session has just gone.
    static std::optional<LoginView> viewOf(const SecurityToken& token, const char* caller);
    void report(const LoginView& view, UserAccount_out account, std::int16_t& pwdState, std::int32_t& pwdDays,
                SecuritySession_out session, SystemMode& systemMode, bool& restricted, std::int32_t& serverTime) const;
    /// The account without its full name and the user's own policies. Throws SM_MIT_ERROR for an unknown user.
    static UserAccount getAccountInfo(const std::wstring& userName);

    /// An NE's logout leaves no audit record, sends no event and stops no accounting.
    void do_logout(const SecurityToken& token, bool neLogout, SMAuditObject& audit);
    /// Cancels the switch that a session about to log out asked for, taking `SessionMutex` if there is one.
    void cancelOwnSettingMode(const SecurityToken& token);
    /// Returns to multi-user mode and announces it on behalf of that session. The caller holds `SessionMutex`.
    void cancelModeSwitch(std::int32_t cancellingSessionID);

    std::mutex _loginMutex;

    ModeRequest m_modeRequest;                        ///< Guarded by `SessionMutex`.
    std::unique_ptr<ACE_Event_Handler> m_modeHandler; ///< Runs the delayed switch.
    std::unique_ptr<ACE_Event_Handler> m_listHandler;
    SMScheduler m_scheduler;
};

struct SessionManagerSingleton : preinit_Singleton<SessionManagerImpl> {};

} // namespace Nerbsm
