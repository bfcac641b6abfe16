#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/audit/SMAuditObject.h"
#include "idl/Security.h"
#include "platform/password/PasswordHandle.h"
#include "runtime/records/Session.h"
#include "session/login/LoginReason.h"
#include "session/login/LoginRecMgr.h"
#include "session/table/SessionResult.h"

struct AttrParam;

namespace Nerbsm {

/// The hashes of an attempt, made when this is made, before the caller takes the login lock or any other, so that the
/// attempt holds them only to read the answers: the check of the password against the user's stored form, or against
/// that of a name that nobody has; when it passes and the stored form has another cost, the form to store anew; and
/// where a remote road may follow a failed check, the form that the mirror of the remote account stores. Make it on the
/// thread that makes the attempt, with the same arguments. A form that has changed meanwhile is hashed again then.
class LoginHashes : public HashedAside {
public:
    LoginHashes(const UserName& user, const PasswordString& password, bool isTicket);
};

/// One attempt of one operator to log in or to prove a password. Make one for each request and call one operation.
///
/// Every refusal is an SM_LOGIN_FAILURE. The attempt's audit record is written when the object dies.
class LoginProcess {
public:
    struct Outcome {
        SecurityToken token;
        std::int64_t loginTime = 0;
        AuthMode mode = AuthMode::Local;
        bool remoteAuthenticated = false;
    };

    /// With `isTicket` the remote authenticator takes the password for a single-sign-on ticket.
    LoginProcess(const UserName& user, const PasswordString& password, const char* terminal, std::int16_t clientType,
                 bool audited, bool isTicket);
    /// For a local maintenance terminal, which presents a one-time key in place of a password.
    LoginProcess(const UserName& user, std::string sRan, std::string authcode, const char* terminal,
                 std::int16_t clientType, bool audited);
    virtual ~LoginProcess();

    /// A hidden session is not listed, and no mode or session limit keeps it out.
    Outcome login(bool hidden);
    /// A hidden login.
    SecurityToken neLogin();
    /// A hidden login on the user's behalf: the account and the password are checked, and the modes apply. Neither a
    /// wrong password nor a disabled account counts towards a lock, and a lock does not refuse.
    SecurityToken assignedLogin();

    // These open no session and leave no audit or login record, but a wrong password counts as at a login.

    void validatePasswd();
    /// Sets `lockMinutes` only when it refuses a locked user (-1: for ever), and `expiryDays` only when it passes
    /// (0: no warning is due; -1: expired).
    void validatePasswdForAsnNB(std::int32_t& lockMinutes, std::int32_t& expiryDays);
    void validateUnlockTerminal();

    /// The digest of the one-time key that was accepted.
    const std::string& getDigest() const { return m_digest; }

protected:
    /// Which rules of the session table a new session must pass.
    struct Admission {
        bool hidden = false;
        bool checkSystem = false;
        bool checkLinks = false;
    };

    void checkClientType();
    void getUserFullInfo();
    void checkTokenFields();
    void checksystemmode();
    void checkUserExist();
    void checkAccountValid();
    void checkUserState();
    void checkInterType();
    void checkPassword();
    void checkTerminal();
    void checkLoginduration();
    void checkpassExpiryDate();

    /// The hashes of this attempt, for a caller that holds no lock.
    LoginHashes hashAside() const { return {{0, m_user.userName.c_str()}, m_password, m_isTicket}; }
    /// At the end of a successful login: stores the password again at the configured cost of the hash, when its stored
    /// form has another. Until then a check of an older form pays for the difference, so that it costs what an unknown
    /// name costs.
    void renewStoredForm() const;
    /// Notes the cause in the audit record, posts the login record and throws.
    [[noreturn]] void refuse(LogResult cause, LoginRecStatus status, const SM_LOGIN_FAILURE& failure);
    /// The same without a login record.
    [[noreturn]] void refuse(LogResult cause, const SM_LOGIN_FAILURE& failure);

