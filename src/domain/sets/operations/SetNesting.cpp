// Nesting sets of both kinds. These operations note no reason in their audit records.

#include "db/core/SMDBTransactionManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/DomainManagerImpl.h"
#include "domain/sets/SetEvents.h"
#include "domain/sets/SetStatus.h"
#include "domain/sets/operations/SetSteps.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

namespace {

using IDList = DevOprSetManager::IDList;

/// One request to nest sets or to take them out again.
struct Nesting {
    // Refers to the caller's token and doesn't own it, so a `Nesting` must not outlive the call
    // that builds it.
    const SecurityToken& token;
    // Serves as the right to check, the name in the audit record and the name in the access update
    // event, so changing it affects all three.
    const wchar_t* operation;
    std::int32_t parentID;
    // Kept as requested, so it may hold repeats and sets that need no change.
    std::vector<std::int32_t> subSetIDs;

    // Starts the record with the text for an unknown set, because the parent hasn't been looked up
    // yet. Its real name follows from `requireDeviceSet` or `requireOperationSet`.
    void describe(SMAuditObject& audit, const SetKind& kind) const
    {
        audit.setList(subSetIDs.size());
        auditUnknownSet(audit, kind);
    }

    /// The sets are judged as device sets, whichever kind they are. Gives the caller's session number.
    std::int32_t checkCaller() const
    {
        // The parent and the sub-sets are checked together, so the caller must manage each of them
        // and not just the parent.
        std::vector<std::int32_t> setIDs{parentID};
        setIDs.insert(setIDs.end(), subSetIDs.begin(), subSetIDs.end());
        checkRightOnSets(token, operation, MO_DEVICE_SET, setIDs);
        return SMManagerBase::getSessionIDByToken(token);
    }

    // Call it only after the change is stored. The last argument of the access update is true for
    // the nesting of device sets and false for that of operation sets.
    void announce(SMEventType event, const IDList& groups, std::int32_t sessionID) const
    {
        SMEventManagerSingleton::instance()->sendEvent(event, L"", std::to_wstring(parentID), L"",
                                                       toSequence<longSeq>(groups), sessionID);
        sendAccUpdateAndMOUptateEvent(groups, sessionID, operation, event == SMEvent::kSOGroupNestingChanged);
    }
};

// Keeps device sets to two layers, together with the test in `do_addSOGToSOG` that the parent has
// no parent itself. If 3 already holds 7, putting 3 into 1 would make the chain 1, 3, 7, so 3 is
// refused.
void checkMayNest(const S_DeviceSet& parent, std::int32_t subSetID)
{
    // Tested apart from the layers, because a set without sub-sets would pass the test below even
    // as its own parent.
    if (subSetID == parent.ID) {
        throw SM_DEVSET_LAYER_ERR(parent.ID);
    }
    S_DeviceSet subSet;
    throwUnlessDone(setCache().getDevSetByID(subSetID, subSet), subSetID);
    DevOprSetManager::IDSet ownSubSets;
    setCache().getSubSOGIDs(subSetID, ownSubSets);
    if (!ownSubSets.empty()) {
        throw SM_DEVSET_LAYER_ERR(subSetID);
    }
    // A parent and its sub-sets must belong to the same series.
    if (subSet.SeriesID != parent.SeriesID) {
        throw SM_DIFFERENT_SERIESID();
    }
}

/// Those of the sub-sets, each once, that the parent holds or that it does not.
std::vector<std::int32_t> selectSubSets(const Nesting& nesting, bool held)
{
    std::vector<std::int32_t> selected;
    std::set<std::int32_t> seen;
    for (const std::int32_t subSetID : nesting.subSetIDs) {
        // The relation is tested first, so `seen` records only ids that qualify. If the parent
        // holds 4 and the request is {4, 6, 6}, adding selects {6} and removing selects {4}. The
        // second 6 is traced as nothing to do.
        if (setCache().isRelationExist(nesting.parentID, subSetID) == held && seen.insert(subSetID).second) {
            selected.push_back(subSetID);
        } else {
            SM_TRACE(Progress, "DomainManagerImpl::%ls>>nothing to do for sub set %d", nesting.operation, subSetID);
        }
    }
    return selected;
}

// Adding and removing both end here, each with the other list empty. It must run under the change
// locks, since the lists were chosen from the current relations.
void storeDeviceSetNesting(const Nesting& nesting, const SMSOGObjList& attached, const SMSOGObjList& detached,
                           std::int32_t sessionID)
{
    // Nothing is written or announced when no relation changes. The callers still record success,
    // so repeating a request does no harm.
    if (attached.SOGs.empty() && detached.SOGs.empty()) {
        return;
    }
    if (SMDBSOManagerSingleton::instance()->assignSOG(nesting.parentID, attached, detached, kNoTransaction) != 0) {
        throw SM_DB_ERROR("");
    }
    // Asked only after the write has succeeded; a failed write throws above and announces nothing.
    IDList groups;
    setCache().getGroupIDByVisableDevSetID(nesting.parentID, groups);
    nesting.announce(SMEvent::kSOGroupNestingChanged, groups, sessionID);
}

// Checks the caller, then takes the locks, then checks the parent and each new sub-set. One unfit
// sub-set refuses the whole request, because nothing is stored until the loop has finished.
void do_addSOGToSOG(const Nesting& nesting)
{
    // An empty request returns before an audit record is made and before any right is checked.
    if (nesting.subSetIDs.empty()) {
        return;
    }
    SMAuditObject audit(nesting.token, nesting.operation, Nerbaudit::Minor);
    nesting.describe(audit, kDeviceSets);
    const std::int32_t sessionID = nesting.checkCaller();

    // Taken after the right check, so a refused caller doesn't wait for the locks. From here on
    // the relations are read, judged and stored under them.
    const ChangeLocks locks;
    const S_DeviceSet parent = requireDeviceSet(nesting.parentID, audit);
    DevOprSetManager::IDSet grandparents;
    setCache().getParentSOGsBySubSOGID(parent.ID, grandparents);
    // A parent that is itself nested would put its sub-sets on a third layer.
    if (!grandparents.empty()) {
        throw SM_DEVSET_LAYER_ERR(parent.ID);
    }
    // Sub-sets the parent already holds are left out, so they aren't judged again.
    const SMSOGObjList attached{.SOGs = selectSubSets(nesting, false)};
    for (const std::int32_t subSetID : attached.SOGs) {
        checkMayNest(parent, subSetID);
    }
    storeDeviceSetNesting(nesting, attached, {}, sessionID);
    audit.setResult(AuditResult::Success);
}

// Needs no test of layers or series, since taking a set out can't deepen the nesting.
void do_delSOGFromSOG(const Nesting& nesting)
{
    if (nesting.subSetIDs.empty()) {
        return;
    }
    SMAuditObject audit(nesting.token, nesting.operation, Nerbaudit::Major);
    nesting.describe(audit, kDeviceSets);
    const std::int32_t sessionID = nesting.checkCaller();

    const ChangeLocks locks;
    requireDeviceSet(nesting.parentID, audit);
    // Naming a set that the parent doesn't hold is no error; it is simply not selected.
    storeDeviceSetNesting(nesting, {}, {.SOGs = selectSubSets(nesting, true)}, sessionID);
    audit.setResult(AuditResult::Success);
}

// Leaves the choice of sub-sets and the nesting rules to the cache, unlike the device set path.
// `change` has the type of `addOPGAndOPGRel`, so the method that removes must keep the same
// signature.
void changeOperationSetNesting(const Nesting& nesting, decltype(&DevOprSetManager::addOPGAndOPGRel) change,
                               SMAuditObject& audit)
{
    const std::int32_t sessionID = nesting.checkCaller();

    const ChangeLocks locks;
    const SMOperationSetBasicInfo parent = requireOperationSet(nesting.parentID, audit);
    IDList changed;
    // The ids go over unfiltered, and the cache reports in `changed` what it really altered.
    throwUnlessDone((setCache().*change)(parent, {nesting.subSetIDs.begin(), nesting.subSetIDs.end()}, changed));
    audit.setResult(AuditResult::Success);
    // A request that altered nothing succeeds without an event.
    if (!changed.empty()) {
        IDList groups;
        setCache().getAllGroupIDByOprSet(parent.ID, groups);
        nesting.announce(SMEvent::kOperationGroupNestingChanged, groups, sessionID);
    }
}

void do_addOPGToOPG(const Nesting& nesting)
{
    if (nesting.subSetIDs.empty()) {
        return;
    }
    SMAuditObject audit(nesting.token, nesting.operation, Nerbaudit::Minor);
    nesting.describe(audit, kOperationSets);
    changeOperationSetNesting(nesting, &DevOprSetManager::addOPGAndOPGRel, audit);
}

// Builds its audit record before testing for an empty list, so here an empty request has one too,
// unlike in the other three operations.
void do_delOPGFromOPG(const Nesting& nesting)
{
    SMAuditObject audit(nesting.token, nesting.operation, Nerbaudit::Major);
    nesting.describe(audit, kOperationSets);
    if (nesting.subSetIDs.empty()) {
        SM_TRACE(Progress, "DomainManagerImpl::do_delSOGFromSOG>>no sub opg");
        return;
    }
    changeOperationSetNesting(nesting, &DevOprSetManager::delOPGAndOPGRel, audit);
}

} // namespace

