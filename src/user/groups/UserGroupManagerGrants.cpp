// The operations on a group's access records and set grants.

#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/audit/AuditText.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/DomainSO.h"
#include "statictype/StaticTypeCache.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using ObjectUpdated = As<SM_SECURITYOBJECT_UPDATED, LogResult::Failed>;

/// What every change of grants passes on, and `More`.
template <class... More>
void auditedGrant(SMAuditObject& audit, const char* operation, const auto& work)
{
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_DB_ERROR, SM_UNKNOWN_SECURITY_OBJECT,
            SM_UNKNOWN_GROUP, More...>(audit, operation, work);
}

/// One record for each request that grants, or for each that revokes.
AccessRecordSeq recordsOf(const AuthInfoSeq& requests, bool granting)
{
    AccessRecordSeq records;
    for (const AuthInfo& request : requests) {
        if (request.grant != granting) {
            continue;
        }
        const auto& [object, accessName] = request.accessInfo;
        const auto access = StaticTypeCacheSingleton::instance()->getAccessType(
            SecurityObjType::getIClassType(object.classType), object.className.in(), accessName.in());
        if (!access || access->getAccessBit() == 0) {
            SM_TRACE(Failure, "UserGroupManagerImpl::do_grantAccess>>%ls has no access %ls", object.className,
                     accessName);
            continue;
        }
        append(records, AccessRecord{object.oid, toSequence<longSeq>({access->getAccessID()})});
    }
    return records;
}

/// Makes `total` the number of items, also on the second line of a description that has one.
void recount(SMAuditDes& texts, bool add, std::size_t total)
{
    texts.setTotalNum(total);
    const std::wstring& text = texts.getAuditMainDes();
    if (const std::size_t lineEnd = text.rfind(L'\n'); lineEnd != std::wstring::npos) {
        texts.setMainDes(text.substr(0, lineEnd + 1) + labelled(itemsLabel(add), std::to_wstring(total)));
    }
}

/// Turns the texts of a change of policies into those of that change and the grants before it.
void includeGrants(SMAuditDes& texts, const SMAuditDes& grants, bool add)
{
    const std::size_t total = grants.getTotalNum() + texts.getTotalNum();
    texts.setSucNum(grants.getSucNum() + texts.getSucNum());
    if (!SMGlobalInfo::getRecordAuthDetail()) {
        texts.setMainDes(grants.getAuditMainDes());
        recount(texts, add, total);
        return;
    }
    std::wstring text = grants.getAuditMainDes() + texts.getAuditMainDes();
    if (text.ends_with(L'\n')) {
        text.pop_back();
    }
    texts.setMainDes(std::move(text));
    texts.setTotalNum(total);
}

} // namespace

void UserGroupManagerImpl::grantAccess(const SecurityToken& token, const UserGroupNameSeq& groups,
                                       const AuthInfoSeqSeq& requests) const
{
    SMAuditObject audit(token, L"grantAccess", Nerbaudit::Minor);
    auditedGrant(audit, "UserGroupManagerImpl::grantAccess", [&] { do_grantAccess(token, groups, requests, audit); });
}

void UserGroupManagerImpl::do_grantAccess(const SecurityToken& token, const UserGroupNameSeq& groups,
                                          const AuthInfoSeqSeq& requests, SMAuditObject& audit)
{
    if (requests.length() < groups.length()) {
        throw CORBA::BAD_PARAM();
    }
    for (CORBA::ULong i = 0; i < groups.length(); ++i) {
        // An unknown name is refused by the change, after the token.
        const std::int32_t groupID = isValidID(groups[i].id)
                                         ? settleGroup(groups[i]).id
                                         : relations().getIDByName(SMClass::kUserGroup, groups[i].name.in());
        for (const bool granting : {true, false}) {
            if (const AccessRecordSeq records = recordsOf(requests[i], granting); records.length() != 0) {
                modifyGroupAccess(token, groupID, records, {}, granting, audit);
            }
        }
    }
}

