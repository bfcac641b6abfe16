// The password and account policies, and the password dictionaries.

#include "domain/DomainManagerImpl.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/policy/PolicyChangeDesc.h"
#include "framework/policy/PolicyNames.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/policy/SMPwdPolicyChker.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

namespace {

SMPolicyCacheMgr& policyCache()
{
    return *SMPolicyCacheMgrSingleton::instance();
}

void checkUserInSMAdminGroup(const SecurityToken& token)
{
    if (SMManagerBase::isSuperUser(token)) {
        return;
    }
    const std::wstring name = SMRelCacheMgr::getUserNameByToken(tokenText(token));
    if (!SMRelCacheMgr::instance()->isUserInSMAdminGroup(name)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_setSecurityPolicy>>user:%ls has no access to set security policy.",
                 name);
        throw SM_EXCEED_RIGHT();
    }
}

PolicyPairSeq accept(const PolicyPairSeq& requested)
{
    PolicyPairSeq accepted;
    std::set<std::string> names;
    for (PolicyPair policy : requested) {
        const std::string name = policy.name.in();
        if (!names.insert(name).second) {
            SM_TRACE(Progress, "DomainManagerImpl::do_setSecurityPolicy>>%s is a repeated policy", name);
            continue;
        }
        if (name == Policy::kHistoryPassCharacterNum && policy.value > 0) {
            policy.value = 0; // it would need earlier passwords in the clear
        }
        append(accepted, policy);
    }
    return accepted;
}

/// Gives the policies as they were.
PolicyPairSeq store(const PolicyPairSeq& policies)
{
    const WriteGuard guard(ConfigMutex);
    if (!policyCache().checkSMPolicy(policies)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_setSecurityPolicy>>BAD_PARAM");
        throw BAD_PARAM();
    }
    PolicyPairSeq previous = policyCache().getSMPolicy();
    if (!policyCache().setSMPolicy(policies)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_setSecurityPolicy>>SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    return previous;
}

} // namespace

void DomainManagerImpl::setSecurityPolicy(const SecurityToken& token, const PolicyPairSeq& policies) const
{
    SMAuditObject audit(token, L"setSecurityPolicy", Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_MIT_ERROR,
            As<BAD_PARAM, LogResult::InvalidSecurityPolicy>>(audit, "DomainManagerImpl::setSecurityPolicy", [&] {
        checkSMToken(token);
        checkSMAccess(token, L"setSecurityPolicy");
        checkUserInSMAdminGroup(token);
        const std::int32_t sessionID = requireSessionID(token);

        const PolicyPairSeq accepted = accept(policies);
        const PolicyPairSeq previous = store(accepted);

        SessionCenter& sessions = *SessionCenterSingleton::instance();
        sessions.AutoUnlockUser(policyCache().getReleaseTime(), false);
        sessions.AutoReleaseUserAttempt(policyCache().getMaxLoginNum());
        SMEventManagerSingleton::instance()->sendEvent(SMEvent::kSecurityPolicySet, L"", L"", L"", accepted, sessionID);
        audit.addInfo().setMainDes(buildPolicyChangeDesc(accepted, previous));
        audit.setResult(AuditResult::Success);
    });
}

void DomainManagerImpl::getSecurityPolicy(const SecurityToken& token, PolicyPairSeq_out policies) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_MIT_ERROR, BAD_PARAM>(
        "DomainManagerImpl::getSecurityPolicy", [&] {
            PolicyPairSeq& answer = allocate(policies);
            const auto status = SessionCenterSingleton::instance()->getSessionStatus(tokenText(token));
            if (status == SessionStatus::MustChangePassword || status == SessionStatus::TemporaryMustChangePassword) {
                SM_TRACE(Progress, "DomainManagerImpl::do_getSecurityPolicy>>current token is from 18 status");
            } else {
                checkSMToken(token);
            }
            answer = policyCache().getSMPolicy();
        });
}

void DomainManagerImpl::getPwdPolicy(PolicyPairSeq_out policies) const
{
    guarded<>("DomainManagerImpl::getPwdPolicy", [&] {
        const ReadGuard guard(ConfigMutex);
        policies = new PolicyPairSeq(policyCache().getSMPwdPolicy());
    });
}

std::int16_t DomainManagerImpl::getInvaildLoginDelayTimePolicy() const
{
    const ReadGuard guard(ConfigMutex);
    return policyCache().getInvaildLoginDelayTimePolicy();
}

std::int16_t DomainManagerImpl::getTipOfPwdWillExpire() const
{
    const int days = policyCache().getTipOfPwdWillExpire();
    SM_TRACE(Progress, "DomainManagerImpl::do_getTipOfPwdWillExpire>>tipDays is %d", days);
    return static_cast<std::int16_t>(days);
}

std::int16_t DomainManagerImpl::updatePwdDic() const
{
    return guarded<>("DomainManagerImpl::updatePwdDic", [] {
        const WriteGuard guard(ConfigMutex);
        return SMPwdPolicyChkerSingleton::instance()->reloadPwdDic();
    });
}

std::int16_t DomainManagerImpl::reloadHackerDic() const
{
    return guarded<>("DomainManagerImpl::reloadHackerDic",
                     [] { return SMPwdPolicyChkerSingleton::instance()->reloadHackerDic(); });
}

void DomainManagerImpl::dump(const char* name, CORBA::String_out text) const
{
    std::string state;
    if (name && isSameStrIgnoreCase(name, "hackerdic")) {
        SMPwdPolicyChkerSingleton::instance()->dump(state);
    }
    text = state.c_str();
}

} // namespace Nerbsm
