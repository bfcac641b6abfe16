// Operation sets inside operation sets, one level deep.

#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

// Works in three steps: select under a read guard, write to the database, then update the cache
// with the same list. If each sub-set is nested already, the call succeeds without a write.
int DevOprSetManager::addOPGAndOPGRel(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& added)
{
    added.clear();
    if (const int status = selectSubSetsToAdd(parent, subSetIDs, added); status != STATUS_OK || added.empty()) {
        return status;
    }
    if (SMDBEngine::addOPGAndOPGRels(parent.ID, {added.begin(), added.end()}) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    m_opgOpgIDs.add(edit, parent.ID, added);
    return STATUS_OK;
}

// Keeps nesting to one level from the parent's side; checkSubOprSet does so from the sub-set's
// side. The first sub-set that does not fit ends the selection, and the caller then writes
// nothing.
int DevOprSetManager::selectSubSetsToAdd(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs,
                                         IDList& selected) const
{
    const ReadGuard guard(m_lock);
    if (isDefaultOprSet(parent.ID)) {
        return STATUS_DEFAULT_OPERATION_SET;
    }
    // A parent that is itself a sub-set would make a second level.
    if (!m_opgOpgIDs.holdersOf(parent.ID).empty()) {
        return STATUS_NESTED_TOO_DEEP;
    }
    // Being a copy, it can also take in the ids just selected, which catches repeats in the
    // request. If the parent holds 6 and the request is 6, 7, 7, then 7 is selected once.
    IDSet nested = m_opgOpgIDs.itemsOf(parent.ID);
    for (const std::int32_t subSetID : subSetIDs) {
        if (const int status = checkSubOprSet(parent, subSetID); status != STATUS_OK) {
            return status;
        }
        if (nested.insert(subSetID).second) {
            selected.push_back(subSetID);
        } else {
            SM_TRACE(Progress, "DevOprSetManager::addOPGAndOPGRel>>%d is a sub-set of %d already", subSetID, parent.ID);
        }
    }
    return STATUS_OK;
}

// Needs the lock held by the caller. Series and type must be equal to the parent's, and series 0
// gets no exemption as it does in checkPair.
int DevOprSetManager::checkSubOprSet(const SMOperationSetBasicInfo& parent, std::int32_t subSetID) const
{
    if (subSetID == parent.ID) {
        return STATUS_NESTED_TOO_DEEP;
    }
    const SMOperationSetBasicInfo* subSet = findOprSet(subSetID);
    if (!subSet) {
        return STATUS_UNKNOWN_OPERATION_SET;
    }
    if (m_special.holdsEveryAccess(subSetID)) {
        return STATUS_DEFAULT_OPERATION_SET;
    }
    if (subSet->SeriesID != parent.SeriesID) {
        return STATUS_DIFFERENT_SERIES;
    }
    if (subSet->type != parent.type) {
        return STATUS_WRONG_SET_TYPE;
    }
    // A candidate with sub-sets of its own would push these to a second level.
    return m_opgOpgIDs.itemsOf(subSetID).empty() ? STATUS_OK : STATUS_NESTED_TOO_DEEP;
}

int DevOprSetManager::delOPGAndOPGRel(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& removed)
{
    removed.clear();
    if (const int status = selectSubSetsToRemove(parent, subSetIDs, removed); status != STATUS_OK || removed.empty()) {
        return status;
    }
    if (SMDBEngine::delOPGAndOPGRels(parent.ID, {removed.begin(), removed.end()}) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    m_opgOpgIDs.remove(edit, parent.ID, removed);
    return STATUS_OK;
}

// More lenient than adding: an id that is unknown or not nested in the parent is traced and
// skipped, and the series is not compared. Sets that hold every access or differ in type still
// refuse the request.
int DevOprSetManager::selectSubSetsToRemove(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs,
                                            IDList& selected) const
{
    const ReadGuard guard(m_lock);
    if (isDefaultOprSet(parent.ID)) {
        return STATUS_DEFAULT_OPERATION_SET;
    }
    IDSet nested = m_opgOpgIDs.itemsOf(parent.ID);
    for (const std::int32_t subSetID : subSetIDs) {
        const SMOperationSetBasicInfo* subSet = findOprSet(subSetID);
        if (subSet && m_special.holdsEveryAccess(subSetID)) {
            return STATUS_DEFAULT_OPERATION_SET;
        }
        if (subSet && subSet->type != parent.type) {
            return STATUS_WRONG_SET_TYPE;
        }
        // Erasing from the copy makes a repeated id fail the second time. With 6 and 7 nested, a
        // request for 7, 7, 9 selects 7 once.
        if (subSet && nested.erase(subSetID) != 0) {
            selected.push_back(subSetID);
        } else {
            SM_TRACE(Progress, "DevOprSetManager::delOPGAndOPGRel>>%d is no sub-set of %d", subSetID, parent.ID);
        }
    }
    return STATUS_OK;
}

} // namespace Nerbsm
