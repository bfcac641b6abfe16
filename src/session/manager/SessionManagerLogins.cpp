// An operator's logins, and what a client is told about them.

#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

namespace {

bool forcesChange(PasswordExpiry::State state)
{
    using enum PasswordExpiry::State;
    return state == MustChange || state == Expired || state == FixedAndExpired;
}

void requirePasswordChange(const SecurityToken& token)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    const auto current = center.getSessionStatus(tokenText(token));
    if (!current || isEnded(*current)) {
        return;
    }
    const SessionStatus status = current == SessionStatus::Temporary ? SessionStatus::TemporaryMustChangePassword
                                                                     : SessionStatus::MustChangePassword;
    const std::int32_t sessionID = TokenFields(token).sessionID;
    center.updateStatus(sessionID, status);
    SMDealThread::post<SMChangeSessionStatusPkg>(sessionID, status);
}

SecurityToken* handOver(const LoginProcess::Outcome& outcome, std::int16_t& authMode, std::int16_t& remoteAuthenticated,
                        std::int16_t& reserved)
{
    authMode = static_cast<std::int16_t>(outcome.mode);
    remoteAuthenticated = outcome.remoteAuthenticated;
    reserved = 0;
    return new SecurityToken(outcome.token);
}

} // namespace

SecurityToken* SessionManagerImpl::login(const UserName& user, const PasswordString& password, const char* terminal,
                                         std::int16_t clientType)
{
    SM_TRACE(Progress, "SessionManagerImpl::login>>start login");
    LoginView view;
    return new SecurityToken(do_viewlogin(user, password, terminal, clientType, false, view).token);
}

SecurityToken* SessionManagerImpl::viewlogin(const UserName& user, const PasswordString& password, const char* terminal,
                                             UserAccount_out account, std::int16_t& pwdState, std::int32_t& pwdDays,
                                             SecuritySession_out session, SystemMode& systemMode, bool& restricted,
                                             std::int32_t& serverTime, std::int16_t clientType, std::int16_t& authMode,
                                             std::int16_t& remoteAuthenticated, std::int16_t& reserved)
{
    SM_TRACE(Progress, "SessionManagerImpl::viewlogin>>do_viewlogin() with pdw.");
    LoginView view;
    const LoginProcess::Outcome outcome = do_viewlogin(user, password, terminal, clientType, false, view);
    if (forcesChange(view.password.state)) {
        requirePasswordChange(outcome.token);
    }
    report(view, account, pwdState, pwdDays, session, systemMode, restricted, serverTime);
    return handOver(outcome, authMode, remoteAuthenticated, reserved);
}

SecurityToken* SessionManagerImpl::CSPSSOLogin(const UserName& user, const PasswordString& ticket, const char* terminal,
                                               UserAccount_out account, std::int16_t& pwdState, std::int32_t& pwdDays,
                                               SecuritySession_out session, SystemMode& systemMode, bool& restricted,
                                               std::int32_t& serverTime, std::int16_t clientType,
                                               std::int16_t& authMode, std::int16_t& remoteAuthenticated,
                                               std::int16_t& reserved)
{
    SM_TRACE(Progress, "SessionManagerBase::CSPSSOLogin>>do_viewlogin() with ST.");
    LoginView view;
    const LoginProcess::Outcome outcome = do_viewlogin(user, ticket, terminal, clientType, true, view);
    report(view, account, pwdState, pwdDays, session, systemMode, restricted, serverTime);
    return handOver(outcome, authMode, remoteAuthenticated, reserved);
}

char* SessionManagerImpl::SSOLogin(const UserName& user, const PasswordString& ticket, const char* terminal)
{
    SM_TRACE(Progress, "SessionManagerBase::SSOLogin>>do_viewlogin() with ST.");
    return guarded<SM_LOGIN_FAILURE>("SessionManagerImpl::SSOLogin", [&] {
        LoginView view;
        const SecurityToken token = do_viewlogin(user, ticket, terminal, kDefaultClientType, true, view).token;
        return CORBA::string_dup(SessionCenterSingleton::instance()->setTokenAndKeyRel(token).c_str());
    });
}

SecurityToken* SessionManagerImpl::getToken(const char* key)
{
    return new SecurityToken(SessionCenterSingleton::instance()->getTokenByKey(NerbAESCipher::decrypt(key ? key : "")));
}

LoginProcess::Outcome SessionManagerImpl::do_viewlogin(const UserName& user, const PasswordString& password,
                                                       const char* terminal, std::int16_t clientType, bool isTicket,
                                                       LoginView& view)
{
    constexpr char kOperation[] = "SessionManagerImpl::do_viewlogin";
    return guarded<SM_LOGIN_FAILURE>(kOperation, [&] {
        const LoginHashes hashed({user.id, getUserName(user, true).c_str()}, password, isTicket);
        const WriteGuard guard(_loginMutex);
        const UserName stored{user.id, getUserName(user, true).c_str()};
        LoginProcess::Outcome outcome = do_login(stored, password, terminal, clientType, isTicket);
        const auto found = viewOf(outcome.token, kOperation);
        if (!found) {
            throw loginFailure(LoginReason::WrongCredentials, stored.name);
        }
        view = *found;
        return outcome;
    });
}

