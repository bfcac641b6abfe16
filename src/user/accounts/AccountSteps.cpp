#include "user/accounts/AccountSteps.h"

#include "db/engine/SMDBEngine.h"
#include "framework/ProcessLocks.h"
#include "framework/SMManagerBase.h"
#include "framework/audit/SMAuditObject.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "session/worker/SMDealThread.h"

namespace Nerbsm {

bool SettledUser::isSuperUser() const
{
    return name == SMGlobalInfo::getSuperUser();
}

std::wstring storedNameOf(const UserName& user)
{
    const std::wstring name = SMManagerBase::getSMCacheMgr()->getNameByID(SMClass::kUser, user.id);
    return name.empty() ? getUserName(user, true) : name;
}

SettledUser settleUser(const UserName& user)
{
    std::wstring name = getUserName(user, true);
    const std::int32_t id = SMManagerBase::getUserNameByID(user.id, name);
    return {id, SMManagerBase::getSMObjectName(SMClass::kUser, id)};
}

SettledUser settleUser(const UserName& user, SMAuditObject& audit)
{
    audit.addInfo().setMainDes(labelled(LogResult::User, getUserName(user, true)));
    const ReadGuard guard(ConfigMutex);
    SettledUser settled = settleUser(user);
    audit.addInfo().setMainDes(labelled(LogResult::User, settled.name));
    return settled;
}

SMUserInfo readStoredUser(const std::wstring& name, const char* caller)
{
    SMUserInfo user;
    if (SMDBEngine::GetUserInfo(user, name) != STATUS_OK) {
        SM_TRACE(Failure, "%s>>GetUserInfo fail, throw SM_MIT_ERROR", caller);
        throw SM_MIT_ERROR();
    }
    return user;
}

std::int32_t checkRightOnUser(const SecurityToken& token, std::wstring_view operation, std::int32_t userID)
{
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, operation);
    SMManagerBase::checkSMManageAccess(token, MO_USER, userID);
    return SMManagerBase::requireSessionID(token);
}

void checkSMGroupRestriction(const SecurityToken& token, const std::wstring& userName)
{
    if (SMGlobalInfo::SMRightRestrict() && SMManagerBase::getSMCacheMgr()->isUserInSMAdminGroup(userName) &&
        !SMManagerBase::isSuperUser(token) && !SMManagerBase::isMyself(token, userName)) {
        SM_TRACE(Failure, "UserManagerImpl>>user %ls is an SM manager, throw SM_SMGROUPRIGHT_RESTRICT", userName);
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
}

bool isInSuperAndSMAdminGroup(const std::wstring& userName)
{
    const SMRelCacheMgr& cache = *SMManagerBase::getSMCacheMgr();
    return cache.isUserUnderGroup(userName, SMGlobalInfo::getSuperGroup()) && cache.isUserInSMAdminGroup(userName);
}

bool hasNoPasswordAge(const SMUserInfo& user)
{
    return user.userName == SMGlobalInfo::getSuperUser() || user.userType == EXTERNAL_USER;
}

bool isAmong(std::int32_t attribute, const longSeq& attributes)
{
    return std::find(begin(attributes), end(attributes), attribute) != end(attributes);
}

bool isSettablePwdValidDays(std::int32_t days)
{
    return days == 0 || (days > 0 && days <= kSystemPwdValidDays &&
                         days >= SMPolicyCacheMgrSingleton::instance()->getPwdMinValiddays());
}

bool isValidInactiveTime(std::int32_t minutes)
{
    constexpr std::int32_t kShortest = 10;
    constexpr std::int32_t kLongest = 600;
    return minutes == 0 || (minutes >= kShortest && minutes <= kLongest);
}

std::optional<std::string> checkedLoginDuration(const LoginDurationRec& duration)
{
    LoginDurationSeq durations;
    Nerbcommon::StringSeq texts;
    if (getCDurations(toSequence<Nerbcommon::StringSeq>({formatLoginDuration(duration)}), durations) != 0 ||
        getIDurations(durations, texts) != 0) {
        return std::nullopt;
    }
    return texts[0].in();
}

void rehashPassword(const SMUserInfo& user, const PasswordString& password)
{
    if (!needsRehash(user)) {
        return;
    }
    IdlBinary rehashed;
    try {
        std::int32_t madeAt = 0;
        convertPWDAlg(user.userName, getIPassword(password), madeAt, rehashed);
    } catch (...) {
        SM_TRACE(Failure, "rehashPassword>>cannot hash the password of %ls again", user.userName);
        return;
    }
    // As every change of a password, so that the reload of the passwords cannot put the older form back in the cache.
    const WriteGuard guard(ConfigMutex);
    if (SMDBEngine::UpdateUserPwdForm(user.userID, user.password, rehashed) != STATUS_OK) {
        SM_TRACE(Warning, "rehashPassword>>the password of %ls keeps the form that it has", user.userName);
        return;
    }
    SMManagerBase::getSMCacheMgr()->editUser(user.userID, [&](SMUserInfo& cached) {
        if (cached.password == user.password) {
            cached.password = rehashed;
        }
    });
}

void sendUserChanged(const UserNameSeq& users, const char* what, const std::string& value, std::int32_t sessionID)
{
    ChangeUserEventInfo change{users, {}};
    if (what) {
        append(change.params, Nerbcommon::Param{what, value.c_str()});
    }
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kUserChanged, L"", L"", L"", change, sessionID);
}

const char* nameOf(const CORBA::Exception& exception)
{
    return CORBA::SystemException::_downcast(&exception) ? "SystemException" : exception._name();
}

} // namespace Nerbsm
