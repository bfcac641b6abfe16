// What the worker thread does with each kind of package. A step that fails is logged, and the next one runs; the
// outcome says whether all were stored, and whether the one that ends a session was.

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSessionManager.h"
#include "framework/audit/SMAuditDetailPkg.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/login/AuthFactorySingleton.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

SMDBSessionManager& sessionRows()
{
    return *SMDBSessionManagerSingleton::instance();
}

/// A session may be forced out while its package waits; the row must not say otherwise afterwards.
SessionStatus statusToStore(std::int32_t sessionID, SessionStatus posted)
{
    return SessionCenterSingleton::instance()->getEndedStatus(sessionID).value_or(posted);
}

/// Whoever forced the session out found no login record to close.
void closeOvertakenRecord(const Session& session)
{
    const auto close = [&](LoginRecStatus status) {
        LoginRecMgr::Instance()->updateLoginRec(session.getSessionID(), session.getUserName(), status, Clock::now());
    };
    switch (session.getStatus()) {
    case SessionStatus::Disabled:
    case SessionStatus::KickedOut: return close(LoginRecStatus::KickedOut);
    case SessionStatus::SingleUserMode: return close(LoginRecStatus::EndedBySingleUserMode);
    case SessionStatus::OutsideDuration: return close(LoginRecStatus::OutsideDuration);
    default: return;
    }
}

using Outcome = SMDealThread::Outcome;

Outcome wholly(bool stored)
{
    return stored ? Outcome::Stored : Outcome::Partly;
}

Outcome login(SMLoginPkg& package)
{
    Session& session = package.session;
    LoginRecMgr::Instance()->insertLoginRec(package.loginRec);

    session.setStatus(statusToStore(session.getSessionID(), session.getStatus()));
    closeOvertakenRecord(session);
    const bool added = sessionRows().addSession(session, package.authSessionID).succeeded();
    if (!added) {
        SM_TRACE(Failure, "SMDealThread::login>>add session to db fail, sessionID:%ld", session.getSessionID());
    }
    const bool dated = SMDBEngine::UpdateLoginDateTerm(session.getUserName(), session.getLoginDateTime(),
                                                       session.getTerminalID()) == STATUS_OK;
    if (!dated) {
        SM_TRACE(Failure, "SMDealThread::login>>update login date and terminal fail, userName:%ls",
                 session.getUserName());
    }
    return wholly(added && dated);
}

Outcome insertLoginRec(SMLoginRecInfoPkg& package)
{
    LoginRecMgr::Instance()->insertLoginRec(package.loginRec);
    return Outcome::Stored;
}

Outcome updateSessionStatus(SMChangeSessionStatusPkg& package)
{
    const SessionStatus status = statusToStore(package.sessionID, package.status);
    if (!sessionRows().updateStatusUnlessEnded(package.sessionID, status).succeeded()) {
        SM_TRACE(Failure, "SMDealThread::updateSessionStatus>>Update sessionID: %ld to status %d fail",
                 package.sessionID, status);
        return Outcome::Unstored;
    }
    return Outcome::Stored;
}

Outcome updateLoginRec(SMUpdateLoginRecPkg& package)
{
    LoginRecMgr::Instance()->updateLoginRec(package.sessionID, package.userName, package.status, package.endTime);
    return Outcome::Stored;
}

/// While the row exists its id stays marked as deleted, or the token could have the session rebuilt from it.
bool deleteRow(std::int32_t sessionID)
{
    if (!sessionRows().deleteSessionByID(sessionID).succeeded()) {
        return false;
    }
    SMDBTransactionManager::onCommit(
        [sessionID] { SessionCenterSingleton::instance()->deleteDeletedSessionID(sessionID); });
    return true;
}

Outcome logout(SMLogoutPkg& package)
{
    const LoginRecMgr& records = *LoginRecMgr::Instance();
    records.updateLoginRec(package.sessionID, package.userName, LoginRecStatus::LoggedOut, package.logoutTime);
    if (!deleteRow(package.sessionID)) {
        SM_TRACE(Failure, "SessionManagerImpl::logout>>deleteSessionByID fail");
        return Outcome::Unstored;
    }
    // A deleted user has no logout date any more.
    if (!records.updateUserLogOutDate(package.userName, package.logoutTime)) {
        SM_TRACE(Failure, "SessionManagerImpl::logout>>updateUserLogOutDate fail");
        return Outcome::Partly;
    }
    return Outcome::Stored;
}

