// Operation sets, their accesses and their nesting.

#include "access/AccessCache.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "runtime/Text.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {
namespace {

// With getSupportTovinAgent() on, any access fits any set. Otherwise the series is compared before
// the class type, so an access that differs in both is answered with STATUS_DIFFERENT_SERIES.
int checkFit(const SMOperationSetBasicInfo& set, const SOType& type)
{
    if (SMGlobalInfo::getSupportTovinAgent()) {
        return STATUS_OK;
    }
    if (type.getSeriesID() != set.SeriesID) {
        return STATUS_DIFFERENT_SERIES;
    }
    return type.getClassType() == set.type ? STATUS_OK : STATUS_WRONG_ACCESS_KIND;
}

// Works in place, so the caller's list grows by the related accesses and comes back ascending
// without duplicates: {7, 3, 7} united with {5} becomes {3, 5, 7}.
void uniteWith(std::vector<std::int32_t>& accessIDs, std::set<std::int32_t> related)
{
    related.insert(accessIDs.begin(), accessIDs.end());
    accessIDs.assign(related.begin(), related.end());
}

} // namespace

// Takes no lock itself. The pointer leads into m_oprSet, so the caller must hold m_lock for as
// long as it uses the result.
const SMOperationSetBasicInfo* DevOprSetManager::findOprSet(std::int32_t setID) const
{
    const auto set = m_oprSet.find(setID);
    return set == m_oprSet.end() ? nullptr : &set->second.info;
}

int DevOprSetManager::getOprSetByID(std::int32_t setID, SMOperationSetBasicInfo& set) const
{
    const ReadGuard guard(m_lock);
    const SMOperationSetBasicInfo* found = findOprSet(setID);
    if (!found) {
        return STATUS_UNKNOWN_OPERATION_SET;
    }
    // Copied while the guard still stands, so the caller can go on using it after the lock is
    // released. For an unknown ID the output keeps its old value.
    set = *found;
    return STATUS_OK;
}

int DevOprSetManager::getOprSetNameById(std::int32_t setID, std::wstring& name) const
{
    SMOperationSetBasicInfo set;
    const int status = getOprSetByID(setID, set);
    if (status == STATUS_OK) {
        name = std::move(set.Name);
    }
    return status;
}

bool DevOprSetManager::isOprSetExist(std::int32_t setID) const
{
    const ReadGuard guard(m_lock);
    return m_oprSet.contains(setID);
}

// The number must turn back into exactly the same text. That rejects spellings such as "007" or
// "+7" even when set 7 exists, as to_string yields neither.
bool DevOprSetManager::isOprSetExist(const std::string& setID) const
{
    const std::int32_t number = toInt(setID);
    return std::to_string(number) == setID && isOprSetExist(number);
}

// Appends to `sets` without clearing it. The order is that of the positions given out by
// createOprSet, not that of the IDs. Positions must be unique, because emplace would drop a second
// set with the same one.
void DevOprSetManager::getAllOprSetInfo(std::vector<SMOperationSetBasicInfo>& sets) const
{
    const ReadGuard guard(m_lock);
    std::map<std::size_t, const SMOperationSetBasicInfo*> inOrder;
    for (const auto& [setID, set] : m_oprSet) {
        inOrder.emplace(set.position, &set.info);
    }
    for (const auto& [position, set] : inOrder) {
        sets.push_back(*set);
    }
}

void DevOprSetManager::getOprSetIDAndAccessIDMap(std::map<std::int32_t, IDSet>& accessIDs) const
{
    const ReadGuard guard(m_lock);
    accessIDs = m_oprSetIDandAccessIDs.all();
}

// Goes up one level only: parents of the parents are not followed. The span from holdersOf points
// into the cache and is therefore copied before the guard ends.
void DevOprSetManager::getParentOPGsByOPG(std::int32_t setID, IDSet& parentIDs) const
{
    const ReadGuard guard(m_lock);
    const auto parents = m_opgOpgIDs.holdersOf(setID);
    parentIDs = IDSet(parents.begin(), parents.end());
}

