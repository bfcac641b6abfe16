#include "access/AccessCache.h"
#include "db/core/IDGenerator.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/SetEvents.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Passwords.h"
#include "session/SessionCenter.h"
#include "session/acl/ACLManager.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/accounts/UserNameBlackList.h"

namespace Nerbsm {
namespace {

constexpr char kInvalidName[] = "INVALID_NAME";
constexpr char kNameInBlackList[] = "NAME_IN_BLACKLIST";

void checkNameLength(const std::wstring& name, const char* caller)
{
    if (SMPolicyCacheMgrSingleton::instance()->checkUserNameMinLen(name) == USER_POLICY_USERNAME_TOO_SHORT) {
        SM_TRACE(Failure,
                 "%s>>checkUserNameMinLen return USER_POLICY_USERNAME_TOO_SHORT and throw SM_USER_POLICY_CHECK_ERR.",
                 caller);
        throw SM_USER_POLICY_CHECK_ERR("MinUserLength");
    }
}

void checkFirstCharacter(const std::wstring& name, const char* caller)
{
    if (SMPolicyCacheMgr::checkUserNameFirstChar(name) == USER_POLICY_USERNAME_FIRST_CHAR_ERROR) {
        SM_TRACE(Failure, "%s>>checkUserNameFirstChar return USER_POLICY_USERNAME_FIRST_CHAR_ERROR", caller);
        throw SM_INVALID_NAME("");
    }
}

void checkNameIsFree(const std::wstring& name, const char* caller)
{
    if (SMRelCacheMgr::instance()->doesUserExist(name)) {
        SM_TRACE(Progress, "%s>>user already exist", caller);
        throw SM_EXIST_USER();
    }
}

/// What creating and importing a user have in common. It lives under both process-wide locks, held for writing.
class Creation {
public:
    /// `caller` is for the trace.
    explicit Creation(const char* caller) : m_caller(caller) {}

    void checkNameRule(const std::wstring& name) const
    {
        if (!isValidName(name, SpecialCharType::User)) {
            SM_TRACE(Failure, "%s>>Invalid user name,throw SM_INVALID_NAME", m_caller);
            throw SM_INVALID_NAME(kInvalidName);
        }
    }

    [[noreturn]] void refuseDurations() const
    {
        SM_TRACE(Failure, "%s>>Invalid input login durations,throw SM_INVALID_DURATION", m_caller);
        throw SM_INVALID_DURATION();
    }

    void checkBlackList(const std::wstring& name, const char* refusal) const
    {
        if (UserNameBlackList::checkDeleteUser(name)) {
            SM_TRACE(Warning, "%s>>UserName in blacklist.throw SM_SMUSER_BEEN_DELETED", m_caller);
            throw SM_SMUSER_BEEN_DELETED();
        }
        if (UserNameBlackListSingleton::instance()->check(narrow(name))) {
            SM_TRACE(Warning, "%s>>UserName in blacklist.throw SM_INVALID_NAME", m_caller);
            throw SM_INVALID_NAME(refusal);
        }
    }

    /// Refuses numbers that are out of range, and cuts texts that are too long.
    void checkAttributes(SMUserInfo& user, bool validDaysAreAllowed) const
    {
        require(validDaysAreAllowed, "valid day error min large max");
        require(user.noLoginPolicy >= NoLoginPolicy::kDelete && user.noLoginPolicy <= NoLoginPolicy::kNothing,
                "invalid noLoginPolicy");
        require(user.loginMaxInterval >= 0 && user.loginMaxInterval <= kLongestNoLoginInterval,
                "invalid loginMaxInterval");
        require(user.maxLoginNum >= kUnlimitedSessions && user.maxLoginNum <= kMostSessions, "invalid maxLoginNum");
        require(isValidInactiveTime(user.userInactiveTime), "invalid userInactiveTime");
        cut(user.fullName, kMaxFullNameLength, "UserFullName");
        cut(user.description, kMaxUserDescriptionLength, "UserDesc");
    }

