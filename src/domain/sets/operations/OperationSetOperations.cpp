// Creating and changing operation sets.

#include "db/core/SMDBTransactionManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/SetEvents.h"
#include "domain/sets/SetStatus.h"
#include "domain/sets/operations/SetSteps.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/DomainSO.h"
#include "runtime/records/Session.h"

namespace Nerbsm {

namespace {

std::wstring cutDescription(std::wstring_view description)
{
    constexpr std::size_t kLongestNewDescription = 100;
    return std::wstring(description.substr(0, kLongestNewDescription));
}

/// The cache's record of a set that is yet to be created.
SMOperationSetBasicInfo draftOf(const auto& record, std::wstring name)
{
    return {.type = static_cast<std::int16_t>(SecurityObjType::getIClassType(record.Type)),
            .Name = std::move(name),
            .Desc = cutDescription(record.Desc.in()),
            .SeriesID = record.SeriesID};
}

/// Gives the draft its id.
int store(SMOperationSetBasicInfo& draft)
{
    return setCache().createOprSet(draft.ID, SMGlobalInfo::getSOClassType(draft.type), draft.Name, draft.Desc,
                                   draft.SeriesID);
}

std::vector<std::int32_t> sorted(const longSeq& accessIDs)
{
    std::vector<std::int32_t> ids = toVector(accessIDs);
    std::ranges::sort(ids);
    return ids;
}

/// The set and its accesses, all or nothing.
int createWithAccesses(OperationSetAllInfo& record)
{
    record.ID = 0;
    auto_transaction transaction;
    if (!transaction.started()) {
        return STATUS_ERR;
    }
    SMOperationSetBasicInfo set = draftOf(record, record.Name.in());
    if (const int status = store(set); status != STATUS_OK) {
        return status;
    }
    std::vector<std::int32_t> accessIDs = sorted(record.AccessIDs);
    std::vector<std::int32_t> added;
    DevOprSetManager::IDList groups;
    if (const int status = setCache().addAccessOfOperationSet(set, accessIDs, added, groups); status != STATUS_OK) {
        return status;
    }
    if (!transaction.commit().succeeded()) {
        return STATUS_ERR;
    }
    record.ID = set.ID;
    return STATUS_OK;
}

void checkIsSuperUser(const SecurityToken& token)
{
    const TokenFields caller(token);
    if (!caller.isOfUser(SMGlobalInfo::getSuperUser())) {
        SM_TRACE(Warning,
                 "DomainManagerImpl::do_bulkCreateOperationSet>>user %ls have no right to create bulk operationSet.",
                 caller.userName);
        throw SM_EXCEED_RIGHT();
    }
}

} // namespace

std::int32_t DomainManagerImpl::createOperationSet(const SecurityToken& token, const OperationSet& set) const
{
    SMAuditObject audit(token, L"createOperationSet", Nerbaudit::Minor);
    return audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, OprSetNameUsed, SM_INVALID_NAME, SM_DB_ERROR,
                   UnknownSeries>(audit, "DomainManagerImpl::createOperationSet", [&] {
        SMOperationSetBasicInfo created = draftOf(set, trimWString(set.Name.in()));
        auditNewSet(audit, kOperationSets, {created.Name, created.Desc});
        checkSMToken(token);
        checkSMAccess(token, L"createOperationSet");
        const std::int32_t sessionID = requireSessionID(token);
        const std::wstring creator = getSessionByToken(token).getUserName();

        const ChangeLocks locks;
        auto_transaction transaction;
        handleSMDBResult(transaction.begun());
        const int status = store(created);
        if (status == STATUS_WRONG_SET_TYPE || status == STATUS_DIFFERENT_SERIES) {
            throw CORBA::UNKNOWN();
        }
        throwUnlessDone(status);
        const std::vector<std::int32_t> ssaGroupIDs = grantToCreatorsGroups(creator, kOperationSets, created.ID);
        handleSMDBResult(transaction.commit());
        audit.setResult(AuditResult::Success);
        SMEventManagerSingleton::instance()->sendEventBase(SMEvent::kOperationSetCreated, L"", L"", L"",
                                                           ssaInfoOf(ssaGroupIDs), toAny(recordOf(created)), sessionID);
        return created.ID;
    });
}

void DomainManagerImpl::bulkCreateOperationSet(const SecurityToken& token, OperationSetAllInfoSeq& sets,
                                               longSeq_out results) const
{
    SMAuditObject audit(token, L"createOperationSet", Nerbaudit::Minor);
    audit.setList(sets.length());
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT>(audit, "DomainManagerImpl::bulkCreateOperationSet", [&] {
        const ChangeLocks locks;
        checkSMToken(token);
        checkSMAccess(token, L"createOperationSet");
        checkIsSuperUser(token);
        const std::int32_t sessionID = requireSessionID(token);

        longSeq& answers = allocate(results);
        OperationSetSeq created;
        for (OperationSetAllInfo& set : sets) {
            const int status = createWithAccesses(set);
            append(answers, itemResultOf(status));
            if (status == STATUS_OK) {
                append(created, OperationSet{set.ID, set.SeriesID, set.Type, set.Name, set.Desc});
            }
        }
        if (created.length() != 0) {
            SMEventManagerSingleton::instance()->sendEvent(SMEvent::kOperationSetsCreated, L"", L"", L"", created,
                                                           sessionID);
            audit.setListResult(created.length());
        }
    });
}

void DomainManagerImpl::modifyOperationSetInfo(const SecurityToken& token, std::int32_t setID, const wchar_t* name,
                                               const wchar_t* description) const
{
    SMAuditObject audit(token, L"modifyOperationSetDetails", Nerbaudit::Minor);
    if (!name || !description) {
        SM_TRACE(Failure, "DomainManagerImpl::modifyOperationSetInfo>>NULL Pointer!");
        throw CORBA::UNKNOWN();
    }
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_OPRSET, SM_INVALID_NAME, OprSetNameUsed,
            DefaultOprSetRefused, SM_DB_ERROR>(audit, "DomainManagerImpl::modifyOperationSetInfo", [&] {
        checkRightOnSets(token, L"modifyOperationSetName", MO_OPERATION_SET, {setID});
        const std::int32_t sessionID = requireSessionID(token);
        auditUnknownSet(audit, kOperationSets);

        const ChangeLocks locks;
        SMOperationSetBasicInfo set = requireOperationSet(setID, audit);
        changeTexts(audit, kOperationSets, set, {name, description},
                    {&DevOprSetManager::modifyOprSetName, &DevOprSetManager::modifyOprSetDsc});
        audit.setResult(AuditResult::Success);
        SMEventManagerSingleton::instance()->sendEvent(SMEvent::kOperationSetModified, L"", L"", L"", recordOf(set),
                                                       sessionID);
    });
}

void DomainManagerImpl::addAccessOfOperationSet(const SecurityToken& token, std::int32_t setID,
                                                const longSeq& accessIDs) const
{
    SMAuditObject audit(token, L"addOperation", Nerbaudit::Minor);
    audit.setList(accessIDs.length());
    auditUnknownSet(audit, kOperationSets);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_OPRSET, UnknownAccess, DefaultOprSetRefused,
            WrongAccessKind, SM_DB_ERROR, SM_DIFFERENT_SERIESID>(
        audit, "DomainManagerImpl::addAccessOfOperationSet", [&] {
            const ChangeLocks locks;
            const SMOperationSetBasicInfo set = requireOperationSet(setID, audit);
            checkRightOnSets(token, L"addOperation", MO_OPERATION_SET, {setID});
            const std::int32_t sessionID = requireSessionID(token);

            std::vector<std::int32_t> wanted = sorted(accessIDs);
            std::vector<std::int32_t> added;
            DevOprSetManager::IDList groups;
            const int status = setCache().addAccessOfOperationSet(set, wanted, added, groups);
            throwUnlessDone(status, status == STATUS_WRONG_ACCESS_KIND ? added.front() : setID);
            audit.setResult(AuditResult::Success);
            if (!added.empty()) {
                sendAccUpdateAndMOUptateEvent(groups, sessionID, L"addAccessOfOperationSet", false);
            }
        });
}

void DomainManagerImpl::delAccessOfOperationSet(const SecurityToken& token, std::int32_t setID,
                                                const longSeq& accessIDs) const
{
    SMAuditObject audit(token, L"delOperation", Nerbaudit::Major);
    audit.setList(accessIDs.length());
    auditUnknownSet(audit, kOperationSets);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_OPRSET, UnknownAccess, DefaultOprSetRefused,
            SM_DB_ERROR>(audit, "DomainManagerImpl::delAccessOfOperationSet", [&] {
        const ChangeLocks locks;
        const SMOperationSetBasicInfo set = requireOperationSet(setID, audit);
        checkRightOnSets(token, L"delOperation", MO_OPERATION_SET, {setID});
        const std::int32_t sessionID = requireSessionID(token);

        std::vector<std::int32_t> unwanted = sorted(accessIDs);
        bool removedAny = false;
        DevOprSetManager::IDList groups;
        throwUnlessDone(setCache().delAccessOfOperationSet(set, unwanted, removedAny, groups), setID);
        audit.setResult(AuditResult::Success);
        if (removedAny) {
            sendAccUpdateAndMOUptateEvent(groups, sessionID, L"delAccessOfOperationSet", false);
        }
    });
}

} // namespace Nerbsm
