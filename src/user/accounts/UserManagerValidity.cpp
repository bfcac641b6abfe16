// Disabling accounts, and enabling the super user again.

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSessionManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "runtime/records/Passwords.h"
#include "runtime/settings/SMXMLParser.h"
#include "session/SessionCenter.h"
#include "session/SessionNotices.h"
#include "session/login/LoginRecMgr.h"
#include "session/worker/SMDealThread.h"
#include "transfer/AutoWriteLog.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

constexpr int kAdminPwdTries = 5;
constexpr std::int64_t kAdminLockSeconds = kSecondsPerDay;
/// As the tries left: the operation was locked before this call.
constexpr std::uint64_t kAlreadyLocked = 100;

std::string sessionNumbers(const std::vector<Session>& sessions, const std::string& separator)
{
    std::string list;
    for (const Session& session : sessions) {
        list += (list.empty() ? "" : separator) + std::to_string(session.getSessionID());
    }
    return list;
}

/// A part of the caller's transaction: marks the rows of the users' active sessions as ended, and adds those sessions
/// to `stored`.
bool storeEndedSessionRows(const std::vector<std::int32_t>& userIDs, std::set<std::int32_t>& stored)
{
    return SMDBSessionManagerSingleton::instance()
        ->updateStatusByUserID(userIDs, SessionStatus::Disabled, stored)
        .succeeded();
}

bool haveSessions(const std::set<std::wstring>& names)
{
    return !SessionCenterSingleton::instance()->findSessionEx(names).empty();
}

/// Once the disabling is stored: ends the users' sessions in memory, and gives them. The ends of those in `stored`,
/// whose rows the disabling ended, are kept from the caller's `PostedEnds`; the worker has still to store the others.
std::vector<Session> endSessions(const std::set<std::wstring>& names, const std::set<std::int32_t>& stored)
{
    SessionCenter& center = *SessionCenterSingleton::instance();
    std::vector<Session> sessions = center.findSessionEx(names);
    for (const Session& session : sessions) {
        const std::int32_t sessionID = session.getSessionID();
        unawaitedIf(stored.contains(sessionID), [&] { center.updateStatus(sessionID, SessionStatus::Disabled); });
    }
    return sessions;
}

std::set<std::wstring> namesOf(const UserNameSeq& users)
{
    std::set<std::wstring> names;
    for (const UserName& user : users) {
        names.emplace(user.name.in());
    }
    return names;
}

LogoutOperator operatorOf(std::int32_t sessionID)
{
    const std::optional<Session> session = SessionCenterSingleton::instance()->findSession(sessionID);
    return {session ? session->getUserID() : 0, session ? session->getUserName() : L"", sessionID};
}

[[noreturn]] void failValidity(const char* step)
{
    SM_TRACE(Failure, "UserManagerImpl::do_setAccountValidity>>%s fail, throw SM_MIT_ERROR", step);
    throw SM_MIT_ERROR();
}

/// Unlike an operator's decision, the service's own stops no accounting and sends no logout events. A part of the
/// caller's transaction; adds the sessions whose rows it ended to `stored`.
void storeQuietLogout(const SettledUser& user, std::int64_t now, std::set<std::int32_t>& stored)
{
    if (!storeEndedSessionRows({user.id}, stored)) {
        failValidity("updateStatusByUserID");
    }
    if (haveSessions({user.name}) && !LoginRecMgr::Instance()->updateUserLogOutDate(user.name, now)) {
        failValidity("updateUserLogOutDate");
    }
    LoginRecMgr::Instance()->updateLoginRec(kNoSession, user.name, LoginRecStatus::KickedOut, now);
}

void checkMayEnableAdmin(const SecurityToken& token)
{
    SMManagerBase::checkSMToken(token);
    const std::wstring caller = SMRelCacheMgr::getUserNameByToken(tokenText(token));
    const bool qualified = isInSuperAndSMAdminGroup(caller);
    if (qualified) {
        SM_TRACE(Progress, "UserManagerImpl::do_enableAdminAccount>>user: %ls is in admin and SM group", caller);
    }
    if (!qualified || SMGlobalInfo::getRestrictedStatus() || caller == SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Failure,
                 "UserManagerImpl::do_enableAdminAccount>>user not in Administrators and SMManagers or in sysrestrict "
                 "mode, operator:%ls, throw SM_EXCEED_RIGHT",
                 caller);
        throw SM_EXCEED_RIGHT();
    }
    if (SMGlobalInfo::SMRightRestrict()) {
        SM_TRACE(Failure, "do_enableAdminAccount>>can't modify admin account info,throw SM_SMGROUPRIGHT_RESTRICT");
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
}

