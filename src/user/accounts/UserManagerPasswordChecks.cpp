// The gate that every new password passes, and the queries built on it.

#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/policy/PolicyNames.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/policy/SMPwdPolicyChker.h"
#include "platform/crypto/Crypto.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "runtime/SMExternalAPI.h"
#include "runtime/Sequences.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

using namespace smPWDAPI;

/// A refusal of the policy library, and the policy that the client is told it broke.
struct Refusal {
    PwdPolicyCheckResult result;
    const char* policy;
    const char* trace;
};

#define COMPONENT_REFUSAL(result, policy)                       \
    Refusal                                                     \
    {                                                           \
        result, policy, "checkPwdComponent return " #result "." \
    }

constexpr Refusal kRefusals[] = {
    COMPONENT_REFUSAL(PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT, Policy::kMinPwdLength),
    COMPONENT_REFUSAL(PWD_POLICY_SUPER_USER_PWD_TOO_SHORT, Policy::kSuperUserMinPwdLength),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_TOO_LONG, Policy::kMaxPwdLength),
    COMPONENT_REFUSAL(PWD_POLICY_NUMBERIC_NOT_ENOUGH, Policy::kMinNumberNum),
    COMPONENT_REFUSAL(PWD_POLICY_ALPHABET_NOT_ENOUGH, Policy::kMinAlphabetNum),
    COMPONENT_REFUSAL(PWD_POLICY_UPPER_ALPHABET_NOT_ENOUGH, Policy::kMinUppercaseNum),
    COMPONENT_REFUSAL(PWD_POLICY_LOWER_ALPHABET_NOT_ENOUGH, Policy::kMinLowercaseNum),
    COMPONENT_REFUSAL(PWD_POLICY_SPECIFIC_CHAR_NOT_ENOUGH, Policy::kMinSpecCharNum),
    COMPONENT_REFUSAL(PWD_POLICY_NUMBERIC_NOT_ALLOWD, Policy::kMinNumberNum),
    COMPONENT_REFUSAL(PWD_POLICY_ALPHABET_NOT_ALLOWD, Policy::kMinAlphabetNum),
    COMPONENT_REFUSAL(PWD_POLICY_UPPER_ALPHABET_NOT_ALLOWD, Policy::kMinUppercaseNum),
    COMPONENT_REFUSAL(PWD_POLICY_LOWER_ALPHABET_NOT_ALLOWD, Policy::kMinLowercaseNum),
    COMPONENT_REFUSAL(PWD_POLICY_SPECIFIC_CHAR_NOT_ALLOWD, Policy::kMinSpecCharNum),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_SIMILAR_WITH_NAME, Policy::kMaxSameSubstringLenWithName),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_USERNAME_REV, Policy::kEnPwdRevUName),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_CONSECUTIVE_SAME_CHAR, Policy::kNotAllowConsecSameCharCnt),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_ORDER_ERROR, Policy::kComplex),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_IN_DICTIONARY, Policy::kUsedPassDict),
    COMPONENT_REFUSAL(PWD_POLICY_NEW_OLD_PWD_DIFF_NUM, Policy::kMinNewOldPwdDiffNum),
    COMPONENT_REFUSAL(PWD_POLICY_PWD_RESTRICTED_CHAR, Policy::kNotAllowRestrictedChar),
    {PWD_POLICY_PWD_IN_HISTORY, Policy::kPwdHisMonth,
     "checkHistoryPwd return PWD_POLICY_PWD_IN_HISTORY, throw SM_PWD_POLICY_CHECK_ERR"},
    {PWD_POLICY_PWD_NO_REACH_VALIDDAY, Policy::kMinPwdValidDays,
     "Not reach pwd min valid day, can not change pwd, throw PWD_POLICY_PWD_NO_REACH_VALIDDAY"},
    {PWD_POLICY_PWD_REPEATSEQ_COUNT, Policy::kPasswordRepeatSeqCount,
     "checkRepeatedString return PWD_POLICY_PWD_REPEATSEQ_COUNT, throw SM_PWD_POLICY_CHECK_ERR"},
    {PWD_POLICY_PWD_IN_HACKER_DICTIONARY, Policy::kHackerPassword,
     "checkPwdDictionary return PWD_POLICY_PWD_IN_HACKER_DICTIONARY, throw SM_PWD_POLICY_CHECK_ERR"},
    {PWD_POLICY_PWD_IN_HISTORY_CHARNUM, Policy::kHistoryPassCharacterNum,
     "checkHistoryPwd return PWD_POLICY_PWD_IN_HISTORY_CHARNUM, throw SM_PWD_POLICY_CHECK_ERR"},
};

#undef COMPONENT_REFUSAL

void traceVerdict(const char* text)
{
    SM_TRACE(Failure, "UserManagerImpl::checkPasswordValidity>>%s", text);
}

} // namespace