    SMAuditObject m_audit;
    /// Holds only the name until `getUserFullInfo` has found the user.
    SMUserInfo m_user;

private:
    /// What the remote server tells of a user.
    struct RemoteAccount {
        std::wstring fullName;
        std::wstring description;
        std::vector<std::wstring> groups;
        std::string accountingID;
    };

    void Init(const UserName& user, const char* terminal);
    void setAuditParam(UserType type);
    void leaveNoRecords();
    bool isSuperUser() const;
    LoginMode loginMode() const;

    void authenticate(bool hidden);
    void localLogin(bool hidden, AuthMode onFailure);
    bool lacksLocalPassword() const;
    void checkUserPolicy();
    static bool isSystemInit();
    /// Creates the session, if the session table admits it.
    Session loginsuccess(Admission admission);

    void localValidateUnlockTerminal(AuthMode onFailure);
    void remoteValidateUnlockTerminal(AuthMode onFailure);

    void remoteLogin(bool hidden, AuthMode onFailure);
    void authUser();
    std::vector<AttrParam> askAuthenticator();
    [[noreturn]] void refuseRemotePassword();
    static RemoteAccount parseAttrString(const std::vector<AttrParam>& attributes);

    // The caller of these holds `ConfigMutex` for writing.
    void mirrorRemoteUser(const RemoteAccount& account);
    void createRemoteUser(const RemoteAccount& account);
    void updateRemoteUserInfo(const RemoteAccount& account);
    void updateRemoteUserPwd();
    void followRemoteGroups(const std::set<std::wstring>& remoteGroups);
    void addUserGroupRels(const std::vector<std::wstring>& groups);
    void removeUserGroupRels(const std::vector<std::wstring>& groups);
    void sendUserGroupChangedEvent() const;
    [[noreturn]] void refuseForDatabase();

    void handleCheckResult(SessionResult result);
    [[noreturn]] void refuseTerminal();
    [[noreturn]] void handleCheckUserExistFail();
    [[noreturn]] void handleCheckSystemModeFail();
    [[noreturn]] void handleCheckLoginAgainFail();
    [[noreturn]] void handleCheckUserOverLinkFail();
    [[noreturn]] void handleCheckGroupOverLinkFail();

    /// Refuses a locked user. `lockedNow` says that this attempt, which failed for `cause`, has just been counted.
    void checkUserLocked(bool lockedNow, LogResult cause = LogResult::LoginTooManyAttempts);
    void updateLoginAtmptAndLock() const;
    bool isExemptFromLocking() const;
    [[noreturn]] void throwSpecifyLoginException(LogResult cause, bool lockedNow);
    std::wstring describeRemainingAttempts(LogResult cause) const;
    int sendReachMaxLoginAlarm(const std::vector<std::string>& addresses) const;
    void setRecordStatus(LoginRecStatus status);
    void insertLoginRec() const;

    /// Runs the steps, marking a refusal with the road on which it arose.
    static void onRoad(AuthMode mode, auto&& steps)
    {
        try {
            steps();
        } catch (SM_LOGIN_FAILURE& failure) {
            failure.authMode = static_cast<CORBA::Short>(mode);
            throw;
        }
    }

    /// False when the steps refuse for this one reason, after which another road may be tried.
    static bool passesUnless(LoginReason reason, auto&& steps)
    {
        try {
            steps();
            return true;
        } catch (const SM_LOGIN_FAILURE& failure) {
            if (reasonOf(failure) != reason) {
                throw;
            }
            return false;
        }
    }

    PasswordString m_password;
    bool m_isTicket = false;
    bool m_isLMTLogin = false;
    std::string m_sRan;
    std::string m_authcode;
    std::string m_digest;
    std::string m_terminal;
    std::int16_t m_clientType;
    bool m_audited;

    bool m_userExists = true;
    bool m_passwordCorrect = false;
    std::int32_t m_passwordExpiry = 0;

    SMLoginRecInfo m_loginRec;
    bool m_writeLoginRec = true;
    bool m_finalAttempt = true; ///< False while another way to authenticate may still follow.
    std::string m_authSessionID;
    Outcome m_outcome;
};

} // namespace Nerbsm