Outcome assignedLogout(SMLogoutPkg& package)
{
    if (!deleteRow(package.sessionID)) {
        SM_TRACE(Failure, "SMDealThread::assignedLogout>>deleteSession %ld fail", package.sessionID);
        return Outcome::Unstored;
    }
    return Outcome::Stored;
}

/// `kind` and `word` name the request in the trace.
Outcome account(IBasePkg& posted, void (IAuth::*send)(const IAuth::Accounting&), const char* kind, const char* word)
{
    const auto* package = dynamic_cast<SMAccountRequestPkg*>(&posted);
    if (!package) {
        SM_TRACE(Failure, "SMDealThread::%s wrong pkg", kind);
        return Outcome::Partly;
    }
    const std::shared_ptr<IAuth> auth = AuthFactorySingleton::getAuth();
    if (!auth) {
        SM_TRACE(Failure, "SMDealThread::%s>>get auth fail, Account request %s fail", kind, word);
        return Outcome::Partly;
    }
    SM_TRACE(Progress, "SMDealThread::%s>>SesionID: %ld, UserName: %s, AuthSessionID: %s, ClientUserIP: %s", kind,
             package->sessionID, package->userName, package->authSessionID, package->clientIP);
    (*auth.*
     send)({package->userName, package->sessionID, package->authSessionID, package->clientIP, package->shuttingDown});
    return Outcome::Stored;
}

template <class Package>
Outcome handle(IBasePkg& package, Outcome (*handler)(Package&), const char* wrongPackage)
{
    if (auto* typed = dynamic_cast<Package*>(&package)) {
        return handler(*typed);
    }
    SM_TRACE(Failure, wrongPackage);
    return Outcome::Partly;
}

} // namespace

bool SMDealThread::writesJournal(const IBasePkg& package)
{
    switch (package.type) {
    case PkgType::Login:
    case PkgType::InsertLoginRec:
    case PkgType::UpdateSessionStatus:
    case PkgType::UpdateLoginRec:
    case PkgType::Logout:
    case PkgType::AssignedLogout: return true;
    default: return false;
    }
}

bool SMDealThread::endsSession(const IBasePkg& package)
{
    switch (package.type) {
    case PkgType::Logout:
    case PkgType::AssignedLogout: return true;
    case PkgType::UpdateSessionStatus: {
        const auto* change = dynamic_cast<const SMChangeSessionStatusPkg*>(&package);
        return change && isEnded(change->status);
    }
    default: return false;
    }
}

SMDealThread::Outcome SMDealThread::delegateTasks(IBasePkg& package)
{
    switch (package.type) {
    case PkgType::Login: return handle(package, login, "SMDealThread::login, wrong pkg.");
    case PkgType::InsertLoginRec: return handle(package, insertLoginRec, "SMDealThread::insertLoginRec, wrong pkg.");
    case PkgType::UpdateSessionStatus:
        return handle(package, updateSessionStatus, "SMDealThread::updateSessionStatus, wrong pkg.");
    case PkgType::UpdateLoginRec: return handle(package, updateLoginRec, "SMDealThread::updateLoginRe, wrong pkg.");
    case PkgType::Logout: return handle(package, logout, "SMDealThread::logout, wrong pkg.");
    case PkgType::AssignedLogout: return handle(package, assignedLogout, "SMDealThread::assignedLogout, wrong pkg.");
    case PkgType::AccountingOn: return account(package, &IAuth::accountingOn, "AccountingOn", "on");
    case PkgType::AccountingOff: return account(package, &IAuth::accountingOff, "AccountingOff", "off");
    case PkgType::AccountingStart: return account(package, &IAuth::accountingStart, "AccountingStart", "start");
    case PkgType::AccountingStop: return account(package, &IAuth::accountingStop, "AccountingStop", "stop");
    case PkgType::AuditDetail: UpdateSMDetailedAuditInfo(package); return Outcome::Stored;
    }
    return Outcome::Partly;
}

} // namespace Nerbsm