SMUserInfo readSuperUser(const char* failureTrace)
{
    SMUserInfo admin;
    if (SMDBEngine::GetUserInfo(admin, SMGlobalInfo::getSuperUser()) != STATUS_OK) {
        SM_TRACE(Failure, failureTrace);
        throw SM_MIT_ERROR();
    }
    return admin;
}

constexpr char kUnreadableAdmin[] =
    "UserManagerImpl::do_enableAdminAccount>>database err when get user info from database, throw SM_MIT_ERROR";

void noteCause(AutoWriteLog& log, LogResult cause)
{
    log.appendDetail(logItem(LogResult::ProbableCause, textOf(cause)));
}

} // namespace

std::set<std::int32_t> UserManagerImpl::storeValidityChange(const UserNameSeq& users, bool valid)
{
    std::set<std::int32_t> stored;
    if (valid) {
        return stored;
    }
    if (!storeEndedSessionRows(toVector(users, &UserName::id), stored)) {
        SM_TRACE(Failure, "UserManagerImpl::storeValidityChange>>updateStatusByUserID fail, throw SM_DB_ERROR");
        throw SM_DB_ERROR();
    }
    const std::set<std::wstring> names = namesOf(users);
    if (!haveSessions(names)) {
        return stored;
    }
    const std::int64_t now = Clock::now();
    if (!LoginRecMgr::Instance()->updateUserLogOutDate(names, now)) {
        SM_TRACE(Failure, "UserManagerImpl::storeValidityChange>>updateUserLogOutDate fail, throw SM_DB_ERROR");
        throw SM_DB_ERROR();
    }
    LoginRecMgr::Instance()->updateLoginRecByUserName(names, LoginRecStatus::KickedOut, now);
    return stored;
}

void UserManagerImpl::userAccountValidityChanged(const UserNameSeq& users, std::int32_t sessionID, bool valid,
                                                 const std::set<std::int32_t>& stored)
{
    const std::vector<Session> ended = valid ? std::vector<Session>() : endSessions(namesOf(users), stored);
    const LogoutOperator by = operatorOf(sessionID);
    for (const Session& session : ended) {
        SessionCenterSingleton::instance()->stopAccounting(session, "UserManagerImpl::userAccountValidityChanged");
        sendLogoutEvent(LogoutReason::UserDisabled, session, by);
    }
    sendUserChanged(users, "invalid", sessionNumbers(ended, narrow(textOf(LogResult::ListSeparator))), sessionID);
}

void UserManagerImpl::do_setAccountValidity(const UserName& user, bool valid)
{
    const WriteGuard guard(ConfigMutex);
    const auto now = static_cast<std::int32_t>(Clock::now());
    try {
        const SettledUser target = settleUser(user);
        std::set<std::int32_t> stored;
        {
            auto_transaction transaction;
            if (!transaction.started() || SMDBEngine::SetAccValidDate(target.name, valid, now) != STATUS_OK) {
                failValidity("SetAccValidDate");
            }
            if (!valid) {
                storeQuietLogout(target, now, stored);
            }
            if (!transaction.commit().succeeded()) {
                failValidity("the commit");
            }
        }
        getSMCacheMgr()->editUser(target.id, [&](SMUserInfo& cached) {
            cached.accountValidity = valid;
            cached.accountInvalidDate = now;
        });
        if (!valid) {
            const std::vector<Session> ended = endSessions({target.name}, stored);
            sendUserChanged(toSequence<UserNameSeq>({target.toIDL()}), "invalid", sessionNumbers(ended, ","),
                            kNoSession);
            SM_TRACE(Progress, "UserManagerImpl::do_setAccountValidity>>logout other user %ls", target.name);
        }
    } catch (const CORBA::Exception&) {
        SM_TRACE(Failure, "UserManagerImpl::do_setAccountValidity>>Got system exception from MIT");
        throw SM_MIT_ERROR();
    }
}

bool UserManagerImpl::enableAdminAccount(const SecurityToken& token, const PasswordString& password,
                                         std::uint64_t& triesLeft, std::uint64_t& lockedSeconds)
{
    SM_TRACE(Failure, "UserManagerImpl::enableAdminAccount");
    AutoWriteLog log(token);
    log.setOperation(SMXMLParser::getOperationRes(L"EnableAdmin"));

    LogResult reason = LogResult::UnknownException;
    try {
        return guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_DB_ERROR, SM_MIT_ERROR, SM_SMGROUPRIGHT_RESTRICT>(
            "UserManagerImpl::enableAdminAccount",
            [&] { return do_enableAdminAccount(token, password, triesLeft, lockedSeconds, log); },
            [&]<class Exception>(const Exception& exception) {
                reason = kReasonOf<Exception>;
                SM_TRACE(Failure, "UserManagerImpl::enableAdminAccount>>%s exception", nameOf(exception));
            });
    } catch (...) {
        log.appendDetail(textOf(reason));
        throw;
    }
}

