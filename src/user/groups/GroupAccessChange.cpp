// The one path by which a group gains or loses access records and set grants.

#include <algorithm>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/SMAuditDetailPkg.h"
#include "framework/audit/SMAuditObject.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/Names.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "user/groups/GroupSteps.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Groups;

using Rows = AccessCenter::Rows;

DevOprSetManager& setCache()
{
    return *DevOprSetManagerSingleton::instance();
}

struct SetIDs {
    std::set<std::int32_t> deviceSets;
    std::set<std::int32_t> operationSets;

    bool empty() const { return deviceSets.empty() && operationSets.empty(); }
};

SetIDs getOprSetAndDevSetFromDevOprAcc(const DevOprAccStruct& sets)
{
    SetIDs ids{{begin(sets.VisibleDevSet), end(sets.VisibleDevSet)}, {begin(sets.AppOprSet), end(sets.AppOprSet)}};
    for (const MOOprDevRelation& pairs : sets.DevMOOprRelation) {
        ids.deviceSets.insert(pairs.deviceSetID);
        ids.operationSets.insert(begin(pairs.operationSetIDs), end(pairs.operationSetIDs));
    }
    return ids;
}

SetIDs setsOf(const DevOprAccRelation& grants)
{
    SetIDs ids{grants.VisibleDevSet, grants.AppOprSet};
    for (const auto& [deviceSet, operationSets] : grants.DevMOOprRelation) {
        ids.deviceSets.insert(deviceSet);
        ids.operationSets.insert(operationSets.begin(), operationSets.end());
    }
    return ids;
}

std::size_t countItems(const AccessRecordSeq& records, const DevOprAccStruct& sets)
{
    std::size_t items = sets.VisibleDevSet.length() + sets.AppOprSet.length();
    for (const MOOprDevRelation& pairs : sets.DevMOOprRelation) {
        items += pairs.operationSetIDs.length();
    }
    for (const AccessRecord& record : records) {
        items += record.accessIDs.length();
    }
    return items;
}

/// The accesses whose object is unknown, or that are not of its class.
std::size_t countFailedItems(const AccessRecordSeq& records)
{
    std::size_t failed = 0;
    for (const AccessRecord& record : records) {
        const objValue* type = SecurityObjectCacheSingleton::instance()->findClassOf(record.objectID.in());
        const std::vector<AccessType> known =
            type ? StaticTypeCacheSingleton::instance()->getAllAccessTypeByClass(type->classType, type->className)
                 : std::vector<AccessType>();
        for (const std::int32_t accessID : record.accessIDs) {
            failed += std::ranges::find(known, accessID, &AccessType::getAccessID) == known.end();
        }
    }
    return failed;
}

/// Several records on one object share its row, so the rows themselves cannot be counted.
std::size_t countAppliedRecords(const AccessRecordSeq& records, const std::set<std::string>& writtenObjects)
{
    const auto isKnown = [](std::int32_t id) {
        return StaticTypeCacheSingleton::instance()->getAccessType(id) != nullptr;
    };
    return std::count_if(begin(records), end(records), [&](const AccessRecord& record) {
        const objValue* type = SecurityObjectCacheSingleton::instance()->findClassOf(record.objectID.in());
        return type && writtenObjects.contains(getIOID(type->classType, type->className, record.objectID.in())) &&
               std::all_of(begin(record.accessIDs), end(record.accessIDs), isKnown);
    });
}

