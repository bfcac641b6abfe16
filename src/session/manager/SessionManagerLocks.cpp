// Proving a password without a login, and ending a lock-out.

#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"

namespace Nerbsm {

namespace {

using ReleaseResult = SessionManagerImpl::ReleaseResult;

/// The frame of the password checks that take no token.
void validate(const char* operation, const UserName& user, const PasswordString& password, const char* terminal,
              auto check)
{
    guarded<SM_LOGIN_FAILURE>(operation, [&] {
        const LoginHashes hashed(user, password, false);
        const WriteGuard sessions(SessionMutex);
        const ReadGuard config(ConfigMutex);
        LoginProcess process(user, password, terminal, kDefaultClientType, true, false);
        check(process);
    });
}

std::wstring describeUnlock(std::wstring_view userName, std::wstring_view terminal)
{
    return logItem(LogResult::User, userName) + labelled(LogResult::Terminal, terminal);
}

/// Completes `user` and gives his record. An unknown user is refused after as much work as a wrong password takes.
SMUserInfo userToUnlock(UserName& user, const PasswordString& password)
{
    std::wstring name = getUserName(user, true);
    std::optional<SMUserInfo> record;
    try {
        user.id = SMManagerBase::getUserNameByID(user.id, name);
        user.name = name.c_str();
        record = SMRelCacheMgr::instance()->getUserCacheInfo(name);
    } catch (const SM_UNKNOWN_USER&) {
        checkPasswordOfNobody(password);
        throw;
    }
    if (!record) {
        checkPasswordOfNobody(password);
        throw loginFailure(LoginReason::WrongCredentials);
    }
    return *std::move(record);
}

/// `user` is completed first, so that the audit record and the password check mean the same user.
void do_unlockTerminal(const SecurityToken& token, UserName& user, const PasswordString& password, SMAuditObject& audit)
{
    audit.setToken(token);
    audit.addInfo().setMainDes(describeUnlock(textOf(LogResult::Unknown), textOf(LogResult::Unknown)));
    SMManagerBase::checkSMToken(token);

    const SMUserInfo record = userToUnlock(user, password);
    const std::wstring name = user.name.in();

    const SMToken locked(token);
    const std::wstring terminal = widen(locked.getTerminalID());
    audit.addInfo().setMainDes(describeUnlock(locked.getUserName(), terminal));
    audit.setAuditParam(name, static_cast<UserType>(record.userType), terminal, L"unlockTerminal", Nerbaudit::Minor);
    audit.CAuditBegin();

    const LoginHashes hashed(user, password, false);
    LoginProcess(user, password, (locked.getTerminalID() + ":01").c_str(), kDefaultClientType, true, false)
        .validateUnlockTerminal();
    audit.setResult(AuditResult::Success);
}

/// Names that belong to nobody get locked too, and anybody with the operation's right may release those.
ReleaseResult releaseUnknown(const std::wstring& name)
{
    SM_TRACE(Failure, "SessionManagerImpl::do_releaseLocker>>> locker  %ls is unknown user,error ", name);
    if (SMRelCacheMgr::instance()->getIDByName(SMClass::kUser, name) == 0) {
        SessionCenterSingleton::instance()->removeAttempt(name, true);
    }
    return SessionManagerImpl::kReleaseUnknownUser;
}

/// Sets `name` from `userID`, unless that is 0 or unknown.
ReleaseResult release(const SecurityToken& token, std::int32_t userID, std::wstring& name)
{
    try {
        userID = SMManagerBase::getUserNameByID(userID, name);
    } catch (const SM_UNKNOWN_USER&) {
        return releaseUnknown(name);
    }
    try {
        SMManagerBase::checkSMManageAccess(token, MO_USER, userID);
    } catch (const CORBA::Exception&) {
        return SessionManagerImpl::kReleaseExceedRight;
    }
    SM_TRACE(Progress, "SessionManagerImpl::do_releaseLocker>>>              locker  %ls be released ", name);
    SessionCenterSingleton::instance()->removeAttempt(name, true);
    return SessionManagerImpl::kReleased;
}

void do_releaseLocker(const SecurityToken& token, const UserNameSeq& users, longSeq& results, SMAuditObject& audit)
{
    const WriteGuard sessions(SessionMutex);
    const ProcessLocks<ReadGuard, WriteGuard> locks;
    const std::int32_t sessionID = SMManagerBase::requireSessionID(token);
    SMManagerBase::checkSMAccess(token, L"unlockUser");

    std::vector<std::wstring> names;
    UserNameSeq released;
    for (CORBA::ULong i = 0; i < users.length(); ++i) {
        std::wstring& name = names.emplace_back(getUserName(users[i], true));
        results[i] = release(token, users[i].id, name);
        if (results[i] == SessionManagerImpl::kReleased) {
            append(released, UserName{users[i].id, name.c_str()});
        }
    }
    SMEventManagerSingleton::instance()->sendEventBase(SMEvent::kUsersReleased, L"SM_ROOT", L"", L"user release",
                                                       toAny(CORBA::Long{0}), toAny(released), sessionID);
    audit.addInfo().setMainDes(labelled(LogResult::User, listed(names)));
    audit.setListResult(released.length());
}

} // namespace

void SessionManagerImpl::validatePassword(const UserName& user, const PasswordString& password, const char* terminal)
{
    validate("SessionManagerImpl::validatePassword", user, password, terminal,
             [](LoginProcess& process) { process.validatePasswd(); });
}

void SessionManagerImpl::validateUserPasswdForAsnNB(const UserName& user, const PasswordString& password,
                                                    std::int32_t& lockMinutes, std::int32_t& expiryDays,
                                                    const char* terminal)
{
    validate("SessionManagerImpl::validateUserPasswdForAsnNB", user, password, terminal,
             [&](LoginProcess& process) { process.validatePasswdForAsnNB(lockMinutes, expiryDays); });
}

void SessionManagerImpl::unlockTerminal(const SecurityToken& token, const UserName& user,
                                        const PasswordString& password)
{
    SMAuditObject audit;
    UserName unlocking = user;
    audited<Unrecorded<SM_LOGIN_FAILURE>, SM_INVALID_TOKEN>(
        audit, "SessionManagerImpl::unlockTerminal", [&] { do_unlockTerminal(token, unlocking, password, audit); },
        [&](const SM_LOGIN_FAILURE& failure) { return SMAuditDes::handleLoginFailure(failure, true, unlocking); });
}

void SessionManagerImpl::releaseLocker(const SecurityToken& token, const UserNameSeq& users, longSeq_out results)
{
    SMAuditObject audit(token, L"unlockUser", Nerbaudit::Minor);
    audit.setList(users.length());
    longSeq& answers = allocate(results);
    answers.length(users.length());
    std::fill(begin(answers), end(answers), kReleaseExceedRight);
    if (users.length() != 0) {
        audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED>(
            audit, "SessionManagerImpl::releaseLocker", [&] { do_releaseLocker(token, users, answers, audit); });
    }
}

} // namespace Nerbsm
