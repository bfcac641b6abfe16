#include "session/login/SMConfigUtility.h"

#include <mutex>

#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/records/Passwords.h"

namespace Nerbsm {

namespace {

/// The caller has hashed aside (`LoginHashes`), so that nothing hashes while it holds this.
std::mutex checkMutex;

} // namespace

SMConfigUtility::CheckedUser SMConfigUtility::checkUser(const std::wstring& userName, const PasswordString& password)
{
    SM_TRACE(Progress, "Entering SMConfigUtility::checkUser");
    const std::lock_guard guard(checkMutex);
    const auto user = SMRelCacheMgr::instance()->getUserCacheInfoForLogin(userName);
    if (!user) {
        if (password.length() != 0) {
            checkPasswordOfNobody(password);
        }
        SM_TRACE(Failure, "SMConfigUtility::checkUser>>Unknown user");
        throw SM_UNKNOWN_USER();
    }
    const bool correct = password.length() != 0 && checkPassword(password, *user);
    const std::int32_t expiry =
        SMPolicyCacheMgrSingleton::instance()->getPwdValidDay(user->passwordChangeDay, user->pwdValidDays, false);

    SM_TRACE(Progress, "SMConfigUtility::checkUser>>AccountValidity: %d", user->accountValidity);
    SM_TRACE(Progress, "SMConfigUtility::checkUser>>ignoredurationflag: %d", user->igFlag);
    SM_TRACE(Progress, "SMConfigUtility::checkUser>>loginDuration:[%s]", formatLoginDuration(user->loginDuration));
    SM_TRACE(Progress, "Leaving SMConfigUtility::checkUser");
    return {*user, expiry, correct};
}

} // namespace Nerbsm