/// The names of the sets, for the detailed audit. Unknown sets are left out.
RecordAuthDetail nameSets(const DevOprAccStruct& sets)
{
    RecordAuthDetail detail;
    S_DeviceSet devices;
    std::wstring operations;
    for (const std::int32_t id : sets.VisibleDevSet) {
        if (setCache().isInDomainDevSet(id) || setCache().getObjectSetByID(id, devices) != STATUS_OK) {
            continue;
        }
        if (devices.Type == DeviceSetType::kMirror) {
            detail.addSubnetDeviceSet(devices.Name);
        } else {
            detail.addDeviceSet(devices.Name);
        }
    }
    for (const std::int32_t id : sets.AppOprSet) {
        if (setCache().getOprSetNameById(id, operations) == STATUS_OK) {
            detail.addOperationSet(operations);
        }
    }
    for (const MOOprDevRelation& pairs : sets.DevMOOprRelation) {
        for (const std::int32_t id : pairs.operationSetIDs) {
            if (setCache().getObjectSetByID(pairs.deviceSetID, devices) != STATUS_OK ||
                setCache().getOprSetNameById(id, operations) != STATUS_OK) {
                continue;
            }
            if (devices.Type == DeviceSetType::kMirror) {
                detail.addSubnetDeviceSetOperation(devices.Name, operations);
            } else {
                detail.addDeviceSetOperation(devices.Name, operations);
            }
        }
    }
    return detail;
}

[[noreturn]] void refuse(const char* why)
{
    SM_TRACE(Failure, "UserGroupManagerImpl::modifyGroupAccess>>%s", why);
    throw SM_EXCEED_RIGHT();
}

/// Runs mapper work in a transaction of its own. Throws SM_DB_ERROR.
void commit(const auto& work)
{
    auto_transaction transaction;
    if (!transaction.started()) {
        SM_TRACE(Failure, "UserGroupManagerImpl::updateGroupAccess>>Fail to start SM DB Transaction");
        throw SM_DB_ERROR("Fail to start SM DB Transaction");
    }
    SMManagerBase::handleSMDBResult(work());
    SMManagerBase::handleSMDBResult(transaction.commit());
}

void handleSetStatus(int status, std::int32_t offendingID)
{
    if (status == STATUS_OK) {
        SM_TRACE(Progress, "UserGroupManagerImpl::updateGroupAccess>>the set grants are stored");
        return;
    }
    SM_TRACE(Failure, "UserGroupManagerImpl::updateGroupAccess>>the set grants fail with %d", status);
    switch (status) {
    case STATUS_UNKNOWN_DEVICE_SET: throw SM_UNKNOWN_DEVSET(offendingID);
    case STATUS_UNKNOWN_OPERATION_SET: throw SM_UNKNOWN_OPRSET(offendingID);
    case STATUS_ERR: throw SM_DB_ERROR("");
    case STATUS_DIFFERENT_SERIES: throw SM_DIFFERENT_SERIESID();
    default: SM_TRACE(Failure, "UserGroupManagerImpl::updateGroupAccess>>system err");
    }
}

/// One request to add or remove rights of one group.
class GroupAccessChange {
public:
    GroupAccessChange(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                      const DevOprAccStruct& sets, bool add)
        : m_token(token),
          m_groupID(groupID),
          m_records(records),
          m_sets(sets),
          m_setIDs(getOprSetAndDevSetFromDevOprAcc(sets)),
          m_add(add)
    {
    }

    /// The caller holds `ConfigMutex`. A private group is tested as its owner.
    void check(SMAuditDes& texts) const
    {
        SMManagerBase::checkSMToken(m_token);
        const std::wstring group = groupName();
        const std::vector<std::wstring> owners = relations().getRelations(SMRelationType::PrivateGroupToUser, group);
        if (owners.size() > 1) {
            SM_TRACE(Failure, "UserGroupManagerImpl::modifyGroupAccess>>%ls has more than one owner", group);
            throw SM_DB_ERROR("");
        }
        texts.setMainDes(describeRightsChange(group, m_add, texts.getTotalNum()));
        if (owners.empty()) {
            modifyGroupAccessCheckForUserGroup(group);
        } else {
            modifyGroupAccessCheckForUser(owners.front());
        }
    }

    /// Throws SM_UNKNOWN_GROUP.
    std::wstring groupName() const { return SMManagerBase::getSMObjectName(SMClass::kUserGroup, m_groupID); }

