// The end of a session at its own client's wish.

#include "framework/Operation.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/SessionNotices.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

void stopAccountingAtLogout(const Session& session)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    if (!postAccountRequest(PkgType::AccountingStop, session, center.findAuthSessionID(session.getSessionID()))) {
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>%s is not radius AuthType", session.getUserName());
    }
    center.removeAuthSessionID(session.getSessionID());
}

void announceLogout(const Session& session)
{
    const bool stillOnline = SessionCenterSingleton::instance()->isLogin(session.getUserName());
    Nerbcommon::ParamList params;
    append(params, Nerbcommon::Param{"isUserOnline", stillOnline ? "1" : "0"});
    sendLogoutEvent(LogoutReason::Normal, session, {session.getUserID(), session.getUserName(), session.getSessionID()},
                    params);
}

} // namespace

void SessionManagerImpl::logout(const SecurityToken& token)
{
    SMAuditObject audit;
    audit.setToken(token);
    audit.setOpName(L"logout");
    audit.setSecurityLevel(Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN>(
        audit, "SessionManagerImpl::logout", [&] { do_logout(token, false, audit); },
        [](const CORBA::SystemException&) {
            SM_TRACE(Failure, "SessionManagerImpl::logout>>>SystemException exception occur");
        },
        [](const SM_INVALID_TOKEN&) {
            SM_TRACE(Failure, "SessionManagerImpl::logout>>>SM_INVALID_TOKEN exception occur");
        });
}

void SessionManagerImpl::do_logout(const SecurityToken& token, bool neLogout, SMAuditObject& audit)
{
    const std::string_view text = tokenText(token);
    if (SMToken::isServiceToken(token)) {
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout toke: %s is servicetoken",
                 TokenFields(text).printInfo);
        return;
    }
    SessionCenter& center = *SessionCenterSingleton::instance();
    const auto status = center.getSessionStatus(text);
    if (!status) {
        return;
    }
    if (status == SessionStatus::TemporaryMustChangePassword) {
        center.removeSession(text);
        SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout token: %s status is %d", TokenFields(text).printInfo,
                 *status);
        return;
    }
    if (!neLogout) {
        audit.CAuditBegin();
    }

    cancelOwnSettingMode(token);
    const auto session = center.takeSession(text);
    if (!session) {
        return;
    }
    if (isDormant(session->getStatus()) || isEnded(session->getStatus())) {
        // Its end has been recorded and announced already. Only the row is left, from which it could be rebuilt.
        SMDealThread::post<SMLogoutPkg>(PkgType::AssignedLogout, *session);
        return;
    }

    SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout user :%ls", session->getUserName());
    if (!neLogout && SMGlobalInfo::isRemoteLoginMode()) {
        stopAccountingAtLogout(*session);
    }
    audit.addInfo().setMainDes(describeLogout(*session));
    SMDealThread::post<SMLogoutPkg>(PkgType::Logout, *session);
    audit.setResult(AuditResult::Success);
    if (!neLogout) {
        announceLogout(*session);
    }
    SM_TRACE(Progress, "SessionManagerImpl::do_logout>>logout successful %ls", session->getUserName());
}

} // namespace Nerbsm
