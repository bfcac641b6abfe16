#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "session/acl/ACLManager.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {
namespace {

bool meansAllACLs(const StringSeq& acls)
{
    return acls.length() > 0 && std::string_view(acls[0].in()) == ACLManager::kAllSystemACLs;
}

std::wstring outcomeText(const std::wstring& userName, LogResult outcome)
{
    return labelled(LogResult::User, userName) + textOf(LogResult::ValueSeparator) + textOf(outcome);
}

std::wstring bindingText(const std::wstring& userName, const StringSeq& acls)
{
    if (meansAllACLs(acls)) {
        return outcomeText(userName, LogResult::SetToSystemAcl);
    }
    std::string addresses;
    for (CORBA::ULong i = 0; i < acls.length(); ++i) {
        addresses.append(i == 0 ? "" : "; ").append(acls[i].in());
    }
    return logItem(LogResult::User, userName) + labelled(LogResult::BoundAcls, widen(addresses));
}

void checkSuperUserRules(const SecurityToken& token, const StringSeq& acls)
{
    if (!SMManagerBase::isSuperUser(token)) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>Notadmin user can't modify admin'ACL");
        throw SM_EXCEED_RIGHT();
    }
    if (acls.length() == 0) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>Can't set adm's ACL to empty");
        throw SM_EXCEED_RIGHT();
    }
}

void checkUserType(const std::wstring& userName)
{
    SMUserInfo stored;
    if (SMDBEngine::GetUserInfo(stored, userName) != STATUS_OK) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>get user info error!");
        throw SM_DB_ERROR();
    }
    if (stored.userType == REMOTE_USER) {
        SM_TRACE(Failure,
                 "UserManagerImpl::do_setUserACLs>>Not allowed to modify ACL of Remote user, throw "
                 "Nerbsm::SMGROUPRIGHTRESTRICT");
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
    if (stored.userType == EXTERNAL_USER) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>NorthBound user can not set ACLs");
        throw SM_EXCEED_RIGHT();
    }
}

void checkACLsExist(const StringSeq& acls)
{
    if (meansAllACLs(acls)) {
        SM_TRACE(Progress, "UserManagerImpl::do_setUserACLs>>Set system ACL");
        return;
    }
    for (CORBA::ULong i = 0; i < acls.length(); ++i) {
        if (!ACLManagerSingleton::instance()->isACLIPExist(acls[i].in())) {
            SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>ACL IP %s is unknown, throw SM_UNKNOWN_ACL",
                     acls[i].in());
            throw SM_UNKNOWN_ACL(static_cast<std::int32_t>(i));
        }
    }
}

} // namespace

void UserManagerImpl::setUserACLs(const SecurityToken& token, const UserName& user, const StringSeq& acls) const
{
    SMAuditObject audit(token, L"setUserACLs", Nerbaudit::Minor);
    audit.addInfo().setMainDes(bindingText(getUserName(user, false), acls));
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_USER, SM_UNKNOWN_ACL, SM_DB_ERROR,
            SM_SMGROUPRIGHT_RESTRICT>(
        audit, "UserManagerImpl::setUserACLs", [&] { do_setUserACLs(token, user, acls, audit); },
        [](const CORBA::Exception& refusal) {
            const bool restricted = SM_SMGROUPRIGHT_RESTRICT::_downcast(&refusal) != nullptr;
            SM_TRACE(Failure, "UserManagerImpl::setUserACLs>>%s%s exception", restricted ? "LOG_" : "",
                     nameOf(refusal));
        });
    audit.setResult(AuditResult::Success);
}

void UserManagerImpl::do_setUserACLs(const SecurityToken& token, const UserName& requested, const StringSeq& acls,
                                     SMAuditObject& audit)
{
    checkSMToken(token);
    checkSMAccess(token, L"setUserACLs");
    const std::int32_t sessionID = requireSessionID(token);

    const WriteGuard guard(ConfigMutex);
    const SettledUser user = settleUser(requested);
    checkSMManageAccess(token, MO_USER, user.id);
    checkSMGroupRestriction(token, user.name);
    if (user.isSuperUser()) {
        checkSuperUserRules(token, acls);
    }
    checkUserType(user.name);

    SM_TRACE(Progress, "UserManagerImpl::do_setUserACLs>>User name: %ls", user.name);
    audit.addInfo().setMainDes(acls.length() == 0 ? outcomeText(user.name, LogResult::NoAclBound)
                                                  : bindingText(user.name, acls));
    checkACLsExist(acls);
    if (ACLManagerSingleton::instance()->setUserACLs(user.id, acls) != ACLResult::Done) {
        SM_TRACE(Failure, "UserManagerImpl::do_setUserACLs>>Database err, throw SM_DB_ERROR");
        throw SM_DB_ERROR();
    }
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kACLsChanged, L"", L"", user.name, acls, sessionID);
}

} // namespace Nerbsm