    /// The caller holds `AccessMutex` for writing and `ConfigMutex`, and has found the group under them. The records,
    /// the set grants and what follows them are stored all or nothing.
    AuditResult updateGroupAccess(const std::wstring& group) const
    {
        bool objectsChanged = false;
        bool visibleSetsChanged = false;
        std::size_t applied = 0;
        commit([&] {
            applied = storeRecords(objectsChanged);
            const SetIDs changedSets = storeSetGrants(visibleSetsChanged);
            if (isSSAGroup(m_groupID)) {
                followWithManagedRight(changedSets);
            }
            return SMDBResult::success();
        });
        sendModifyGroupAccessEvent(group, objectsChanged || visibleSetsChanged);

        if (applied == m_records.length()) {
            return AuditResult::Success;
        }
        return applied == 0 && m_setIDs.empty() ? AuditResult::Failure : AuditResult::PartialSuccess;
    }

private:
    void modifyGroupAccessCheckForUserGroup(const std::wstring& group) const
    {
        SMManagerBase::checkSMAccess(m_token, L"grantAccess");
        SMManagerBase::checkSMManageAccess(m_token, MO_USER_GROUP, m_groupID);
        checkManagesWhatIsGranted();
        if (isAdministrative(group)) {
            refuse("the rights of the super group and of the SM administrators are fixed");
        }
        DeviceSet everything{};
        if (isSSAGroup(m_groupID) && setCache().getDefaultDeviceSet(everything) == STATUS_OK &&
            m_setIDs.deviceSets.contains(everything.ID)) {
            refuse("an SSA group cannot hold the default device set");
        }
    }

    void modifyGroupAccessCheckForUser(const std::wstring& owner) const
    {
        SMManagerBase::checkSMAccess(m_token, L"registerUsers");
        checkManagesWhatIsGranted();
        if (owner == SMGlobalInfo::getSuperUser()) {
            refuse("the rights of the super user are fixed");
        }
        if (const auto account = relations().getUserCacheInfo(owner); account && account->userType == REMOTE_USER) {
            refuse("a remote user has no rights of his own");
        }
        SMManagerBase::checkSMManageAccess(m_token, MO_USER, relations().getIDByName(SMClass::kUser, owner));
    }

    void checkManagesWhatIsGranted() const
    {
        SMManagerBase::checkSMManageAccess(m_token, m_records);
        SMManagerBase::checkSMManageAccess(m_token, MO_DEVICE_SET, m_setIDs.deviceSets);
        SMManagerBase::checkSMManageAccess(m_token, MO_OPERATION_SET, m_setIDs.operationSets);
    }

    /// The number of records that had an effect.
    std::size_t storeRecords(bool& objectsChanged) const
    {
        Rows updated;
        Rows others;
        commit([&] {
            const AccessCenter& engine = *AccessCenterSingleton::instance();
            return m_add
                       ? engine.insertGroupAccess(kTransaction, m_groupID, m_records, objectsChanged, updated, others)
                       : engine.deleteGroupAccess(kTransaction, m_groupID, m_records, objectsChanged, updated, others);
        });
        std::set<std::string> written;
        for (const Rows* rows : {&updated, &others}) {
            std::ranges::transform(*rows, std::inserter(written, written.end()), &DBContentOfAccess::SOID);
        }
        return countAppliedRecords(m_records, written);
    }

    /// The sets of the grants that were really new, or all that a removal names.
    SetIDs storeSetGrants(bool& visibleSetsChanged) const
    {
        std::int32_t offendingID = 0;
        DevOprAccRelation added;
        const int status =
            m_add ? setCache().insertGroupOprDevAccess(m_groupID, m_sets, offendingID, visibleSetsChanged, added)
                  : setCache().deleteGroupOprDevAccess(m_groupID, m_sets, visibleSetsChanged);
        handleSetStatus(status, offendingID);
        return m_add ? setsOf(added) : m_setIDs;
    }