void DevOprSetManager::getAllOptSetByAccID(std::int32_t accessID, IDSet& setIDs) const
{
    const ReadGuard guard(m_lock);
    const auto holders = m_oprSetIDandAccessIDs.holdersOf(accessID);
    IDSet direct(holders.begin(), holders.end());
    // The default MO set is added whether or not it lists the access, as checkMOAccess also lets
    // it carry every access. It goes in before withHolders so that its parents are found too. If
    // set 4 holds the access and set 9 contains set 4, the result is 4, 9, the default set and any
    // parents of that one.
    direct.insert(m_special.defaultMOOprSet);
    setIDs = m_opgOpgIDs.withHolders(direct);
}

bool DevOprSetManager::isDefaultOprSet(std::int32_t setID) const
{
    const SpecialSets special = specialSets();
    return setID == special.defaultAPPOprSet || setID == special.defaultMOOprSet ||
           setID == special.defaultSecurityOprSet;
}

// The comparison is exact, so names that differ only in case count as different. The scan covers
// all sets, including one that is about to be renamed, so its current name is answered as used.
int DevOprSetManager::checkOprSetName(const std::wstring& name) const
{
    if (!isValidName(name, SpecialCharType::Set)) {
        return STATUS_INVALID_OPERATION_SET_NAME;
    }
    const ReadGuard guard(m_lock);
    const bool used = std::ranges::any_of(m_oprSet, [&](const auto& entry) { return entry.second.info.Name == name; });
    return used ? STATUS_OPERATION_SET_NAME_USED : STATUS_OK;
}

// Shared gate for renaming, deleting and changing accesses. Existence is tested first, so
// STATUS_DEFAULT_OPERATION_SET is given only for a set that is in the cache.
int DevOprSetManager::checkOprSetEditable(std::int32_t setID) const
{
    if (!isOprSetExist(setID)) {
        return STATUS_UNKNOWN_OPERATION_SET;
    }
    return isDefaultOprSet(setID) ? STATUS_DEFAULT_OPERATION_SET : STATUS_OK;
}