void UserManagerImpl::dealPwdPolicyCheckResult(PwdPolicyCheckResult result)
{
    if (result == PWD_POLICY_SUCCESS) {
        SM_TRACE(Progress, "UserManagerImpl::checkPasswordValidity >> checkPwdComponent success.");
        return;
    }
    if (result == PWD_POLICY_PWD_DATABASE_ERROR) {
        traceVerdict("checkRepeatedString return PWD_POLICY_PWD_DATABASE_ERROR, throw SM_DB_ERROR");
        throw SM_DB_ERROR();
    }
    if (result == PWD_POLICY_OLD_PWD_WRONG) {
        traceVerdict("old password wrong, throw SM_WRONG_PASSWORD");
        throw SM_WRONG_PASSWORD();
    }
    if (const auto* refusal = std::ranges::find(kRefusals, result, &Refusal::result); refusal != std::end(kRefusals)) {
        traceVerdict(refusal->trace);
        throw SM_PWD_POLICY_CHECK_ERR(refusal->policy);
    }
    traceVerdict("checkPwdComponent return UNKOWN_ERROR.");
}

int UserManagerImpl::decryptPasswordToStr(const PasswordString& password, std::string& plain)
{
    if (password.length() == 0) {
        plain.clear();
        SM_TRACE(Progress, "UserManagerImpl::decryptPasswordToStr>>Length of Password is zero.");
        return 0;
    }
    const int status = SMExternalAPI::decryptPassword(plain, std::vector<char>(begin(password), end(password)));
    if (status != 0) {
        SM_TRACE(Failure, "UserManagerImpl::decryptPasswordToStr>>decrypt pwd fail.");
    }
    return status;
}

void UserManagerImpl::checkPasswordValidity(const PasswordString& password, const std::wstring& userName,
                                            const PasswordRules& rules)
{
    if (SMUserInfo user; !rules.newAccount && SMDBEngine::GetUserInfo(user, userName) != STATUS_OK) {
        throw SM_DB_ERROR();
    }
    const bool checkOld = rules.oldPassword != nullptr;
    Nerb::Secret oldPlain;
    Nerb::Secret newPlain;
    if ((checkOld && decryptPasswordToStr(*rules.oldPassword, oldPlain.text) != 0) ||
        decryptPasswordToStr(password, newPlain.text) != 0) {
        throw SM_WRONG_PASSWORD();
    }
    dealPwdPolicyCheckResult(SMPwdPolicyChkerSingleton::instance()->checkPasswordValidity(
        newPlain.text, narrow(userName), checkOld, oldPlain.text, rules.checkMinAge, rules.newAccount));
}

void UserManagerImpl::checkPlainPassword(const std::string& plain)
{
    dealPwdPolicyCheckResult(
        SMPwdPolicyChkerSingleton::instance()->checkPasswordValidity(plain, "", false, "", false, true));
}

void UserManagerImpl::checkUserPwdValidity(const PasswordString& password) const
{
    const WriteGuard guard(ConfigMutex);
    Nerb::Secret plain;
    if (decryptPasswordToStr(password, plain.text) != 0) {
        SM_TRACE(Failure, "UserManagerImpl::checkPasswordValidity>>newPwd decryptPasswordToStr pwd fail.");
    }
    checkPlainPassword(plain.text);
}

void UserManagerImpl::checkPassPolicy(const UserName& user, const PasswordString& password) const
{
    guarded<SM_UNKNOWN_USER, SM_DB_ERROR, SM_PWD_POLICY_CHECK_ERR>("UserManagerImpl::checkPassPolicy",
                                                                   [&] { do_checkPassPolicy(user, password); });
}

void UserManagerImpl::do_checkPassPolicy(const UserName& user, const PasswordString& password)
{
    HashedAside aside;
    aside.record([&] { checkPasswordValidity(password, storedNameOf(user), {}); });
    const ReadGuard guard(ConfigMutex);
    checkPasswordValidity(password, settleUser(user).name, {});
}

std::int16_t UserManagerImpl::isPWDMustChanged(const UserName& user, int& daysLeft) const
{
    return guarded<SM_MIT_ERROR, SM_UNKNOWN_USER>(
        "UserManagerImpl::isPWDMustChanged", [&] { return do_isPWDMustChanged(user, daysLeft); },
        [](const CORBA::Exception& exception) {
            SM_TRACE(Failure, "UserManagerImpl::isPWDMustChanged>>%s exception", nameOf(exception));
        });
}

std::int16_t UserManagerImpl::do_isPWDMustChanged(const UserName& user, int& daysLeft)
{
    const ReadGuard guard(ConfigMutex);
    const std::optional<SMUserInfo> record = getSMCacheMgr()->getUserCacheInfo(settleUser(user).name);
    if (!record) {
        SM_TRACE(Failure, "UserGroupManagerImpl::isPWDMustChanged>>fail to get user info, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    const PasswordExpiry expiry = GetUsePwdInfo(*record);
    daysLeft = expiry.days;
    return static_cast<std::int16_t>(expiry.state);
}

bool UserManagerImpl::checkpassExpiryDate(const std::wstring& userName, std::int32_t& passwordStatus,
                                          UserType& userType)
{
    SMUserInfo user;
    if (SMDBEngine::GetUserInfo(user, userName) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl::checkpassExpiryDate>>GetUserInfo fail");
        return false;
    }
    userType = static_cast<UserType>(user.userType);
    passwordStatus = user.passwordStatus;
    if (hasNoPasswordAge(user)) {
        return false;
    }
    return Clock::now() >=
           SMPolicyCacheMgrSingleton::instance()->getPwdValidDay(user.passwordChangeDay, user.pwdValidDays, false);
}

} // namespace Nerbsm
