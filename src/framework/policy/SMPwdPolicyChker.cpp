/*
 * Ties the platform's password library to one installation: dictionaries come from below
 * NERB_ROOT, while policies, accounts and password history are read from the database.
 * Initialisation hands the library both dictionary paths and the detail object through which it
 * asks for the rest. The reloads look up the root again and replace one dictionary at a time. The
 * expiry check works without the dictionaries: it reads the stored policies through the same
 * detail object and borrows only the date arithmetic from the policy cache.
 */
#include "framework/policy/SMPwdPolicyChker.h"

#include "db/engine/SMDBEngine.h"
#include "framework/policy/PolicyNames.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/Root.h"
#include "platform/os/Utf8.h"
#include "runtime/OperatorNotice.h"
#include "runtime/Sequences.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

namespace {

// A missing root has a different result in each of the three entry points, so a caller must read
// the number according to the method it called.
constexpr short kNoRootAtInit = -1;
constexpr short kNoRootForPwdDic = 7;
constexpr short kNoRootForHackerDic = 1;

bool hasRoot(const char* caller)
{
    const bool isSet = !Nerb::rootPath().empty();
    if (!isSet) {
        SM_TRACE(Failure, "%s>>not set env param NERB_ROOT,process abandon", caller);
    }
    return isSet;
}

std::filesystem::path underRoot(const char* file)
{
    // The file constants begin with a slash and are appended as text: root /opt/nerb gives
    // /opt/nerb/etc/security/pwddic. Callers check hasRoot first, since an empty root would yield
    // a path from the top of the file system.
    return dictionaryUnder(Nerb::rootPath(), file);
}

void reportUnreadable(const char* line, OperatorNotice notice)
{
    SM_TRACE(Progress, line);
    tellOperator(notice);
}

} // namespace

int PwdPolicyDetailInfo::getPwdPolicies(smPWDAPI::PwdPolicies& policies) const
{
    std::map<std::string, PolicyPair> stored;
    if (const EngineStatus status = SMDBEngine::getAllSMPolicys(stored); status != STATUS_OK) {
        return status;
    }
    for (const auto& [name, pair] : stored) {
        // Account policies share the table and are left out here. Entries already in the caller's
        // map stay unless a stored policy has the same name.
        if (pair.type == PASSWORD_POLICY) {
            policies[name] = pair.value;
        }
    }
    return STATUS_OK;
}

int PwdPolicyDetailInfo::getAccount(const std::string& userName, smPWDAPI::PwdAccount& account) const
{
    SMUserInfo user;
    const EngineStatus status = SMDBEngine::GetUserInfo(user, widen(userName));
    // The account is filled in whatever the status, so the caller must check the status before
    // using it.
    account = {.password = user.password,
               .isSuperUser = user.userName == SMGlobalInfo::getSuperUser(),
               .mustChangePassword = user.passwordStatus == PWDSTATUS_NEEDCHANGE,
               .baseTime = user.passwordChangeDay,
               .minValidDays = user.minValidDays};
    return status;
}

int PwdPolicyDetailInfo::getPwdHistory(const std::string& userName,
                                       std::vector<smPWDAPI::PwdHistoryEntry>& history) const
{
    std::vector<UserHistoryRec> rows;
    const EngineStatus status = SMDBEngine::GetUserPwdHis(userName, rows);
    // Replaces what the caller's vector held, and keeps the rows in the engine's order.
    history = toVector(rows, [](const UserHistoryRec& row) {
        return smPWDAPI::PwdHistoryEntry{row.password, row.modifyTime, row.numInUser};
    });
    return status;
}

short SMPwdPolicyChker::initSMPasswordPolicys(bool writeSysLog)
{
    if (!hasRoot("SMPwdPolicyChker::initSMPasswordPolicys")) {
        return kNoRootAtInit;
    }
    const short result = init(underRoot(kHackerDicFile), underRoot(kPwdDicFile), m_detailInfo);
    // The flag governs only the trace and the operator's notice; the caller gets the same result
    // either way.
    if (writeSysLog && result == kPwdDicUnreadable) {
        reportUnreadable("SMPwdPolicyChker::initSMPasswordPolicys>>Failed to read password dic",
                         OperatorNotice::PasswordDictionaryUnreadable);
    } else if (writeSysLog && result == kHackerDicUnreadable) {
        reportUnreadable("SMPwdPolicyChker::initSMPasswordPolicys>>Failed to read hacker dic",
                         OperatorNotice::HackerDictionaryUnreadable);
    }
    return result;
}

short SMPwdPolicyChker::reloadPwdDic()
{
    return hasRoot("PwdDic::getPwdDicFiles") ? CheckPWDPolicy::reloadPwdDic(underRoot(kPwdDicFile)) : kNoRootForPwdDic;
}

short SMPwdPolicyChker::reloadHackerDic()
{
    return hasRoot("PwdDic::getPwdDicFiles") ? CheckPWDPolicy::reloadHackerDic(underRoot(kHackerDicFile))
                                             : kNoRootForHackerDic;
}

EN_SMErrCode SMPwdPolicyChker::checkPwdExpireDate(std::int32_t lastChangeTime, std::int16_t userMaxValidDays) const
{
    smPWDAPI::PwdPolicies policies;
    if (m_detailInfo.getPwdPolicies(policies) != STATUS_OK) {
        SM_TRACE(Failure, "SMPwdPolicyChker::checkPwdExpireDate>>read password policys fail");
        return EN_SMErrCode::PoliciesUnreadable;
    }
    // A user value of 90 is used as it is, while 1000 is replaced by the stored maximum. If that
    // policy is not stored, the map lookup yields 0, which means no expiry.
    const std::int16_t days = userMaxValidDays == kSystemPwdValidDays
                                  ? static_cast<std::int16_t>(policies[Policy::kMaxPwdValidDays])
                                  : userMaxValidDays;
    const std::int64_t expiry = SMPolicyCacheMgr::getUserPwdValidDay(lastChangeTime, days, false);
    const std::int64_t now = Clock::now();
    constexpr int kTracedUnit = 10000;
    SM_TRACE(Progress, "SMPwdPolicyChker::checkPwdExpireDate>>exp:now:dis %d:%d:%d", expiry / kTracedUnit,
             now / kTracedUnit, (expiry - now) / kTracedUnit);
    // The second of expiry itself already counts as expired.
    return now >= expiry ? EN_SMErrCode::Expired : EN_SMErrCode::NotExpired;
}

} // namespace Nerbsm
