// The road of a login attempt through the remote authenticator.

#include "framework/ProcessLocks.h"
#include "platform/config/SysConfigure.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "runtime/SMExternalAPI.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/login/AuthFactorySingleton.h"
#include "session/login/LoginProcess.h"

namespace Nerbsm {

void LoginProcess::remoteLogin(bool hidden, AuthMode onFailure)
{
    onRoad(onFailure, [&] {
        authUser();
        if (hidden) {
            loginsuccess({.hidden = true});
            return;
        }
        SM_TRACE(Progress, "LoginProcess::remoteLogin>>Need to check session policy");
        const Session session = loginsuccess({.checkSystem = true});

        SessionCenter& center = *SessionCenterSingleton::instance();
        center.addAuthSessionID(session.getSessionID(), m_authSessionID);
        if (!center.findSession(session.getSessionID())) {
            SM_TRACE(Warning, "LoginProcess::remoteLogin>>>not find sessionID %ld", session.getSessionID());
        } else if (!postAccountRequest(PkgType::AccountingStart, session, m_authSessionID)) {
            SM_TRACE(Progress, "LoginProcess::remoteLogin>>>pkgAccountInfo->authSessionID is empty.");
        }
    });
}

void LoginProcess::remoteValidateUnlockTerminal(AuthMode onFailure)
{
    onRoad(onFailure, [&] { authUser(); });
}

void LoginProcess::authUser()
{
    // No lock is held while the server is asked, so a slow one delays only other logins.
    const RemoteAccount account = parseAttrString(askAuthenticator());
    m_outcome.remoteAuthenticated = true;
    m_authSessionID = account.accountingID;

    const WriteGuard guard(ConfigMutex);
    mirrorRemoteUser(account);
}

std::vector<AttrParam> LoginProcess::askAuthenticator()
{
    Nerb::Secret secret;
    if (SMExternalAPI::decryptPassword(secret.text, {begin(m_password), end(m_password)}) != 0) {
        SM_TRACE(Failure, "LoginProcess::authUser>>decrypt pwd fail, login fail because pwd err");
        refuseRemotePassword();
    }
    const std::string user = narrow(m_user.userName);
    const std::string floatAddress = SysConfigure::getPrimaryFloatIP();
    IAuth::Credentials credentials{user, secret.text, m_terminal, floatAddress};
    if (m_terminal == "127.0.0.1") {
        SM_TRACE(Progress, "LoginProcess::authUser>>the client ip is 127.0.0.1");
        credentials.clientAddress = floatAddress;
    }

    const std::shared_ptr<IAuth> auth = AuthFactorySingleton::getAuth();
    if (!auth) {
        SM_TRACE(Failure, "LoginProcess::authUser>>get auth fail, login fail");
        refuse(LogResult::RemoteServerUnreachable, loginFailure(LoginReason::RemoteUnavailable));
    }
    SM_TRACE(Progress, "LoginProcess::authUser>>create auth success");

    IAuth::Attributes attributes;
    switch (m_isTicket ? auth->authenticateTicket(credentials, attributes)
                       : auth->authenticate(credentials, attributes)) {
    case AuthResult::Success: SM_TRACE(Progress, "LoginProcess::authUser>>remote auth success"); return attributes;
    case AuthResult::Unreachable:
        SM_TRACE(Failure, "LoginProcess::authUser>>remote auth fail because connet to remote server fail");
        refuse(LogResult::RemoteServerUnreachable, loginFailure(LoginReason::RemoteUnavailable));
    case AuthResult::UnknownUser:
        SM_TRACE(Failure, "LoginProcess::authUser>>remote auth fail because user is unknown");
        refuse(LogResult::LoginUnknownUser, loginFailure(LoginReason::WrongCredentials));
    case AuthResult::UnknownOrWrong:
        SM_TRACE(Failure, "LoginProcess::authUser>>remote auth fail because user is unknown or invalid dwp");
        setAuditParam(REMOTE_USER);
        refuse(LogResult::LoginRemoteRefused, loginFailure(LoginReason::WrongCredentials));
    default:
        SM_TRACE(Failure, "LoginProcess::authUser>>remote auth fail because invalid pwd");
        setAuditParam(REMOTE_USER);
        refuseRemotePassword();
    }
}

void LoginProcess::refuseRemotePassword()
{
    refuse(LogResult::LoginWrongPassword, LoginRecStatus::WrongPassword, loginFailure(LoginReason::WrongCredentials));
}

LoginProcess::RemoteAccount LoginProcess::parseAttrString(const std::vector<AttrParam>& attributes)
{
    RemoteAccount account;
    for (const auto& [name, value] : attributes) {
        if (name == AuthAttribute::kDescription) {
            account.description = widen(value.c_str());
        } else if (name == AuthAttribute::kFullName) {
            account.fullName = widen(value.c_str());
        } else if (name == AuthAttribute::kGroups) {
            account.groups = splitByCharW(widen(value), AuthAttribute::kGroupSeparator);
            std::ranges::replace(account.groups, std::wstring(), L"NULL");
        } else if (name == AuthAttribute::kClass) {
            account.accountingID = value;
        }
    }
    SM_TRACE(Progress, "LoginProcess::parseAttrString>>UserFullName:%ls", account.fullName);
    SM_TRACE(Progress, "LoginProcess::parseAttrString>>userDescStr:%ls", account.description);
    SM_TRACE(Progress, "LoginProcess::parseAttrString>>userGroups Size:%d", account.groups.size());
    return account;
}

} // namespace Nerbsm
