// Deleting sets of both kinds, one by one and in bulk.

#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/SetEvents.h"
#include "domain/sets/SetItemResult.h"
#include "domain/sets/SetStatus.h"
#include "domain/sets/operations/SetSteps.h"
#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/events/SMEventManager.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"

namespace Nerbsm {

namespace {

using IDList = DevOprSetManager::IDList;

/// How one kind of set is deleted in bulk.
struct BulkDeletion {
    // Decides which objects the manage check looks at and which labels the audit text gets. A
    // reference is enough, because both kinds are constants that live as long as the program.
    const SetKind& kind;
    const wchar_t* right;
    // Goes out with the access update event, while `right` is what the caller must hold. The two
    // differ: "delDeviceSet" is checked, "deleteDeviceSet" is announced.
    const wchar_t* operation;
    SMEventType event;
    // Answer for an id that `exists` rejects, so one unknown set doesn't stop the others.
    std::int32_t unknownResult;
    bool (DevOprSetManager::*exists)(std::int32_t) const;
    // Takes the accepted ids, then fills the affected groups, the statuses and the deleted ids, in
    // that order.
    int (DevOprSetManager::*remove)(const IDList&, IDList&, std::list<int>&, IDList&);
};

// The entries of one constant must all belong to the same kind. A mixed one would check rights on
// one kind of set and delete from the other.
constexpr BulkDeletion kDeviceSetDeletion{
    kDeviceSets,
    L"delDeviceSet",
    L"deleteDeviceSet",
    SMEvent::kDeviceSetsDeleted,
    SetItemResult::kUnknownDeviceSet,
    &DevOprSetManager::isDevSetExist,
    &DevOprSetManager::deleteDeviceSetBulk,
};

constexpr BulkDeletion kOperationSetDeletion{
    kOperationSets,
    L"delOperationSet",
    L"deleteOperationSet",
    SMEvent::kOperationSetsDeleted,
    SetItemResult::kUnknownOperationSet,
    &DevOprSetManager::isOprSetExist,
    &DevOprSetManager::deleteOperationSetBulk,
};

struct BulkOutcome {
    std::map<std::int32_t, std::int32_t> results; ///< By set id.
    // Filled by `vet`, set by set. Being a `std::set`, it names a group once even when the group
    // holds grants on several of the sets.
    std::set<std::int32_t> managingGroups;
    // Filled by the cache's bulk deletion and passed on to the access update event.
    IDList affectedGroups;
};

/// Whether the caller may delete the set. If so, notes the groups that hold a grant on it.
std::int32_t vet(const SecurityToken& token, const BulkDeletion& deletion, std::int32_t setID, BulkOutcome& outcome)
{
    // Existence is tested before the manage right, so an unknown id is answered as unknown and not
    // as unmanaged.
    if (!(setCache().*deletion.exists)(setID)) {
        return deletion.unknownResult;
    }
    // The check reports a refusal by throwing. Turning that into a number keeps the refusal to
    // this one set.
    try {
        SMManagerBase::checkSMManageAccess(token, deletion.kind.objectKind, setID);
    } catch (const CORBA::Exception&) {
        return SetItemResult::kNotManaged;
    }
    std::vector<std::int32_t> groups;
    // Asked while the set still exists. The groups are needed for the event that is sent after the
    // deletion.
    if (!AccessCenterSingleton::instance()
             ->findUserGroupBySO(std::to_string(setID), groups, kNoTransaction)
             .succeeded()) {
        return SetItemResult::kDatabaseError;
    }
    outcome.managingGroups.insert(groups.begin(), groups.end());
    return SetItemResult::kDone;
}

/// Deletes, in one transaction, those of the sets that may be deleted. A repeated id counts once.
BulkOutcome deleteSets(const SecurityToken& token, const BulkDeletion& deletion,
                       const std::vector<std::int32_t>& setIDs)
{
    BulkOutcome outcome;
    IDList accepted;
    for (const std::int32_t setID : setIDs) {
        // The first verdict on an id stands. Without this test a repeated id would be vetted again
        // and handed to the cache twice.
        if (outcome.results.contains(setID)) {
            continue;
        }
        const std::int32_t result = vet(token, deletion, setID, outcome);
        // For an accepted set `kDone` is provisional, because the loop over the statuses
        // overwrites it with what the cache reports.
        outcome.results[setID] = result;
        if (result == SetItemResult::kDone) {
            accepted.push_back(setID);
        }
    }
    std::list<int> statuses;
    IDList deleted;
    const int overall = (setCache().*deletion.remove)(accepted, outcome.affectedGroups, statuses, deleted);
    // Statuses are matched to accepted sets by position, so both lists must keep the same order.
    // With accepted {4, 9}, statuses {OK, default set} and an overall OK, 4 becomes `kDone` and 9
    // `kDefaultDeviceSet`. If the overall status is STATUS_ERR instead, 4 becomes
    // `kDatabaseError`, since a set that went well by itself still depends on the shared
    // transaction.
    for (auto setID = accepted.begin(); const int status : statuses) {
        outcome.results[*setID++] = itemResultOf(status == STATUS_OK ? overall : status);
    }
    return outcome;
}

// Common body of both bulk operations. Failures of the token, the right or the session throw and
// end the request, while failures of single sets end up as numbers in `results`.
template <class Sets>
void deleteInBulk(const SecurityToken& token, const BulkDeletion& deletion, const Sets& sets, longSeq_out results,
                  SMAuditObject& audit)
{
    // Noted before the checks, so the record of a refused request also tells how many sets were
    // named.
    audit.setList(sets.length());
    // Held until the function returns, so vetting, deleting and announcing happen under the same
    // locks.
    const ChangeLocks locks;
    SMManagerBase::checkSMToken(token);
    SMManagerBase::checkSMAccess(token, deletion.right);
    const std::int32_t sessionID = SMManagerBase::requireSessionID(token);
    // Allocated before the early return, because a CORBA out sequence must exist even when it has
    // no elements.
    longSeq& answers = allocate(results);
    if (sets.length() == 0) {
        audit.setResult(AuditResult::Success);
        return;
    }
    // Names every requested set, including those that are refused later.
    auditSet(audit, deletion.kind, listed(toVector(sets, [](const auto& set) { return std::wstring(set.Name.in()); })));

    const BulkOutcome outcome = deleteSets(token, deletion, toVector(sets, [](const auto& set) { return set.ID; }));
    Sets deleted;
    std::set<std::int32_t> announced;
    for (const auto& set : sets) {
        // There is one answer for each requested entry, in the order of the request, repeats
        // included. For ids 5, 5, 8 with 8 unknown the answers are done, done, unknown, while
        // `deleted` holds 5 once.
        append(answers, outcome.results.at(set.ID));
        if (outcome.results.at(set.ID) == SetItemResult::kDone && announced.insert(set.ID).second) {
            append(deleted, set);
        }
    }

    // True for device sets and false for operation sets, as in the single deletions.
    const bool changesVisibility = deletion.kind.objectKind == MO_DEVICE_SET;
    sendAccUpdateAndMOUptateEvent(outcome.affectedGroups, sessionID, deletion.operation, changesVisibility);
    // Counts answers and not distinct sets, which fits the list length noted at the start: 2 of 3
    // in the example of 5, 5, 8.
    audit.setListResult(std::count(begin(answers), end(answers), SetItemResult::kDone));
    SMEventManagerSingleton::instance()->sendEventBase(
        deletion.event, L"", L"", L"", ssaInfoOf(toVector(outcome.managingGroups)), toAny(deleted), sessionID);
}

// Looks the set up by id first. A record that isn't of the ordinary type gets a second chance
// through its original id, so the set returned may have another id than the record.
S_DeviceSet findNamedSet(const DeviceSet& record)
{
    S_DeviceSet set;
    if (setCache().getDevSetByID(record.ID, set) == STATUS_OK) {
        return set;
    }
    if (record.Type == DeviceSetType::kOrdinary) {
        throw SM_UNKNOWN_DEVSET(record.ID);
    }
    throwUnlessDone(setCache().getEAMDevSetByOriginalID(record.OriginalID.in(), set));
    return set;
}

} // namespace

// Works on the stored set once it is found, because the caller's record may carry an outdated name
// or, for a set found by original id, a different id.
void DomainManagerImpl::deleteDeviceSet(const SecurityToken& token, const DeviceSet& set) const
{
    SMAuditObject audit(token, L"delDeviceSet", Nerbaudit::Major);
    // Noted before the lookup, so the record has a name even when the set isn't found.
    auditSet(audit, kDeviceSets, set.Name.in());
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_DEVSET, DefaultDevSetRefused, SM_DB_ERROR>(
        audit, "DomainManagerImpl::deleteDeviceSet", [&] {
            const ChangeLocks locks;
            const S_DeviceSet stored = findNamedSet(set);
            auditSet(audit, kDeviceSets, stored.Name);
            // The right is checked on the stored id, which is the one that gets deleted.
            checkRightOnSets(token, L"delDeviceSet", MO_DEVICE_SET, {stored.ID});
            do_deleteDeviceSet(stored, getSessionIDByToken(token));
            audit.setResult(AuditResult::Success);
        });
}

// Checks no right and takes no lock; `deleteDeviceSet` does both first. A failed deletion throws
// before either event is sent.
void DomainManagerImpl::do_deleteDeviceSet(const S_DeviceSet& set, std::int32_t sessionID)
{
    IDList groups;
    throwUnlessDone(setCache().deleteDeviceSet(set, groups), set.ID);
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kDeviceSetDeleted, L"", L"", L"", recordOf(set), sessionID);
    sendAccUpdateAndMOUptateEvent(groups, sessionID,
                                  DevOprSetManager::isEamDevSet(set) ? L"deleteSN" : L"deleteDeviceSet", true);
}

