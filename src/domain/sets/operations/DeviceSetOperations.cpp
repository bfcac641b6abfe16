// Reading, creating and changing device sets.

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
#include "runtime/records/EAMRecords.h"
#include "runtime/records/Session.h"

namespace Nerbsm {

namespace {

enum QueryType { kBySeries = 0, kByOriginalID = 1 };

/// A set's type decides what it covers, and its creator's groups are about to see it.
void checkMayCreateType(const SecurityToken& token, const DeviceSet& record)
{
    S_DeviceSet set;
    convertS_DeviceSet(record, set);
    if (set.Type == DeviceSetType::kDefault || set.Type == DeviceSetType::kAllInDomain) {
        throw SM_EXCEED_RIGHT();
    }
    if (DevOprSetManager::isEamDevSet(set) && !SMManagerBase::checkSMSuperAccess(token)) {
        try {
            SMManagerBase::checkSMManageAccess(token, set.OriginalID);
        } catch (const SM_UNKNOWN_SECURITY_OBJECT&) {
            throw SM_EXCEED_RIGHT();
        }
    }
}

void showTo(std::int32_t groupID, std::int32_t setID)
{
    DevOprAccStruct grants{};
    append(grants.VisibleDevSet, setID);
    std::int32_t offendingID = 0;
    bool visibleSetsChanged = false;
    DevOprAccRelation added;
    const int status = setCache().insertGroupOprDevAccess(groupID, grants, offendingID, visibleSetsChanged, added);
    throwUnlessDone(status, offendingID);
}

void announceMembers(const S_DeviceSet& set, const DevOprSetManager::IDList& groups, std::int32_t sessionID,
                     const std::wstring& operation)
{
    sendAccUpdateAndMOUptateEvent(groups, sessionID, operation, true);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kDeviceSetMembersChanged, operation, L"", L"",
                                                   recordOf(set), sessionID);
}

std::vector<std::string> sorted(const stringSeq& oids)
{
    std::vector<std::string> texts = toVector(oids);
    std::ranges::sort(texts);
    return texts;
}

} // namespace

void DomainManagerImpl::getAllDeviceSetAllInfos(const SecurityToken& token, DeviceSetAllInfoSeq_out sets) const
{
    guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_DB_ERROR>(
        "DomainManagerImpl::getAllDeviceSetAllInfos", [&] {
            checkSMToken(token);
            const ReadGuard guard(ConfigMutex);
            setCache().getAllDevSetAllInfo(allocate(sets));
        });
}

void DomainManagerImpl::getDefaultDeviceSet(DeviceSet_out set) const
{
    guarded<SM_DB_ERROR>("DomainManagerImpl::getDefaultDeviceSet", [&] {
        const ReadGuard guard(ConfigMutex);
        if (setCache().getDefaultDeviceSet(allocate(set)) != STATUS_OK) {
            throw SM_DB_ERROR("");
        }
    });
}

void DomainManagerImpl::getDeviceSetByCondition(const SecurityToken& token, int queryType, const char* condition,
                                                DeviceSetAllInfoExSeq_out sets) const
{
    guarded<SM_INVALID_TOKEN, BAD_PARAM>("DomainManagerImpl::getDeviceSetByCondition", [&] {
        checkSMToken(token);
        const QueryLocks locks;
        DeviceSetAllInfoExSeq& found = allocate(sets);
        if (condition && queryType == kBySeries) {
            setCache().getDevSetBySeriesID(toInt(condition), found);
        } else if (condition && queryType == kByOriginalID) {
            setCache().getDevSetByOriginalID(condition, found);
        } else {
            throw BAD_PARAM();
        }
    });
}

std::int32_t DomainManagerImpl::createDeviceSet(const SecurityToken& token, const DeviceSet& set) const
{
    SMAuditObject audit(token, L"createDeviceSet", Nerbaudit::Minor);
    return audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_INVALID_NAME, DevSetNameUsed, SM_DB_ERROR,
                   UnknownSeries>(audit, "DomainManagerImpl::createDeviceSet", [&] {
        DeviceSet trimmed = set;
        trimmed.Name = trimWString(set.Name.in()).c_str();
        auditNewSet(audit, kDeviceSets, {trimmed.Name.in(), trimmed.Desc.in()});

        checkSMToken(token);
        checkSMAccess(token, L"createDeviceSet");
        const std::int32_t sessionID = requireSessionID(token);
        const std::wstring creator = getSessionByToken(token).getUserName();

        const ChangeLocks locks;
        checkMayCreateType(token, trimmed);
        const std::int32_t setID = do_createEamDeviceSet(creator, trimmed, sessionID);
        audit.setResult(AuditResult::Success);
        return setID;
    });
}

std::int32_t DomainManagerImpl::createEamDeviceSet(const wchar_t* creator, const DeviceSet& set) const
{
    return guarded<>("DomainManagerImpl::createEamDeviceSet", [&] {
        DeviceSet mirror = set;
        mirror.Type = DeviceSetType::kMirror;
        mirror.SeriesID = kTopologySeries;
        const ChangeLocks locks;
        return do_createEamDeviceSet(creator ? creator : L"", mirror, 0);
    });
}

