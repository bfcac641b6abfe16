// Deleting accounts on network elements, and changing their passwords.

#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "domain/neusers/IfProductExtendAPI.h"
#include "domain/neusers/NEUserSteps.h"
#include "domain/objects/StoredObject.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"
#include "statictype/SecurityObjectCache.h"

namespace Nerbsm {

namespace {

/// The code of SM_ORVANE_ERR when the sibling product is registered but its interface is not installed.
constexpr CORBA::Short kNoProductInterface = -1;

[[noreturn]] void throwUnknownNEUser(const NEUser& user)
{
    throw SM_UNKNOWN_NEUSER(toSequence<NEUserSeq>({user}));
}

void do_deleteNEUser(const SecurityToken& token, const NEUserSeq& users, SMAuditObject& audit)
{
    auditNEUsers(audit, users);
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, L"deleteNEUser");
    if (users.length() == 0) {
        SM_TRACE(Progress, "DomainManagerImpl::do_deleteNEUser>>none NEUser to be deleted");
        return;
    }

    const WriteGuard guard(ConfigMutex);
    for (CORBA::ULong i = 0; i < users.length(); ++i) {
        if (!isKnownNEUser(users[i])) {
            SM_TRACE(Failure, "DomainManagerImpl::do_deleteNEUser>>Unknown NE User at:%d, throw SM_UNKNOWN_NEUSER", i);
            throwUnknownNEUser(users[i]);
        }
    }
    for (const NEUser& user : users) {
        const std::string oid = user.ne.oid.in();
        SMManagerBase::checkSMManageAccess(token, oid);
        if (SMDBEngine::DeleteNEUsers(user.name.in(), oid) != STATUS_OK) {
            SM_TRACE(Failure,
                     "DomainManagerImpl::do_deleteNEUser>>database err when delete NEUser from database, "
                     "throw SM_MIT_ERROR");
            throw SM_MIT_ERROR();
        }
        SM_TRACE(Progress, "DomainManagerImpl::do_deleteNEUser>>Success to delete NEUser from database");
        SMRelCacheMgr::instance()->deleteObjects(namesakesOf(user), SMClass::kNEUser);
    }
    audit.setResult(AuditResult::Success);
}

NEUserSeq queryNEUserUnderNE(const SecurityObject& ne)
{
    NEUserSeq users;
    for (const std::wstring& name : getNEUserNamesOfNE(ne.oid.in())) {
        if (const NEUser user = getNEUserStruct(name); std::wstring_view(ne.className.in()) == user.ne.className.in()) {
            append(users, user);
        }
    }
    SM_TRACE(Progress, "DomainManagerImpl::queryNEUserUnderNE>>Number of NE User found:%d", users.length());
    return users;
}

void queryNEUserUnderNEAndDelete(const SecurityObject& ne)
{
    SM_TRACE(Progress, "DomainManagerImpl::queryNEUserUnderNEAndDelete>>Start querying SO, Class: %ls, OID: %s",
             ne.className, internalOIDOf(ne));
    const auto rowID = findStoredObject(ne);
    if (!rowID) {
        SM_TRACE(Failure,
                 "DomainManagerImpl::queryNEUserUnderNEAndDelete>>Unknown object, throw SM_UNKNOWN_SECURITY_OBJECT");
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    SM_TRACE(Progress, "DomainManagerImpl::queryNEUserUnderNEAndDelete>>Object found: %d", *rowID);
    const NEUserSeq users = queryNEUserUnderNE(ne);
    for (const NEUser& user : users) {
        SM_TRACE(Progress, "DomainManagerImpl::queryNEUserUnderNEAndDelete>>objectID is:%s, ne User is:%ls", ne.oid,
                 ENEUser::getNEUserName(user));
    }
    SecurityObjectCache::deleteNEUserLow(users);
}

/// The frame of the two operations that empty an NE. Their callers know a database failure as an unknown object.
void emptyNE(const SecurityToken& token, SMAuditObject& audit, const char* operation, const char* worker, auto&& work)
{
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_SECURITY_OBJECT>(
        audit, operation, [&] {
            SMManagerBase::checkSMToken(token);
            const ChangeLocks locks;
            try {
                work();
            } catch (const SM_DB_ERROR&) {
                SM_TRACE(
                    Failure,
                    "DomainManagerImpl::%s>>shouldn't catch this exception SM_DB_ERROR, some data inconsistent occur",
                    worker);
                throw SM_UNKNOWN_SECURITY_OBJECT();
            }
        });
    audit.setResult(AuditResult::Success);
}

void pushToSiblingProduct(const NEUser& user, const PasswordString& secondPassword)
{
    const ReceivedPassword password(secondPassword);
    SM_TRACE(Progress, "DomainManagerImpl::do_changeNEUserPassword>>syncronize Orvane product ");
    int result = kNoProductInterface;
    try {
        if (IfProductExtendAPI* product = SMProductExtendAPISingleton::instance()) {
            result = product->syncNEUserPassword(password.octets(), user);
        }
    } catch (const SM_WRONG_PASSWORD&) {
        SM_TRACE(Failure, "DomainManagerImpl::do_changeNEUserPassword>>wrong passsword, throw SM_WRONG_PASSWORD");
        throw;
    } catch (const CORBA::SystemException&) {
        SM_TRACE(Failure,
                 "DomainManagerImpl::do_changeNEUserPassword>>Got system exception from MIT, throw SM_MIT_ERROR");
        throw SM_MIT_ERROR();
    }
    if (result != 0) {
        SM_TRACE(Failure,
                 "DomainManagerImpl::do_changeNEUserPassword>>Fail to synchronize product, throw SM_ORVANE_ERR");
        throw SM_ORVANE_ERR(static_cast<CORBA::Short>(result));
    }
}

void checkKnown(const NEUser& user)
{
    if (!isKnownNEUser(user)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_changeNEUserPassword>>Unknown NE User, throw SM_UNKNOWN_NEUSER");
        throwUnknownNEUser(user);
    }
}

void storePassword(const NEUser& user, const KeptPassword& password)
{
    if (SMDBEngine::UpdateNEUserPwd(user.name.in(), password.stored(), user.ne.oid.in()) != STATUS_OK) {
        SM_TRACE(Failure,
                 "DomainManagerImpl::do_changeNEUserPassword>>database err when change pwd in database, throw "
                 "SM_DB_ERROR");
        throw SM_DB_ERROR("");
    }
    for (const std::wstring& name : namesakesOf(user)) {
        SMRelCacheMgr::instance()->updateNEUser(name, password.cachedName(getNEUserStruct(name)));
    }
}

} // namespace

void DomainManagerImpl::deleteNEUser(const SecurityToken& token, const NEUserSeq& users) const
{
    SMAuditObject audit(token, L"deleteNEUser", Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_NEUSER, SM_UNKNOWN_NEUSER_TYPE,
            SYSTEM_CONFIG_ERROR>(audit, "DomainManagerImpl::deleteNEUser",
                                 [&] { do_deleteNEUser(token, users, audit); });
}

void DomainManagerImpl::deleteAllNEUserOfNE(const SecurityToken& token, const SecurityObject& ne) const
{
    SMAuditObject audit(token, L"deleteNEUser", Nerbaudit::Major);
    emptyNE(token, audit, "DomainManagerImpl::deleteAllNEUserOfNE", "do_deleteAllNEUserOfNE",
            [&] { queryNEUserUnderNEAndDelete(ne); });
}

void DomainManagerImpl::deleteAllNEUserUnderNEEx(const SecurityToken& token, const SecurityObject& ne) const
{
    SMAuditObject audit(token, L"deleteNEUser", Nerbaudit::Major, false);
    emptyNE(token, audit, "DomainManagerImpl::deleteAllNEUserUnderNEEx", "do_deleteAllNEUserUnderNE", [&] {
        if (const NEUserSeq users = queryNEUserUnderNE(ne); users.length() != 0) {
            audit.CAuditBegin();
            SecurityObjectCache::deleteNEUserLow(users);
        }
    });
}

void DomainManagerImpl::changeNEUserPassword(const SecurityToken& token, const NEUser& user, const wchar_t* neLabel,
                                             const PasswordString& secondPassword, bool push) const
{
    const std::wstring_view label = neLabel ? neLabel : L"";
    SMAuditObject audit(token, L"changeNEUserPassword", Nerbaudit::Major);
    auditNEUser(audit, textOf(LogResult::UnknownNEUser), label);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_MIT_ERROR, SM_UNKNOWN_SECURITY_OBJECT,
            SM_WRONG_PASSWORD, SM_UNKNOWN_NEUSER, SM_UNKNOWN_NEUSER_TYPE, SM_DB_ERROR, SM_ORVANE_ERR>(
        audit, "DomainManagerImpl::changeNEUserPassword", [&] {
            SM_TRACE(Progress, "DomainManagerImpl::do_changeNEUserPassword>>NEUser to be changed pwd");
            checkKnown(user);
            auditNEUser(audit, user.name.in(), label);
            checkSMToken(token);
            checkSMAccess(token, L"changeNEUserPassword");
            // Prepared first, so that the sibling product never gets a password that cannot be stored here.
            const KeptPassword password(user, "do_changeNEUserPassword");

            const WriteGuard guard(ConfigMutex);
            checkKnown(user);
            if (push && SMGlobalInfo::getProductLibFlag() && SMGlobalInfo::getProductName() == ProductName::Sibling) {
                pushToSiblingProduct(user, secondPassword);
            }
            storePassword(user, password);
            audit.setResult(AuditResult::Success);
        });
}

} // namespace Nerbsm