// All checks come before the database call, and the cache is changed only after that call
// succeeds. A failure therefore leaves the cache as it was.
int DevOprSetManager::createOprSet(std::int32_t& setID, SMGlobalInfo::SOClassType type, const std::wstring& name,
                                   const std::wstring& description, std::int32_t seriesID)
{
    if (const int status = checkOprSetName(name); status != STATUS_OK) {
        return status;
    }
    if (!isSeriesIDExist(seriesID)) {
        return STATUS_UNKNOWN_SERIES;
    }
    if (type != SMGlobalInfo::MO && type != SMGlobalInfo::APP) {
        return STATUS_WRONG_SET_TYPE;
    }
    if (seriesID != type) { // each kind of set has the series of its own number
        return STATUS_DIFFERENT_SERIES;
    }
    if (SMDBEngine::createOprSet(setID, type, name, description, seriesID) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    // The entry is handed to the edit before the next line writes it, as its earlier state could
    // not be read afterwards. The other edits of m_oprSet keep the same order.
    edit.remember(m_oprSet, setID);
    // The key is setID as it stands after the database call. The rising position puts the new set
    // last in getAllOprSetInfo.
    m_oprSet[setID] = {{setID, static_cast<short>(type), name, description, seriesID}, m_nextOprSetPosition++};
    return STATUS_OK;
}

// Common path for both texts: `field` picks the member to change and `store` the matching database
// call. The database is written first, without this method holding m_lock, and the cache follows
// only on success.
template <class Store>
int DevOprSetManager::storeOprSetText(std::int32_t setID, std::wstring SMOperationSetBasicInfo::*field,
                                      const std::wstring& text, Store store)
{
    if (store(setID, text) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    edit.remember(m_oprSet, setID);
    // `at` throws for a missing set instead of creating an empty one, so callers check beforehand
    // that the set exists.
    m_oprSet.at(setID).info.*field = text;
    return STATUS_OK;
}

int DevOprSetManager::modifyOprSetName(std::int32_t setID, const std::wstring& name)
{
    if (const int status = checkOprSetName(name); status != STATUS_OK) {
        return status;
    }
    if (const int status = checkOprSetEditable(setID); status != STATUS_OK) {
        return status;
    }
    return storeOprSetText(setID, &SMOperationSetBasicInfo::Name, name, SMDBEngine::modifyOprSetName);
}

// Only existence is required here, so a default set can get a new description although
// modifyOprSetName refuses to rename it.
int DevOprSetManager::modifyOprSetDsc(std::int32_t setID, const std::wstring& description)
{
    if (!isOprSetExist(setID)) {
        return STATUS_UNKNOWN_OPERATION_SET;
    }
    return storeOprSetText(setID, &SMOperationSetBasicInfo::Desc, description, SMDBEngine::modifyOprSetDsc);
}

int DevOprSetManager::deleteOperationSet(std::int32_t setID, IDList& groups)
{
    groups.clear();
    if (const int status = checkOprSetEditable(setID); status != STATUS_OK) {
        return status;
    }
    if (SMDBEngine::deleteOprSet(setID) != STATUS_OK) {
        return STATUS_ERR;
    }
    forgetOprSet(setID, groups);
    return STATUS_OK;
}

// `results` gets one status for each requested ID, in the same order, while `deleted` takes only
// those that pass. For {5, 99, 1}, with 99 unknown and 1 a default set, the results are OK,
// unknown and default, and `deleted` is {5}.
int DevOprSetManager::deleteOperationSetBulk(const IDList& setIDs, IDList& groups, std::list<int>& results,
                                             IDList& deleted)
{
    groups.clear();
    results.clear();
    deleted.clear();
    for (const std::int32_t setID : setIDs) {
        if (results.emplace_back(checkOprSetEditable(setID)) == STATUS_OK) {
            deleted.push_back(setID);
        }
    }
    if (SMDBEngine::deleteOprSetBulk({deleted.begin(), deleted.end()}) != STATUS_OK) {
        return STATUS_ERR;
    }
    for (const std::int32_t setID : deleted) {
        forgetOprSet(setID, groups);
    }
    // A group that had grants on two of the sets was appended twice. `unique` drops only
    // neighbouring duplicates, hence the sort before it.
    groups.sort();
    groups.unique();
    return STATUS_OK;
}

// Removes every cache trace of a set that the database has already deleted. Affected groups are
// appended to `groups`, not assigned, so the bulk deletion can collect them over several calls.
void DevOprSetManager::forgetOprSet(std::int32_t setID, IDList& groups)
{
    AccessCacheSingleton::instance()->deleteAccessBySO(IDList{setID});

    CacheEdit edit(m_lock);
    IDList affected;
    // Must run first, while the grants and the nesting that mention the set are still in the
    // cache.
    getAllGroupIDByOprSet(setID, affected);
    for (const std::int32_t groupID : affected) {
        // The matching rows are copied out before removeGrants changes the grants they come from.
        Rows naming;
        std::ranges::copy_if(grantsOf(groupID).rows(), std::back_inserter(naming),
                             [&](const SetGrants::Row& row) { return row.second == setID; });
        removeGrants(edit, groupID, naming);
    }
    groups.splice(groups.end(), affected);

    m_oprSetIDandAccessIDs.clear(edit, setID);
    // Nesting is cut in both directions: `clear` drops the set's own sub-sets, and
    // removeEverywhere takes the set out of its parents. With only one of them, lookups through
    // m_opgOpgIDs would still return the dead ID.
    m_opgOpgIDs.clear(edit, setID);
    m_opgOpgIDs.removeEverywhere(edit, setID);
    edit.remember(m_oprSet, setID);
    m_oprSet.erase(setID);
}

// Holds the lock only for the lookup, so the add and delete methods can learn what really changes
// before they go to the database.
std::vector<std::int32_t> DevOprSetManager::selectAccessIDs(std::int32_t setID,
                                                            const std::vector<std::int32_t>& accessIDs, bool held) const
{
    const ReadGuard guard(m_lock);
    return m_oprSetIDandAccessIDs.select(setID, accessIDs, held);
}

// `accessIDs` is also an output: it comes back with the parents of the accesses included. For {10}
// with parent 3, where the set already holds 3, it becomes {3, 10} and `added` is {10}. Nothing is
// written until every access has been checked.
int DevOprSetManager::addAccessOfOperationSet(const SMOperationSetBasicInfo& set, std::vector<std::int32_t>& accessIDs,
                                              std::vector<std::int32_t>& added, IDList& groups)
{
    added.clear();
    groups.clear();
    if (const int status = checkOprSetEditable(set.ID); status != STATUS_OK) {
        return status;
    }
    IDSet parents;
    for (const std::int32_t accessID : accessIDs) {
        const auto access = StaticTypeCacheSingleton::instance()->getAccessType(accessID);
        if (const int status = access ? checkFit(set, access->getSOType()) : STATUS_UNKNOWN_ACCESS;
            status != STATUS_OK) {
            // On this failure `added` carries the one access that was refused, so the caller can
            // tell which it was.
            added = {accessID};
            return status;
        }
        const auto found = StaticTypeViewCacheSingleton::instance()->getParentAccessID(accessID, true);
        parents.insert(found.begin(), found.end());
    }
    uniteWith(accessIDs, parents);

    std::vector<std::int32_t> fresh = selectAccessIDs(set.ID, accessIDs, false);
    // When the set already holds everything, the database is skipped, but the call still succeeds
    // and reports the groups.
    if (!fresh.empty() && SMDBEngine::insertOprSetACCIDRelation(set.ID, fresh) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    m_oprSetIDandAccessIDs.add(edit, set.ID, fresh);
    getAllGroupIDByOprSet(set.ID, groups);
    added = std::move(fresh);
    return STATUS_OK;
}

// Mirror of addAccessOfOperationSet: there the parents come in with an access, here the children
// go out with it. For {3} with child 10, where the set holds only 10, `accessIDs` becomes {3, 10},
// just 10 is removed and `removedAny` is true.
int DevOprSetManager::delAccessOfOperationSet(const SMOperationSetBasicInfo& set, std::vector<std::int32_t>& accessIDs,
                                              bool& removedAny, IDList& groups)
{
    removedAny = false;
    groups.clear();
    if (const int status = checkOprSetEditable(set.ID); status != STATUS_OK) {
        return status;
    }
    IDSet children;
    for (const std::int32_t accessID : accessIDs) {
        if (!StaticTypeCacheSingleton::instance()->getAccessType(accessID)) {
            return STATUS_UNKNOWN_ACCESS;
        }
        const auto found = StaticTypeViewCacheSingleton::instance()->getChildAccessID(accessID);
        children.insert(found.begin(), found.end());
    }
    uniteWith(accessIDs, children);

    const std::vector<std::int32_t> leaving = selectAccessIDs(set.ID, accessIDs, true);
    if (!leaving.empty() && SMDBEngine::deleteOprSetAccIDRelation(set.ID, leaving) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    m_oprSetIDandAccessIDs.remove(edit, set.ID, leaving);
    getAllGroupIDByOprSet(set.ID, groups);
    removedAny = !leaving.empty();
    return STATUS_OK;
}

// Works on exactly the given accesses, without adding children, and also reaches the default sets,
// since no set is checked for being editable.
int DevOprSetManager::delAccessOfAllOperationSet(const std::vector<std::int32_t>& accessIDs)
{
    if (SMDBEngine::deleteOprSetAccIDRelation(SMDBEngine::kEverySet, accessIDs) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::delAccessOfAllOperationSet>>operation set information error");
        return STATUS_ERR;
    }
    delAccessCache({accessIDs.begin(), accessIDs.end()});
    return STATUS_OK;
}

// Changes the cache only; the database rows are the caller's business. One edit spans the whole
// list, and an access that no set holds is passed over.
void DevOprSetManager::delAccessCache(const IDList& accessIDs)
{
    CacheEdit edit(m_lock);
    for (const std::int32_t accessID : accessIDs) {
        m_oprSetIDandAccessIDs.removeEverywhere(edit, accessID);
    }
}

} // namespace Nerbsm