LoginProcess::Outcome SessionManagerImpl::do_login(const UserName& user, const PasswordString& password,
                                                   const char* terminal, std::int16_t clientType, bool isTicket)
{
    const std::wstring name = user.name.in();
    checkPrivateGroup(name);

    LoginProcess process(user, password, terminal, clientType, true, isTicket);
    LoginProcess::Outcome outcome = process.login(false);

    const Session session = getSessionByToken(outcome.token);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kUserLoggedIn, L"login", name, L"user login",
                                                   Session::convertSession(session), session.getSessionID());
    SM_TRACE(Progress, "SessionManagerImpl::do_login>>user: %ls login success. get sessionID: %ld", name,
             session.getSessionID());
    return outcome;
}

void SessionManagerImpl::checkPrivateGroup(const std::wstring& userName)
{
    const SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    const auto lacksGroup = [&] {
        return cache.doesObjectExist(userName, SMClass::kUser) &&
               cache.getRelatedIDsBySrc(SMRelationType::UserToPrivateGroup, userName).empty();
    };
    if (!lacksGroup()) {
        return;
    }
    // A user who is being created or deleted lacks it too, for a moment.
    const WriteGuard guard(ConfigMutex);
    if (!lacksGroup()) {
        return;
    }
    const std::wstring group = SMGlobalInfo::g_privateGroupNamePrefix + userName;
    SM_TRACE(Progress,
             "SessionManagerImpl::checkPrivateGroup>>start create private user's group , UserGroupsName is: %ls",
             group);
    if (!assignPrivateGroup(group, cache.getIDByName(SMClass::kUser, userName))) {
        SM_TRACE(
            Failure,
            "SessionManagerImpl::do_login>> Create PrivateGroup fail, username is %ls, userPrivateGroup name is %ls",
            userName, group);
        throw SM_DB_ERROR("");
    }
}

void SessionManagerImpl::getViewLoginInfo(const SecurityToken& token, UserAccount_out account,
                                          SecuritySession_out session, std::int16_t& pwdState, std::int32_t& pwdDays,
                                          SystemMode& systemMode, bool& restricted, std::int32_t& serverTime)
{
    checkSMToken(token);
    const auto view = viewOf(token, "SessionManagerImpl::viewlogin");
    if (!view) {
        throwInvalidToken();
    }
    report(*view, account, pwdState, pwdDays, session, systemMode, restricted, serverTime);
}

std::optional<SessionManagerImpl::LoginView> SessionManagerImpl::viewOf(const SecurityToken& token, const char* caller)
{
    const auto user = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(widen(TokenFields(token).userName));
    if (!user) {
        SM_TRACE(Failure, "%s>>Unknown user", caller);
        return std::nullopt;
    }
    const auto session = SessionCenterSingleton::instance()->findSessionByToken(tokenText(token));
    if (!session) {
        SM_TRACE(Progress, "SessionManagerBase::do_getSession>>invalid token exception");
        return std::nullopt;
    }
    LoginView view;
    view.password = GetUsePwdInfo(*user);
    view.session = Session::convertSession(*session);
    getUserMoreInfo(view.account, *user);
    return view;
}

void SessionManagerImpl::report(const LoginView& view, UserAccount_out account, std::int16_t& pwdState,
                                std::int32_t& pwdDays, SecuritySession_out session, SystemMode& systemMode,
                                bool& restricted, std::int32_t& serverTime) const
{
    constexpr std::int64_t kMillisPerSecond = 1000;

    account = new UserAccount(view.account);
    pwdState = static_cast<std::int16_t>(view.password.state);
    pwdDays = view.password.days;
    session = new SecuritySession(view.session);
    const bool singleUser = SessionCenterSingleton::instance()->getSystemMode() == SMGlobalInfo::SingleUser;
    systemMode = singleUser ? SINGLE_USER_MODE : MULTI_USER_MODE;
    restricted = SMGlobalInfo::getRestrictedStatus();
    serverTime = static_cast<std::int32_t>(getBackendCurrentData() / kMillisPerSecond);
}

SecuritySession* SessionManagerImpl::activeSession(const SecurityToken& token, const char* clientAddress)
{
    const auto activate = [&] {
        SessionCenter& center = *SessionCenterSingleton::instance();
        center.activeSessionFromClient(token, clientAddress);
        const auto session = center.findSessionByToken(tokenText(token));
        if (!session) {
            SM_TRACE(Progress, "SessionManagerImpl::activeSession>>invalid token exception");
            throwInvalidToken();
        }
        return new SecuritySession(Session::convertSession(*session));
    };
    return guarded<SM_INVALID_TOKEN, NoSystemExceptions>(
        "SessionManagerImpl::activeSession", activate,
        [](const SM_INVALID_TOKEN&) { SM_TRACE(Failure, "SessionManagerImpl::activeSession>>invalid token."); });
}

UserAccount SessionManagerImpl::getAccountInfo(const std::wstring& userName)
{
    const auto user = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(userName);
    if (!user) {
        SM_TRACE(Failure, "SMManagerBase::getAccountInfo>>Unknown user %ls", userName);
        throw SM_MIT_ERROR();
    }
    UserAccount account{};
    getUserMoreInfo(account, *user);
    SM_TRACE(Progress, account.isOnline ? "SMManagerBase::getAccountInfo>>User is onLine"
                                        : "SMManagerBase::getAccountInfo>>User is not onLine");
    account.userName.id = 0;
    account.fullName = L"";
    account.igFlag = account.usingUserInactivePolicy = false;
    account.noLoginPolicy = account.loginMaxInterval = account.maxLoginNum = account.userInactiveTime = 0;
    return account;
}

} // namespace Nerbsm