    /// Writes the user to the database and the caches, as managed by the SSA groups of `creator`. Sets the user's id
    /// and answers that of the private group.
    std::int32_t store(SMUserInfo& user, const StringSeq& durations, const IdlBinary& ldapPassword,
                       const std::wstring& creator)
    {
        SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
        m_ssaGroups = cache.GetMyMngSSAGroups(creator);
        SMUserGroupInfo group{.groupName = SMGlobalInfo::g_privateGroupNamePrefix + user.userName,
                              .groupType = PRIVATE_GROUP};
        group.description = group.groupName;
        auto_transaction transaction;
        if (!transaction.started()) {
            failToWrite(user);
        }
        write(user, durations, ldapPassword, group);
        if (user.userType != EXTERNAL_USER) {
            allowEverySystemACL(user);
        }
        if (!transaction.commit().succeeded()) {
            failToWrite(user);
        }

        cache.addUser(user);
        cache.addGroup(group);
        cache.addRelations({{SMRelationType::PrivateGroupToUser, group.groupName, user.userName},
                            {SMRelationType::UserToPrivateGroup, user.userName, group.groupName}});
        SessionCenterSingleton::instance()->removeAttempt(user.userName, false);
        return group.groupID;
    }

    /// Tells the platform of the stored user.
    void announce(const SMUserInfo& user, std::int32_t sessionID) const
    {
        SMEventManagerSingleton::instance()->sendEventBase(SMEvent::kUserCreated, L"", L"", L"", ssaInfoOf(m_ssaGroups),
                                                           toAny(UserName{user.userID, user.userName.c_str()}),
                                                           sessionID);
    }

private:
    void require(bool holds, const char* complaint) const
    {
        if (!holds) {
            SM_TRACE(Failure, "%s>>>%s.throw BAD_PARAM", m_caller, complaint);
            throw BAD_PARAM();
        }
    }

    void cut(std::wstring& text, std::size_t length, const char* attribute) const
    {
        if (text.size() > length) {
            SM_TRACE(Warning, "%s>>%s is truncated,too long!", m_caller, attribute);
            text.resize(length);
        }
    }

    [[noreturn]] void failToWrite(const SMUserInfo& user) const
    {
        SM_TRACE(Failure, "%s>>fail to create user in database: %ls.throw SM_MIT_ERROR", m_caller, user.userName);
        throw SM_MIT_ERROR();
    }

    void allowEverySystemACL(const SMUserInfo& user) const
    {
        const auto everyACL = toSequence<StringSeq>({std::string(ACLManager::kAllSystemACLs)});
        if (ACLManagerSingleton::instance()->setUserACLs(user.userID, everyACL) != ACLResult::Done) {
            SM_TRACE(Failure, "%s>>Database err when set user ACL to system ACL, throw SM_DB_ERROR,throw SM_DB_ERROR",
                     m_caller);
            throw SM_DB_ERROR();
        }
    }

    void write(SMUserInfo& user, const StringSeq& durations, const IdlBinary& ldapPassword,
               SMUserGroupInfo& group) const
    {
        const bool singleSignOn = SMGlobalInfo::getLDAPServerSupportSSOFlag();
        if (m_ssaGroups.empty()) {
            if (SMDBEngine::CreateUser(&user, durations, group.groupName, group.groupID, ldapPassword, singleSignOn) !=
                STATUS_OK) {
                failToWrite(user);
            }
            return;
        }
        user.userID = IDGeneratorSingleton::instance()->get();
        std::vector<DBContentOfAccess> grants;
        SMManagerBase::getEffectMOAcc({user.userID}, MO_USER, m_ssaGroups, grants);
        if (SMDBEngine::SSACreateUser(&user, durations, group.groupName, group.groupID, grants, ldapPassword,
                                      singleSignOn) != STATUS_OK) {
            SM_TRACE(Failure, "%s->SSACreateUser>>database err ,throw SM_MIT_ERROR", m_caller);
            throw SM_MIT_ERROR();
        }
        AccessCacheSingleton::instance()->insertAccess(grants);
    }

