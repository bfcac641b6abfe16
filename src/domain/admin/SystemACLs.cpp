// The catalogue of system ACLs.

#include "domain/DomainManagerImpl.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventManager.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "session/acl/ACLManager.h"

namespace Nerbsm {

namespace {

/// The `kind` of SM_EXCEED_MAX_NUMBER.
constexpr CORBA::Short kSystemACLLimit = 1;

ACLManager& acls()
{
    return *ACLManagerSingleton::instance();
}

void throwUnlessAdded(ACLResult result, const char* ip)
{
    switch (result) {
    case ACLResult::Done: return;
    case ACLResult::Invalid:
        SM_TRACE(Failure, "DomainManagerImpl::do_addSysACL>>invalid acl, throw SM_INVALID_ACL");
        throw SM_INVALID_ACL(ip);
    case ACLResult::Exists:
        SM_TRACE(Failure, "DomainManagerImpl::do_addSysACL>>System ACL already exist, throw SM_EXIST_ACL");
        throw SM_EXIST_ACL(ip);
    case ACLResult::TooMany:
        SM_TRACE(Failure, "DomainManagerImpl::do_addSysACL>>too many system ACLs, throw SM_EXCEED_MAX_NUMBER");
        throw SM_EXCEED_MAX_NUMBER(kSystemACLLimit);
    default:
        SM_TRACE(Failure, "DomainManagerImpl::do_addSysACL>>Database err, throw SM_DB_ERROR");
        throw SM_DB_ERROR("");
    }
}

void throwUnlessModified(ACLResult result, const char* newIP)
{
    switch (result) {
    case ACLResult::Done: return;
    case ACLResult::Unknown:
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySysACL>>Modified System ACL not exist, throw SM_UNKNOWN_ACL");
        throw SM_UNKNOWN_ACL(0);
    case ACLResult::Invalid:
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySysACL>>New ACL is invalid, throw SM_INVALID_ACL");
        throw SM_INVALID_ACL(newIP);
    case ACLResult::Exists:
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySysACL>>New ACL IP already exist, throw SM_EXIST_ACL");
        throw SM_EXIST_ACL(newIP);
    default:
        SM_TRACE(Failure, "DomainManagerImpl::do_modifySysACL>>Database err, throw SM_DB_ERROR");
        throw SM_DB_ERROR("");
    }
}

void throwUnlessDeleted(ACLResult result)
{
    if (result == ACLResult::SuperUserWithoutACL) {
        SM_TRACE(Failure, "DomainManagerImpl::do_deleteSysACL>>the super user needs an ACL, throw SM_ADMIN_NO_ACL");
        throw SM_ADMIN_NO_ACL();
    }
    if (result != ACLResult::Done) {
        SM_TRACE(Failure, "DomainManagerImpl::do_deleteSysACL>>Database err, throw SM_DB_ERROR");
        throw SM_DB_ERROR("");
    }
}

/// An ACL may serve users whom an SSA operator does not manage.
void checkMayChangeACLs(const SecurityToken& token, std::wstring_view operation, const char* refusalLine)
{
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, operation);
    if (!SMRelCacheMgr::instance()->GetMyMngSSAGroups(widen(TokenFields(token).userName)).empty()) {
        SM_TRACE(Progress, refusalLine);
        throw SM_EXCEED_RIGHT();
    }
}

std::wstring describeChange(const std::string& oldIP, const ACLRecord& acl)
{
    std::wstring text = oldIP == acl.ip.in() ? labelled(LogResult::Acl, widen(oldIP))
                                             : logItem(LogResult::OldAcl, widen(oldIP)) +
                                                   labelled(LogResult::NewAcl, widen(acl.ip.in()));
    if (const std::wstring old = acls().getACLDescByIP(oldIP).value_or(L""); old != acl.description.in()) {
        text += kItemEnd + logItem(LogResult::OldAclDescription, old) +
                labelled(LogResult::NewAclDescription, acl.description.in());
    }
    return text;
}

/// Adds the names of the users bound to the ACL, joined by commas.
void appendBoundUsers(const std::string& ip, std::wstring& names)
{
    for (const std::int32_t userID : acls().getAllUserBindInACL(ip)) {
        names += (names.empty() ? L"" : L",") + SMRelCacheMgr::instance()->getNameByID(SMClass::kUser, userID);
    }
}

void announce(const stringSeq& ips, const std::wstring& userNames, const char* caller)
{
    if (userNames.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::%s>>no user effected.", caller);
    } else {
        SMEventManagerSingleton::instance()->sendEvent(SMEvent::kACLsChanged, L"", L"", userNames, ips);
    }
}

void do_deleteSysACLs(const SecurityToken& token, const stringSeq& ips)
{
    checkMayChangeACLs(token, L"deleteSystemACL",
                       "DomainManagerImpl::do_deleteSysACLs>>ssa user can't delete sys ACL.");
    const WriteGuard guard(ConfigMutex);
    std::string listed;
    std::wstring userNames;
    for (CORBA::Long index = 0; const std::string& ip : toVector(ips)) {
        if (!acls().isACLIPExist(ip)) {
            SM_TRACE(Failure, "DomainManagerImpl::do_deleteSysACLs>>ACL IP %s is unknown, throw SM_UNKNOWN_ACL", ip);
            throw SM_UNKNOWN_ACL(index);
        }
        listed += ip + ",";
        appendBoundUsers(ip, userNames);
        ++index;
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_deleteSysACLs>>Deleted ACLs IP: %s", listed);
    throwUnlessDeleted(acls().delSysACLs(ips));
    announce(ips, userNames, "do_deleteSysACL");
}

} // namespace

std::int32_t DomainManagerImpl::addSysACL(const SecurityToken& token, const ACLRecord& acl) const
{
    SMAuditObject audit(token, L"addSystemACL", Nerbaudit::Minor);
    const std::wstring_view description = acl.description.in();
    audit.addInfo().setMainDes(
        labelled(LogResult::Acl, widen(acl.ip.in())) +
        (description.empty() ? L"" : kItemEnd + labelled(LogResult::AclDescription, description)));
    return audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_EXIST_ACL, SM_INVALID_ACL, SM_DB_ERROR,
                   As<SM_EXCEED_MAX_NUMBER, LogResult::TooManySystemAcls>>(audit, "DomainManagerImpl::addSysACL", [&] {
        checkSMToken(token);
        checkSMAccess(token, L"addSystemACL");
        SM_TRACE(Progress, "DomainManagerImpl::do_addSysACL>>Add system ACL:%s", acl.ip);

        const WriteGuard guard(ConfigMutex);
        std::int32_t aclID = 0;
        throwUnlessAdded(acls().addSysACL(acl, aclID), acl.ip);
        audit.setResult(AuditResult::Success);
        return aclID;
    });
}

void DomainManagerImpl::modifySysACL(const SecurityToken& token, const char* oldIP, const ACLRecord& acl) const
{
    const std::string old = oldIP ? oldIP : "";
    SMAuditObject audit(token, L"modifySystemACL", Nerbaudit::Minor);
    audit.addInfo().setMainDes(describeChange(old, acl));
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_EXIST_ACL, SM_INVALID_ACL, SM_UNKNOWN_ACL,
            SM_DB_ERROR>(audit, "DomainManagerImpl::modifySysACL", [&] {
        checkMayChangeACLs(token, L"modifySystemACL",
                           "DomainManagerImpl::do_modifySysACL>>ssa user can't modify sys ACL.");
        SM_TRACE(Progress, "DomainManagerImpl::do_modifySysACL>>Modify system ACL, old ip: %s, new ip: %s", old,
                 acl.ip);

        const WriteGuard guard(ConfigMutex);
        throwUnlessModified(acls().modifySysACL(old, acl), acl.ip);
        audit.setResult(AuditResult::Success);
        std::wstring userNames;
        appendBoundUsers(acl.ip.in(), userNames);
        announce(toSequence<stringSeq>({old}), userNames, "do_modifySysACL");
    });
}

void DomainManagerImpl::deleteSysACLs(const SecurityToken& token, const stringSeq& ips) const
{
    SMAuditObject audit(token, L"deleteSystemACL", Nerbaudit::Major);
    if (ips.length() == 1) {
        audit.addInfo().setMainDes(labelled(LogResult::Acl, widen(ips[0].in())));
    } else {
        audit.setList(ips.length());
    }
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_ACL, SM_ADMIN_NO_ACL, SM_DB_ERROR>(
        audit, "DomainManagerImpl::deleteSysACLs", [&] { do_deleteSysACLs(token, ips); });
    audit.setResult(AuditResult::Success);
}

} // namespace Nerbsm
