// Rights on the boards, ports and other parts of an NE follow those parts.

#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "runtime/records/Session.h"
#include "statictype/SecurityObjectCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {

namespace {

// Call it with the lock held that guards the following change, as both callers do; otherwise the
// NE could go between check and use. The null test comes first because a std::string cannot be
// made from a null pointer.
std::string requireNE(const char* oid, const std::string& operation)
{
    if (!oid || !SecurityObjectCacheSingleton::instance()->SOExist(oid)) {
        SM_TRACE(Failure, "DomainManagerImpl::do_%s>>unknown NE, OID is :%s", operation, oid);
        throw SM_UNKNOWN_SECURITY_OBJECT();
    }
    return oid;
}

// Callbacks pass an empty user, no user list and session 0, as no session made their change. A
// user's own request names that user and session.
void announce(const std::wstring& domain, const std::wstring& user, const UserNameSeq& users, std::int32_t sessionID)
{
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kSubResourceRightsChanged, domain, user,
                                                   L"SubResAccessUpdate", users, sessionID);
}

/// One callback: the same change, with the same arguments, in the database and then in the cache.
template <class... Arguments>
void follow(const std::string& operation, const char* neOID,
            EngineStatus (*inDatabase)(const std::string&, const Arguments&...),
            void (SubResMgr::*inCache)(const std::string&, const Arguments&...), const Arguments&... arguments)
{
    // The argument types are deduced from the database function, the cache method and the values
    // together, so a pair whose parameters differ does not compile. The full name serves the
    // frame, the short one the traces.
    const std::string name = "DomainManagerImpl::" + operation;
    guarded<SM_UNKNOWN_SECURITY_OBJECT, SM_DB_ERROR, NoSystemExceptions>(name.c_str(), [&] {
        // Taken inside the guarded work, so that a lock which is not free in time is answered as
        // SM_DB_ERROR, which the list holds. It stays held until the event is sent, so others
        // under this lock never see the database and the cache apart.
        const WriteGuard guard(AccessMutex);
        const std::string oid = requireNE(neOID, operation);
        // The database goes first. If it fails, the throw skips both the cache and the event, and
        // the rights in memory stay as they were.
        if (inDatabase(oid, arguments...) != STATUS_OK) {
            SM_TRACE(Failure, "DomainManagerImpl::do_%s>>database err when delete subRes.", operation);
            throw SM_DB_ERROR("");
        }
        (SubResMgrSingleton::instance()->*inCache)(oid, arguments...);
        announce(L"modifySubResAccess", L"", {}, 0);
    });
}

SMSubResAccInfo internalFormOf(const SubResAccInfo& subResource)
{
    return {subResource.subResOID.in(), subResource.subResType};
}

// Gives the calling user's private group access to parts of one NE. The user comes from the token
// and not from an argument, so a caller can change no one else's group this way.
void do_addSubResAccBySelf(const SecurityToken& token, const char* neOID, const SubResAccInfoSeq& subResources)
{
    SMAuditObject audit(token, L"addUserSubResAccess", Nerbaudit::Minor);
    audit.setList(subResources.length());
    // No name is known until the token has been checked, so the record starts with an unknown
    // user. A call refused at the check is still described.
    audit.addInfo().setMainDes(labelled(LogResult::User, textOf(LogResult::Unknown)));

    const QueryLocks locks;
    // The check precedes the session lookups below, which rely on a valid token.
    SMManagerBase::checkSMToken(token);
    const std::wstring user = SMManagerBase::getSessionByToken(token).getUserName();
    const std::int32_t sessionID = SMManagerBase::getSessionIDByToken(token);
    audit.addInfo().setMainDes(labelled(LogResult::User, user));
    const auto ownGroups = SMRelCacheMgr::instance()->getRelations(SMRelationType::UserToPrivateGroup, user);
    // The grant needs exactly one private group. With none, front() would be undefined; with two,
    // the choice would be arbitrary. Both count as inconsistent data and end in SM_DB_ERROR.
    if (ownGroups.size() != 1) {
        throw SM_DB_ERROR("");
    }
    const std::int32_t groupID = SMManagerBase::getSMObjectID(SMClass::kUserGroup, ownGroups.front());
    SM_TRACE(Detail, "DomainManagerImpl::do_addSubResAccBySelf>>User Name:%ls", user);
    const std::string oid = requireNE(neOID, "addSubResAccBySelf");

    const SubResMgr::SubResources added = SubResMgr::byType(subResources);
    if (SubResMgrSingleton::instance()->allocateGroupSubRes(groupID, oid, added, {}) != STATUS_OK) {
        throw SM_DB_ERROR("");
    }
    // Set only after the grant has succeeded, so every earlier throw leaves the record without a
    // success.
    audit.setResult(AuditResult::Success);
    announce(L"modifyUserSubResAccess", user, toSequence<UserNameSeq>({getUserStruct(user)}), sessionID);
}

} // namespace

void DomainManagerImpl::deleteSubRes(const char* neOID, const StringSeq& subResOIDs) const
{
    // The sequence is converted once, and the same vector then serves the database and the cache.
    follow("deleteSubRes", neOID, SMDBEngine::deleteSubRes, &SubResMgr::deleteSubRes, toVector(subResOIDs));
}

void DomainManagerImpl::deleteSubResWithType(const char* neOID, const StringSeq& subResOIDs, const LongSeq& types) const
{
    follow("deleteSubResWithType", neOID, SMDBEngine::deleteSubResWithType, &SubResMgr::deleteSubResWithType,
           toVector(subResOIDs), toVector(types));
}

void DomainManagerImpl::transformSubResAcc(const char* neOID, const SubResAccInfo& from, const SubResAccInfo& to) const
{
    // The order matters: the first value is the part as it was, the second what it becomes.
    follow("transformSubResAcc", neOID, SMDBEngine::updateSubRes, &SubResMgr::updateSubRes, internalFormOf(from),
           internalFormOf(to));
}

void DomainManagerImpl::addSubResAccBySelf(const SecurityToken& token, const char* neOID,
                                           const SubResAccInfoSeq& subResources) const
{
    // Uses guarded and not audited because the audit record is created inside the work, out of the
    // frame's reach.
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_UNKNOWN_USER, SM_UNKNOWN_GROUP, SM_UNKNOWN_SECURITY_OBJECT,
            SM_DB_ERROR>("DomainManagerImpl::addSubResAccBySelf",
                         [&] { do_addSubResAccBySelf(token, neOID, subResources); });
}

} // namespace Nerbsm