    const char* m_caller;
    std::vector<std::int32_t> m_ssaGroups;
};

void checkAccountMayBeCreated(const UserAccount& account)
{
    if (account.userType != INTERNAL_USER && account.userType != REMOTE_USER) {
        SM_TRACE(Progress, "UserManagerImpl::do_createUser>>forbid user not of INTERNAL or REMOTE type %d created",
                 account.userType);
        throw CORBA::UNKNOWN();
    }
    if (!SMGlobalInfo::isSupportUserManager()) {
        SM_TRACE(Failure, "UserManagerImpl::do_createUser>>Remote authorization do not create user");
        throw CORBA::UNKNOWN();
    }
}

/// The record of a new account, without id and password.
SMUserInfo recordOf(const UserAccount& account, const StringSeq& durations)
{
    const bool mayChangePassword = account.pwdStatus == PWDSTATUS_NORMAL || account.pwdStatus == PWDSTATUS_NEEDCHANGE;

    SMUserInfo user;
    user.userName = account.userName.name.in();
    user.fullName = account.fullName.in();
    user.description = account.description.in();
    user.userType = static_cast<std::int16_t>(account.userType);
    user.accountValidity = account.accountValidity;
    user.accountInvalidDate = account.accountValidity ? 0 : static_cast<std::int32_t>(Clock::now());
    user.passwordChangeDay = static_cast<std::int32_t>(makeDayBeginTime());
    user.passwordStatus = mayChangePassword ? account.pwdStatus : PWDSTATUS_CANNOTCHANGE;
    user.igFlag = account.igFlag;
    user.pwdValidDays = account.pwdValidDays;
    user.minValidDays = kSystemPwdValidDays;
    user.usingUserInactivePolicy = account.usingUserInactivePolicy;
    user.noLoginPolicy = account.noLoginPolicy;
    user.loginMaxInterval = account.loginMaxInterval;
    user.maxLoginNum = account.maxLoginNum;
    user.userInactiveTime = account.userInactiveTime;
    convLoginDuration(durations.length() == 0 ? kDefaultLoginDuration : durations[0].in(), user.loginDuration);
    return user;
}

} // namespace

void UserManagerImpl::checkUserNameValidity(const std::wstring& name) const
{
    constexpr const char* kCaller = "UserManagerImpl::checkUserNameValidity";
    checkNameLength(name, kCaller);
    checkNameIsFree(name, kCaller);
    checkFirstCharacter(name, kCaller);
}

void UserManagerImpl::checkUserNameValidityWithoutCheckEixts(const std::wstring& name) const
{
    constexpr const char* kCaller = "UserManagerImpl::checkUserNameValidityWithoutCheckEixts";
    checkNameLength(name, kCaller);
    checkFirstCharacter(name, kCaller);
}

std::int32_t UserManagerImpl::createUser(const SecurityToken& token, const UserAccount& account,
                                         const PasswordString& password, std::int32_t& privateGroupID)
{
    SMAuditObject audit(token, L"createUser", Nerbaudit::Minor);
    UserAccount trimmedAccount = account;
    trimmedAccount.userName.name = trimWString(account.userName.name.in()).c_str();

    const auto reasonOfName = [](const SM_INVALID_NAME& refusal) {
        return std::string_view(refusal.text.in()) == kNameInBlackList ? LogResult::NameInBlackList
                                                                       : LogResult::InvalidName;
    };
    return audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_EXIST_USER, SM_INVALID_DURATION,
                   SM_INVALID_DATE, SM_INVALID_NAME, SM_EXTERNAL_FAIL, As<BAD_PARAM, LogResult::InvalidParameter>,
                   SM_PWD_INDIC, SM_WRONG_PASSWORD, SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR, SM_USER_POLICY_CHECK_ERR,
                   SM_SMUSER_BEEN_DELETED>(
        audit, "UserManagerImpl::createUser",
        [&] { return do_createUser(token, trimmedAccount, password, privateGroupID, audit); }, reasonOfName);
}

std::int32_t UserManagerImpl::do_createUser(const SecurityToken& token, const UserAccount& account,
                                            const PasswordString& password, std::int32_t& privateGroupID,
                                            SMAuditObject& audit)
{
    constexpr const char* kCaller = "UserManagerImpl::do_createUser";
    const std::wstring name = account.userName.name.in();
    audit.addInfo().setMainDes(labelled(LogResult::User, name));

    HashedAside aside;
    storeAside(aside, getIPassword(password));
    const ChangeLocks locks;
    checkSMToken(token);
    checkSMAccess(token, L"createUser");
    const std::int32_t sessionID = requireSessionID(token);
    SM_TRACE(Progress, "UserManagerImpl::do_createUser>>Begin to create user: %ls", name);

    Creation creation(kCaller);
    checkAccountMayBeCreated(account);
    checkNameIsFree(name, kCaller);
    StringSeq durations;
    if (getIDurations(account.loginDurations, durations) != 0) {
        creation.refuseDurations();
    }
    if (!SMGlobalInfo::getSupportTovinAgent()) {
        creation.checkNameRule(name);
        checkUserNameValidityWithoutCheckEixts(name);
        checkPasswordValidity(password, name, {.newAccount = true});
    }
    creation.checkBlackList(name, kNameInBlackList);
    SMUserInfo user = recordOf(account, durations);
    creation.checkAttributes(
        user, checkUserPwdMaxValidity(user.pwdValidDays, SMPolicyCacheMgrSingleton::instance()->getPwdMinValiddays()));

    const IdlBinary transferForm = getIPassword(password);
    convertPWDAlg(name, transferForm, user.lastPwdChangeTime, user.password);
    const std::int32_t groupID = creation.store(user, durations, transferForm, getSessionByToken(token).getUserName());
    creation.announce(user, sessionID);

    reportCreation(account, audit);
    SM_TRACE(Progress, "UserManagerImpl::do_createUser>>Create user success: %ls", name);
    privateGroupID = groupID;
    return user.userID;
}

int UserManagerImpl::importUser(const SecurityToken&, SMUserInfo& user, const IdlBinary& ldapPassword,
                                SMAuditObject& audit)
{
    constexpr const char* kCaller = "UserManagerImpl::importUser";
    Creation creation(kCaller);
    creation.checkNameRule(user.userName);
    audit.addInfo().setMainDes(labelled(LogResult::User, user.userName));

    const ChangeLocks locks;
    SM_TRACE(Progress, "UserManagerImpl::importUser>>Begin to create user: %ls", user.userName);
    checkNameIsFree(user.userName, kCaller);
    if (!checkedLoginDuration(user.loginDuration)) {
        creation.refuseDurations();
    }
    creation.checkBlackList(user.userName, "");
    const bool isNorthbound = user.userType == EXTERNAL_USER;
    creation.checkAttributes(user, isNorthbound || isSettablePwdValidDays(user.pwdValidDays));

    creation.store(user, toSequence<StringSeq>({formatLoginDuration(user.loginDuration)}), ldapPassword, user.userName);
    if (isNorthbound) {
        SM_TRACE(Progress, "UserManagerImpl::importUser>>create northBound user not send event");
    } else {
        creation.announce(user, kNoSession);
    }

    UserAccount account{};
    getUserMoreInfo(account, user);
    reportCreation(account, audit);
    return 0;
}

void UserManagerImpl::reportCreation(const UserAccount& account, SMAuditObject& audit)
{
    const std::wstring name = account.userName.name.in();
    audit.addInfo().setMainDes(logItem(LogResult::User, name) + getUserInfoLog(account));
    audit.setResult(AuditResult::Success);
}

} // namespace Nerbsm
