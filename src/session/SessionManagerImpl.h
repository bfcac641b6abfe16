#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

    // Hidden sessions, which are not listed or counted. Only the assigned login leaves an audit record.

    /// The login of a network element's agent. No mode or session limit keeps it out.
    SecurityToken* neLogin(const UserName& user, const PasswordString& password, const char* terminal,
                           std::int32_t clientType, UserAccount_out account);
    void neLogout(const SecurityToken& token);
    /// A login that another component makes on the user's behalf.
    SecurityToken* assignedLogin(const UserName& user, const PasswordString& password, const char* terminal);
    /// Only removes the session: its login record stays open, and nothing is announced.
    void assignedLogout(const SecurityToken& token);
    /// The three parts of a key with which a local maintenance terminal can log in as the caller, once and within five
    /// minutes. Each is enciphered for `publicKey`. Throws SM_BUILD_LMT_ONE_TIME_KEY_FAILED.
    void getLMTOneTimeKey(const SecurityToken& token, const PasswordString& publicKey, PasswordString_out sRan,
                          PasswordString_out digest, PasswordString_out authcode);
    /// `neLogin` with such a key in place of the password.
    SecurityToken* neLoginBySRan(const UserName& user, const std::string& sRan, const std::string& authcode,
                                 const std::string& terminal, UserAccount_out account, CORBA::String_out digest);

    /// A one-time key that `getToken` exchanges for the caller's token.
    void getKey(const SecurityToken& token, CORBA::String_out key);
    bool isServiceToken(const SecurityToken& token);

    // For trusted callers only: these ask for no credential.

    /// 1 when the token was made. The first two arguments are not read.
    std::int16_t getServiceToken(const std::string& user, const std::string& terminal, const char* component,
                                 SecurityToken_out token);
    /// The token of a session without any group, which is not stored or listed and lasts about four minutes.
    void getExceptToken(const UserName& user, const char* terminal, std::int16_t clientType, SecurityToken& token);
    /// A heartbeat for each of the sessions that is live.
    void freshSessionTimes(const longSeq& sessionIDs);
    /// The live sessions of that address, hidden ones too.
    LoginSessionsSeq* getSessionByRemoteIP(const char* terminal);
    bool isEmergencyMode();

    // Sessions. A service token counts as a session of the super user.

    /// Throws SM_INVALID_TOKEN.
    void checkToken(const SecurityToken& token);
    SecuritySession* getSession(const SecurityToken& token);
    /// The same, but refuses a service token.
    SecuritySession* getSessionMRB(const SecurityToken& token);
    /// `tokens` runs in parallel with the answer. Only the super user and services see the marks and signs of other
    /// sessions' tokens; for anybody else those two fields are empty.
    LoginSessionsSeq* getAllLoginSessions(const SecurityToken& token, Nerbcommon::StringSeq_out tokens);
    /// Throws SM_UNKNOWN_LOGIN_USER when the user has none.
    LoginSessionsSeq* getUserLoginSessions(const SecurityToken& token, const UserName& user);
    /// Forces a session out. Throws SM_UNKNOWN_SESSIONID, SM_SMGROUPRIGHT_RESTRICT and SM_DB_ERROR.
    void logoutOtherBySessionid(const SecurityToken& token, std::int32_t sessionID);
    /// The login history of the caller's own user.
    LoginRecSeq* getLoginRec(const SecurityToken& token);
    /// Passes a message on to those of its sessions that are live, or to all when it names none.
    void sendMsg(const SecurityToken& token, const SessionMsgInfo& message);
    /// The client modules that the caller lacks the access to.
    Nerbcommon::StringSeq* getUnloadModule(const SecurityToken& token);

    // Proving a password without a login. A wrong one counts towards the lock-out. These throw SM_LOGIN_FAILURE.

    void validatePassword(const UserName& user, const PasswordString& password, const char* terminal);
    /// The two outputs are those of `LoginProcess::validatePasswdForAsnNB`.
    void validateUserPasswdForAsnNB(const UserName& user, const PasswordString& password, std::int32_t& lockMinutes,
                                    std::int32_t& expiryDays, const char* terminal);
    /// Lets `user`, who need not be the token's, unlock the screen of the token's client.
    void unlockTerminal(const SecurityToken& token, const UserName& user, const PasswordString& password);

    /// What `releaseLocker` answers for one user.
    enum ReleaseResult : std::int32_t { kReleased = 0, kReleaseExceedRight = 10, kReleaseUnknownUser = 26 };

    /// Ends the lock-out of the users. One who is not locked counts as released.
    void releaseLocker(const SecurityToken& token, const UserNameSeq& users, longSeq_out results);

    // The modes.

    /// Only for the super user. Single-user mode ends every other session, at once or after `delay` seconds; until then
    /// any other switch throws SM_CHANGE_MODE_FORBIDDEN. Throws SYSTEM_CONFIG_ERROR when the mode cannot be stored.
    void setSystemMode(const SecurityToken& token, SystemMode mode, std::uint32_t delay);
    /// Cancels the delayed switch, which always leaves multi-user mode. Throws SM_SESSION_INCONSISTENT unless the
    /// caller's session asked for the last one, and SM_MODE_ALREADY_CHANGED when that is no longer pending.
    void cancelSettingMode(const SecurityToken& token);
    /// A pending switch does not show.
    SystemMode getSystemMode(const SecurityToken& token);
    SessionMode getSessionMode(const SecurityToken& token);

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
        std::uintptr_t serial = 0; ///< Tells this request's timer from that of a cancelled one.
    };
    class SessionModeHandler;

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

    void do_setSystemMode(const SecurityToken& token, SystemMode mode, std::uint32_t delay, SMAuditObject& audit);
    /// The caller holds `SessionMutex`.
    void requestModeSwitch(const SecurityToken& token, std::int32_t sessionID, std::uint32_t delay);
    /// Runs the delayed switch, unless its request has been cancelled. Its audit record says success only once the
    /// ends of the sessions are stored, waiting for the worker after the lock as a call does.
    void switchWhenDue(std::uintptr_t serial);

    void do_logoutOtherBySessionid(const SecurityToken& token, std::int32_t sessionID, SMAuditObject& audit);
    void do_assignedLogout(const SecurityToken& token);
    /// The part of an NE's login that is the same for a password and a key. The caller holds `_loginMutex`.
    static SecurityToken do_neLogin(const std::wstring& userName, LoginProcess& process, const char* noPrivateGroup,
                                    UserAccount_out account);

    RWLock _loginMutex{"the login lock"}; ///< taken for writing: logins run one at a time

    ModeRequest m_modeRequest;                        ///< Guarded by `SessionMutex`.
    std::unique_ptr<ACE_Event_Handler> m_modeHandler; ///< Runs the delayed switch.
    std::unique_ptr<ACE_Event_Handler> m_listHandler;
    SMScheduler m_scheduler;
};

/// The session of a token that has passed its check. Throws SM_INVALID_TOKEN when it has just gone.
Session sessionOfCaller(const SecurityToken& token, const char* operation);

struct SessionManagerSingleton : preinit_Singleton<SessionManagerImpl> {};

} // namespace Nerbsm