std::int32_t DomainManagerImpl::do_createEamDeviceSet(const std::wstring& creator, const DeviceSet& set,
                                                      std::int32_t sessionID)
{
    S_DeviceSet stored;
    convertS_DeviceSet(set, stored);
    auto_transaction transaction;
    handleSMDBResult(transaction.begun());
    throwUnlessDone(setCache().createDevSet(stored));

    const std::vector<std::int32_t> ssaGroupIDs = grantToCreatorsGroups(creator, kDeviceSets, stored.ID);
    for (const std::int32_t groupID : ssaGroupIDs) {
        showTo(groupID, stored.ID);
    }
    handleSMDBResult(transaction.commit());

    DeviceSet created = set;
    created.ID = stored.ID;
    SMEventManagerSingleton::instance()->sendEventBase(SMEvent::kDeviceSetCreated, L"", L"", L"",
                                                       ssaInfoOf(ssaGroupIDs), toAny(created), sessionID);
    return stored.ID;
}

void DomainManagerImpl::modifyDeviceSetInfo(const SecurityToken& token, std::int32_t setID, const wchar_t* name,
                                            const wchar_t* description) const
{
    SMAuditObject audit(token, L"modifyDeviceSetDetails", Nerbaudit::Minor);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_DEVSET, SM_INVALID_NAME, DevSetNameUsed,
            DefaultDevSetRefused, SM_DB_ERROR>(audit, "DomainManagerImpl::modifyDeviceSetInfo", [&] {
        if (!name || !description) {
            throw CORBA::UNKNOWN();
        }
        checkRightOnSets(token, L"modifyDeviceSetName", MO_DEVICE_SET, {setID});
        const std::int32_t sessionID = requireSessionID(token);
        auditUnknownSet(audit, kDeviceSets);

        const ChangeLocks locks;
        S_DeviceSet set = requireDeviceSet(setID, audit);
        changeTexts(audit, kDeviceSets, set, {name, description},
                    {&DevOprSetManager::modifyDevSetName, &DevOprSetManager::modifyDevSetDsc});
        audit.setResult(AuditResult::Success);
        SMEventManagerSingleton::instance()->sendEvent(SMEvent::kDeviceSetModified, L"", L"", L"", recordOf(set),
                                                       sessionID);
    });
}

void DomainManagerImpl::addMembersOfDeviceSet(const SecurityToken& token, std::int32_t setID,
                                              const stringSeq& oids) const
{
    SMAuditObject audit(token, L"addDevice", Nerbaudit::Minor);
    audit.setList(oids.length());
    auditUnknownSet(audit, kDeviceSets);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_DEVSET, DefaultDevSetRefused,
            SM_UNKNOWN_SECURITY_OBJECT, SM_DB_ERROR, SM_DIFFERENT_SERIESID>(
        audit, "DomainManagerImpl::addMembersOfDeviceSet", [&] {
            const ChangeLocks locks;
            const S_DeviceSet set = requireDeviceSet(setID, audit);
            checkRightOnSets(token, L"addDevice", MO_DEVICE_SET, {setID});
            const std::int32_t sessionID = getSessionIDByToken(token);
            const std::vector<std::string> members = sorted(oids);
            checkSMManageAccess(token, members);

            std::vector<std::string> added;
            DevOprSetManager::IDList groups;
            throwUnlessDone(setCache().addMembersOfDeviceSet(set, members, added, groups), setID);
            audit.setResult(AuditResult::Success);
            if (!added.empty()) {
                announceMembers(set, groups, sessionID, L"addMembersOfDeviceSet");
            }
        });
}

void DomainManagerImpl::delMembersOfDeviceSet(const SecurityToken& token, std::int32_t setID,
                                              const stringSeq& oids) const
{
    SMAuditObject audit(token, L"delDevice", Nerbaudit::Major);
    audit.setList(oids.length());
    auditUnknownSet(audit, kDeviceSets);
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_DEVSET, DefaultDevSetRefused, SM_DB_ERROR>(
        audit, "DomainManagerImpl::delMembersOfDeviceSet", [&] {
            const ChangeLocks locks;
            const S_DeviceSet set = requireDeviceSet(setID, audit);
            checkRightOnSets(token, L"delDevice", MO_DEVICE_SET, {setID});
            const std::int32_t sessionID = requireSessionID(token);

            bool removedAny = false;
            DevOprSetManager::IDList groups;
            throwUnlessDone(setCache().delMembersOfDeviceSet(setID, sorted(oids), removedAny, groups), setID);
            if (removedAny) {
                announceMembers(set, groups, sessionID, L"delMembersOfDeviceSet");
            }
            audit.setResult(AuditResult::Success);
        });
}

} // namespace Nerbsm