void DomainManagerImpl::deleteDeviceSetBulk(const SecurityToken& token, const DeviceSetSeq& sets,
                                            longSeq_out results) const
{
    SMAuditObject audit(token, L"delDeviceSet", Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT>(audit, "DomainManagerImpl::deleteDeviceSetBulk",
                                               [&] { deleteInBulk(token, kDeviceSetDeletion, sets, results, audit); });
}

void DomainManagerImpl::deleteOperationSet(const SecurityToken& token, const OperationSet& set) const
{
    SMAuditObject audit(token, L"delOperationSet", Nerbaudit::Major);
    auditSet(audit, kOperationSets, set.Name.in());
    audited<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_UNKNOWN_OPRSET, DefaultOprSetRefused, SM_DB_ERROR>(
        audit, "DomainManagerImpl::deleteOperationSet", [&] {
            const ChangeLocks locks;
            // Fetched before the deletion, since the event afterwards still needs the set's
            // record.
            const SMOperationSetBasicInfo stored = requireOperationSet(set.ID, audit);
            checkRightOnSets(token, L"delOperationSet", MO_OPERATION_SET, {set.ID});
            const std::int32_t sessionID = requireSessionID(token);

            IDList groups;
            throwUnlessDone(setCache().deleteOperationSet(set.ID, groups), set.ID);
            // Set as soon as the cache has deleted the set, ahead of the events.
            audit.setResult(AuditResult::Success);
            SMEventManagerSingleton::instance()->sendEvent(SMEvent::kOperationSetDeleted, L"", L"", L"",
                                                           recordOf(stored), sessionID);
            sendAccUpdateAndMOUptateEvent(groups, sessionID, L"deleteOperationSet", false);
        });
}

void DomainManagerImpl::deleteOperationSetBulk(const SecurityToken& token, const OperationSetSeq& sets,
                                               longSeq_out results) const
{
    SMAuditObject audit(token, L"delOperationSet", Nerbaudit::Major);
    audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT>(audit, "DomainManagerImpl::deleteOperationSetBulk", [&] {
        deleteInBulk(token, kOperationSetDeletion, sets, results, audit);
    });
}

} // namespace Nerbsm
