// The road of a login attempt through the remote authenticator.

#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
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
    SM_TRACE(Failure, "LoginProcess::authUser>>get auth fail, login fail");
    refuse(LogResult::RemoteServerUnreachable, loginFailure(LoginReason::RemoteUnavailable));
}

} // namespace Nerbsm