bool UserManagerImpl::do_enableAdminAccount(const SecurityToken& token, const PasswordString& password,
                                            std::uint64_t& triesLeft, std::uint64_t& lockedSeconds, AutoWriteLog& log)
{
    triesLeft = kAdminPwdTries;
    lockedSeconds = 0;
    HashedAside aside;
    aside.record([&] { checkPassword(password, readSuperUser(kUnreadableAdmin)); });
    const WriteGuard guard(ConfigMutex);
    checkMayEnableAdmin(token);

    const std::int64_t now = Clock::now();
    if (m_lockTime != 0 && now - m_lockTime > kAdminLockSeconds) {
        forgetWrongAdminPasswords();
        SM_TRACE(Progress, "UserManagerImpl::do_enableAdminAccount>>lock time over one day,clear all try records");
    }
    log.appendDetail(logItem(LogResult::User, SMGlobalInfo::getSuperUser()));
    if (m_adminPwdTryTimes >= kAdminPwdTries) {
        triesLeft = kAlreadyLocked;
        lockedSeconds = m_lockTime + kAdminLockSeconds - now;
        noteCause(log, LogResult::OperationLocked);
        SM_TRACE(Failure, "UserManagerImpl::do_enableAdminAccount>>the operate is locked! pls wait %ld seconds",
                 lockedSeconds);
        return false;
    }

    const SMUserInfo admin = readSuperUser(kUnreadableAdmin);
    if (checkPassword(password, admin)) {
        forgetWrongAdminPasswords();
        setAdminAccountValidity(token, log, admin.userID);
        SM_TRACE(Progress, "UserManagerImpl::do_enableAdminAccount>>enable admin succeed");
        log.setResult(AuditResult::Success);
        return true;
    }

    countWrongAdminPassword(now);
    triesLeft = kAdminPwdTries - m_adminPwdTryTimes;
    lockedSeconds = triesLeft == 0 ? kAdminLockSeconds : 0;
    noteCause(log, triesLeft == 0 ? LogResult::WrongPasswordLocks : LogResult::WrongPassword);
    SM_TRACE(Failure, "UserManagerImpl::do_enableAdminAccount>>input pwd wrong,remainTryTimes :%u", triesLeft);
    return false;
}

void UserManagerImpl::countWrongAdminPassword(std::int64_t now)
{
    m_adminPwdTryTimes -= static_cast<int>(std::erase_if(
        m_adminPwdTryRecords, [now](const auto& attempt) { return now - attempt.second > kAdminLockSeconds; }));
    m_adminPwdTryRecords.emplace(++m_adminPwdTryTimes, now);
    if (m_adminPwdTryTimes == kAdminPwdTries) {
        m_lockTime = now;
        SM_TRACE(Failure, "UserManagerImpl::do_enableAdminAccount>>input pwd wrong,the operate is locked");
    }
}

void UserManagerImpl::forgetWrongAdminPasswords()
{
    m_adminPwdTryTimes = 0;
    m_adminPwdTryRecords.clear();
    m_lockTime = 0;
}

bool UserManagerImpl::setAdminAccountValidity(const SecurityToken& token, AutoWriteLog& log, std::int32_t adminID)
{
    SM_TRACE(Failure, "UserManagerImpl::setAdminAccountValidty>>start");
    const WriteGuard guard(ConfigMutex);
    SMUserInfo admin = readSuperUser(
        "UserManagerImpl::setAdminAccountValidty>>database err when get user info from database,throw SM_MIT_ERROR");
    if (admin.accountValidity) {
        SM_TRACE(Progress,
                 "UserManagerImpl::setAdminAccountValidty>>admin accout is already valid before, no need change!");
        return true;
    }
    const std::int32_t sessionID = getSessionIDByToken(token);
    admin.accountValidity = true;
    admin.passwordStatus = PWDSTATUS_NEEDCHANGE;
    if (!updateUserInfo(admin)) {
        SM_TRACE(Failure,
                 "UserManagerImpl::setAdminAccountValidty>>setAdminAccountValidty db fail, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }

    const ChangeUserEventInfo change{toSequence<UserNameSeq>({UserName{adminID, admin.userName.c_str()}}),
                                     toSequence<Nerbcommon::ParamList>({Nerbcommon::Param{"UserModify", ""}})};
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kUserChanged, L"UserModify", L"", L"", change,
                                                          sessionID);
    log.appendDetail(logItem(LogResult::AccountDisabled, yesOrNo(false)) +
                     logItem(LogResult::MustChangePassword, yesOrNo(true)));
    return true;
}

} // namespace Nerbsm