void DomainManagerImpl::addSOGToSOG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const
{
    // The layer and series errors come from `checkMayNest` and the test of the parent.
    // `delSOGFromSOG` runs neither and doesn't list them.
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_DEVSET, SM_DB_ERROR, SM_DEVSET_LAYER_ERR,
            SM_DIFFERENT_SERIESID>("DomainManagerImpl::addSOGToSOG", [&] {
        do_addSOGToSOG({token, L"addSOGToSOG", parentID, toVector(subSetIDs)});
    });
}

void DomainManagerImpl::delSOGFromSOG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_DEVSET, SM_DB_ERROR>(
        "DomainManagerImpl::delSOGFromSOG", [&] {
            do_delSOGFromSOG({token, L"delSOGFromSOG", parentID, toVector(subSetIDs)});
        });
}

void DomainManagerImpl::addOPGToOPG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const
{
    // Compared with `delOPGFromOPG`, this adds the layer and series errors, which arrive as
    // statuses of the cache through `throwUnlessDone`.
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_OPRSET, SM_FORBIDDEN_OPDEFAULTOPRSET,
            SM_OPRSET_TYPE_ERR, SM_DB_ERROR, SM_OPRSET_LAYER_ERR, SM_DIFFERENT_SERIESID>(
        "DomainManagerImpl::addOPGToOPG", [&] {
            do_addOPGToOPG({token, L"addOPGToOPG", parentID, toVector(subSetIDs)});
        });
}

void DomainManagerImpl::delOPGFromOPG(const SecurityToken& token, std::int32_t parentID, const longSeq& subSetIDs) const
{
    guarded<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_USER_LOCKED, SM_UNKNOWN_OPRSET, SM_FORBIDDEN_OPDEFAULTOPRSET,
            SM_OPRSET_TYPE_ERR, SM_DB_ERROR>("DomainManagerImpl::delOPGFromOPG", [&] {
        do_delOPGFromOPG({token, L"delOPGFromOPG", parentID, toVector(subSetIDs)});
    });
}

} // namespace Nerbsm