    /// An SSA group manages the sets that it is granted.
    void followWithManagedRight(const SetIDs& sets) const
    {
        Rows rows;
        SMManagerBase::getEffectMOAcc(sets.deviceSets, MO_DEVICE_SET, {m_groupID}, rows);
        SMManagerBase::getEffectMOAcc(sets.operationSets, MO_OPERATION_SET, {m_groupID}, rows);
        if (m_add) {
            // Storing the records has loaded the group's grants.
            std::erase_if(rows, [](const DBContentOfAccess& row) {
                return !AccessCacheSingleton::instance()->findAccess(row.SOID, row.GroupID).ACC.empty();
            });
        }
        if (!rows.empty()) {
            commit([&] {
                const AccessCenter& engine = *AccessCenterSingleton::instance();
                return m_add ? engine.updateGroupAccess({}, rows, kTransaction)
                             : engine.updateGroupAccess(rows, {}, kTransaction);
            });
        }
    }

    void sendModifyGroupAccessEvent(const std::wstring& group, bool managedObjectsChanged) const
    {
        const std::int32_t sessionID = sessionIDOf(m_token);
        ManagedSOUpdate update{};
        update.users = membersOf({m_groupID});
        events().sendProductEventBase(
            SMEvent::kUserRightsChanged, L"modifyGroupAccess", std::to_wstring(m_groupID) + L',', nextEventNumber(),
            toAny(toSequence<UserGroupNameSeq>({groupWithID(m_groupID)})), toAny(update.users), sessionID);
        if (managedObjectsChanged) {
            advanceTimeStamps(update.users);
            append(update.groups, EUserGroup::getUserGroupStruct(group, m_groupID, L""));
            events().sendProductEvent(SMEvent::kManagedObjectsChanged, L"modifyGroupAccess", group,
                                      L"ManagedAccessRight Update", update, sessionID);
        }
    }

    const SecurityToken& m_token;
    const std::int32_t m_groupID;
    const AccessRecordSeq& m_records;
    const DevOprAccStruct& m_sets;
    const SetIDs m_setIDs;
    const bool m_add;
};

/// The worker thread counts and describes the records.
void leaveDetailsToWorker(SMAuditObject& audit, const std::wstring& group, const AccessRecordSeq& records,
                          RecordAuthDetail sets)
{
    audit.addInfo().setTotalNum(sets.count());
    audit.addInfo().setSucNum(sets.count());
    audit.addInfo().setMainDes(std::wstring(kAuditDetailMarker));
    audit.setRecordDetail(true);
    audit.setRecordDetailInfo(std::make_unique<SMAuditDetailPkg>(std::move(sets), group, records));
}

} // namespace

void UserGroupManagerImpl::modifyGroupAccess(const SecurityToken& token, std::int32_t groupID,
                                             const AccessRecordSeq& records, const DevOprAccStruct& sets, bool add,
                                             SMAuditObject& audit)
{
    if (!SMGlobalInfo::isSupportUserManager()) {
        SM_TRACE(Failure, "UserGroupManagerImpl::modifyGroupAccess>>a remote authority administers the groups");
        throw CORBA::UNKNOWN();
    }
    // An earlier change under the same record must not pass for the success of this one.
    audit.setResult(AuditResult::Failure);
    const std::size_t items = countItems(records, sets);
    audit.addInfo().setTotalNum(items);
    audit.addInfo().setMainDes(textOf(LogResult::ChangeRights));

    const GroupAccessChange change(token, groupID, records, sets, add);
    {
        const ReadGuard guard(ConfigMutex);
        change.check(audit.addInfo());
    }

    const ProcessLocks<WriteGuard, ReadGuard> locks;
    // The group may have been deleted since the check.
    const std::wstring group = change.groupName();
    audit.setResult(change.updateGroupAccess(group));

    if (SMGlobalInfo::getRecordAuthDetail()) {
        leaveDetailsToWorker(audit, group, records, nameSets(sets));
    } else {
        audit.addInfo().setSucNum(audit.getResult() == AuditResult::Success ? items
                                                                            : items - countFailedItems(records));
    }
}

} // namespace Nerbsm