void UserGroupManagerImpl::addGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                          const AccessRecordSeq& records, const DevOprAccStruct& sets) const
{
    SMAuditObject audit(token, L"grantAccess", Nerbaudit::Minor);
    audit.addInfo().setSingleFlag(false);
    auditedGrant<SM_UNKNOWN_DEVSET, SM_UNKNOWN_OPRSET, SM_DIFFERENT_SERIESID>(
        audit, "UserGroupManagerImpl::addGroupAccess",
        [&] { modifyGroupAccess(token, groupID, records, sets, true, audit); });
}

void UserGroupManagerImpl::delGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                          const AccessRecordSeq& records, const DevOprAccStruct& sets) const
{
    SMAuditObject audit(token, L"cancelAccess", Nerbaudit::Major);
    audit.addInfo().setSingleFlag(false);
    auditedGrant(audit, "UserGroupManagerImpl::delGroupAccess",
                 [&] { modifyGroupAccess(token, groupID, records, sets, false, audit); });
}

void UserGroupManagerImpl::addAllGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                             const AccessRecordSeq& records, const DevOprAccStruct& sets,
                                             const AccessPolicySeq& policies) const
{
    SMAuditObject audit(token, L"grantAccess", Nerbaudit::Minor);
    audit.addInfo().setSingleFlag(false);
    auditedGrant<SM_UNKNOWN_DEVSET, SM_UNKNOWN_OPRSET, SM_DIFFERENT_SERIESID, SM_ILLEGAL_ACCESSPOLICY, SM_MIT_ERROR,
                 ObjectUpdated>(audit, "UserGroupManagerImpl::addAllGroupAccess",
                                [&] { modifyAllGroupAccess(token, groupID, records, sets, policies, true, audit); });
}

void UserGroupManagerImpl::delAllGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                             const AccessRecordSeq& records, const DevOprAccStruct& sets,
                                             const AccessPolicySeq& policies) const
{
    SMAuditObject audit(token, L"cancelAccess", Nerbaudit::Major);
    audit.addInfo().setSingleFlag(false);
    auditedGrant<SM_MIT_ERROR, SM_ILLEGAL_ACCESSPOLICY, ObjectUpdated>(
        audit, "UserGroupManagerImpl::delAllGroupAccess",
        [&] { modifyAllGroupAccess(token, groupID, records, sets, policies, false, audit); });
}

void UserGroupManagerImpl::modifyAllGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                                const AccessRecordSeq& records, const DevOprAccStruct& sets,
                                                const AccessPolicySeq& policies, bool add, SMAuditObject& audit)
{
    SMAuditDes& texts = audit.addInfo();
    try {
        modifyGroupAccess(token, groupID, records, sets, add, audit);
    } catch (...) {
        recount(texts, add, texts.getTotalNum() + policies.length());
        throw;
    }
    const AuditResult result = audit.getResult();
    const bool goesOn = result == AuditResult::Success || (add && result == AuditResult::PartialSuccess);
    if (!goesOn || policies.length() == 0) {
        return;
    }

    const SMAuditDes grants = texts;
    try {
        (add ? do_registerPolicy : do_deregisterPolicy)(token, groupWithID(groupID), policies, audit);
    } catch (...) {
        // The grants stay, so the record goes on describing them.
        texts = grants;
        recount(texts, add, grants.getTotalNum() + policies.length());
        const bool grantedAny = records.length() != 0 || grants.getSucNum() != 0;
        audit.setResult(grantedAny ? AuditResult::PartialSuccess : AuditResult::Failure);
        throw;
    }
    includeGrants(texts, grants, add);
    audit.setResult(result);
}

void UserGroupManagerImpl::getDevOprAccByGroup(const SecurityToken& token, std::int32_t groupID,
                                               DevOprAccStruct_out sets) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_DB_ERROR, SM_UNKNOWN_GROUP>(
        "UserGroupManagerImpl::getDevOprAccByGroup", [&] {
            DevOprAccStruct& answer = allocate(sets);
            answer = do_getDevOprAccByGroup(token, groupID);
        });
}

DevOprAccStruct UserGroupManagerImpl::do_getDevOprAccByGroup(const SecurityToken& token, std::int32_t groupID)
{
    checkSMToken(token);
    DevOprAccStruct sets;
    DevOprSetManagerSingleton::instance()->getDevOprAccByGroup(settleGroup(groupWithID(groupID)).id, sets);
    return sets;
}

} // namespace Nerbsm
