// Creating, changing and deleting device sets.

#include "access/AccessCache.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "runtime/Text.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

/// An object whose class the catalogue does not know fits any series.
int checkMember(const S_DeviceSet& set, const std::string& oid)
{
    // An object that cannot be found is refused outright. The leniency applies further down, where
    // the object's class is known but the type lookup returns null.
    const auto object = SecurityObjectCacheSingleton::instance()->findClassOf(oid);
    if (!object) {
        SM_TRACE(Failure, "DevOprSetManager::addMembersOfDeviceSet>>unknown security object %s", oid);
        return STATUS_UNKNOWN_SECURITY_OBJECT;
    }
    const auto type = StaticTypeCacheSingleton::instance()->getSOType(object->classType, object->className);
    // The comparison is strict and, unlike checkPair for operation sets, gives series 0 no
    // exemption: an object type of series 5 does not fit a set of series 0.
    if (type && type->getSeriesID() != set.SeriesID) {
        SM_TRACE(Failure, "DevOprSetManager::addMembersOfDeviceSet>>%s is of series %d, the set of series %d", oid,
                 type->getSeriesID(), set.SeriesID);
        return STATUS_DIFFERENT_SERIES;
    }
    return STATUS_OK;
}

} // namespace

// Checks come first, then the database, then the cache, so a refused or failed creation leaves the
// cache as it was. The set is cached as it stands after the database call, under the ID it holds
// by then.
int DevOprSetManager::createDevSet(S_DeviceSet& set)
{
    // Mirrored subnet sets skip both the syntax and the uniqueness check of the name. Their series
    // is still checked below.
    if (const int status = isEamDevSet(set) ? STATUS_OK : checkDevSetName(set.Name); status != STATUS_OK) {
        return status;
    }
    if (!isSeriesIDExist(set.SeriesID)) {
        return STATUS_UNKNOWN_SERIES;
    }
    if (SMDBEngine::createDevSet(set) != STATUS_OK) {
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    enterDevSet(edit, set);
    return STATUS_OK;
}

// Syntax is tested before uniqueness, so an invalid name is reported as invalid even if a set
// already bears it. Uniqueness is judged against m_devSet alone, so the name of a mirrored subnet
// set does not block an ordinary one.
int DevOprSetManager::checkDevSetName(const std::wstring& name) const
{
    if (!isValidName(name, SpecialCharType::Set)) {
        return STATUS_INVALID_DEVICE_SET_NAME;
    }
    return isDevSetNameExist(name) ? STATUS_DEVICE_SET_NAME_USED : STATUS_OK;
}

// Adds the set or overwrites the entry with the same ID, which is why creating and modifying can
// share it. The caller must already hold the CacheEdit. An entry is not moved between the two
// maps: the callers that modify a set change its name or description and leave Type and SeriesID,
// which choose the map, alone.
void DevOprSetManager::enterDevSet(CacheEdit& edit, const S_DeviceSet& set)
{
    DevSets& sets = isEamDevSet(set) ? m_eamDevSet : m_devSet;
    // Has to precede the assignment, because operator[] creates the entry and the former state
    // could no longer be recorded.
    edit.remember(sets, set.ID);
    sets[set.ID] = set;
    if (isEamDevSet(set)) {
        edit.remember(m_eamDevSetsByDN, set.OriginalID);
        m_eamDevSetsByDN[set.OriginalID].insert(set.ID);
    }
}

// The default set keeps its name, but the all-objects-in-domain set is not refused here. For an
// ordinary set the new name must differ from the present one too, since the uniqueness check does
// not leave out the set being renamed.
int DevOprSetManager::modifyDevSetName(std::int32_t setID, const std::wstring& name)
{
    if (setID == specialSets().defaultDevSet) {
        return STATUS_DEFAULT_DEVICE_SET;
    }
    S_DeviceSet set;
    if (getObjectSetByID(setID, set) != STATUS_OK) {
        return STATUS_UNKNOWN_DEVICE_SET;
    }
    if (const int status = isEamDevSet(set) ? STATUS_OK : checkDevSetName(name); status != STATUS_OK) {
        return status;
    }
    if (SMDBEngine::modifyDevSetName(setID, name) != STATUS_OK) {
        return STATUS_ERR;
    }
    // The change is made to the local copy and entered once the database has accepted it, so
    // readers of the cache do not see a name that was not stored.
    set.Name = name;
    CacheEdit edit(m_lock);
    enterDevSet(edit, set);
    return STATUS_OK;
}

// Looks the set up with getDevSetByID, which knows ordinary sets alone, so a mirrored subnet set
// gives STATUS_UNKNOWN_DEVICE_SET here although it can be renamed. The default set is accepted.
int DevOprSetManager::modifyDevSetDsc(std::int32_t setID, const std::wstring& description)
{
    S_DeviceSet set;
    if (getDevSetByID(setID, set) != STATUS_OK) {
        return STATUS_UNKNOWN_DEVICE_SET;
    }
    if (SMDBEngine::modifyDevSetDsc(setID, description) != STATUS_OK) {
        return STATUS_ERR;
    }
    set.Desc = description;
    CacheEdit edit(m_lock);
    enterDevSet(edit, set);
    return STATUS_OK;
}

// Returns a copy taken under the lock, so a caller can compare several of the special ids against
// one consistent state after the lock is released.
DevOprSetManager::SpecialSets DevOprSetManager::specialSets() const
{
    const ReadGuard guard(m_lock);
    return m_special;
}

// Tells nothing about existence: an unknown id passes. Callers that need both tests use
// checkDevSetEditable. The two protected sets share one status, and the trace says which of them
// was hit.
int DevOprSetManager::checkDevSetUnprotected(std::int32_t setID) const
{
    const SpecialSets special = specialSets();
    if (setID == special.defaultDevSet || setID == special.allDomainDevSet) {
        SM_TRACE(Failure, "DevOprSetManager>>the %s set %d cannot be changed in this way",
                 setID == special.defaultDevSet ? "default device" : "all-objects-in-domain", setID);
        return STATUS_DEFAULT_DEVICE_SET;
    }
    return STATUS_OK;
}

// Existence is looked up among the ordinary sets, so the id of a mirrored subnet set is answered
// as unknown and cannot be edited or bulk-deleted through this check.
int DevOprSetManager::checkDevSetEditable(std::int32_t setID) const
{
    if (!isDevSetExist(setID)) {
        SM_TRACE(Failure, "DevOprSetManager>>unknown device set %d", setID);
        return STATUS_UNKNOWN_DEVICE_SET;
    }
    return checkDevSetUnprotected(setID);
}

// Narrows a request to what will really change, so that database and cache get the same list. If
// the set holds A and B and the request is B and C, members=true yields B (to remove) and
// members=false yields C (to add).
std::vector<std::string> DevOprSetManager::selectOIDs(std::int32_t setID, const std::vector<std::string>& oids,
                                                      bool members) const
{
    const ReadGuard guard(m_lock);
    std::vector<std::string> selected = m_devSetIDandOIDs.select(setID, oids, members);
    SM_TRACE(Progress, "DevOprSetManager>>device set %d: %d objects requested, %d to %s", setID, oids.size(),
             selected.size(), members ? "remove" : "add");
    return selected;
}

// Reports in added the objects that were really new, and in groups those whose view of the set may
// have changed. Both stay empty on failure.
int DevOprSetManager::addMembersOfDeviceSet(const S_DeviceSet& set, const std::vector<std::string>& oids,
                                            std::vector<std::string>& added, IDList& groups)
{
    added.clear();
    groups.clear();
    if (const int status = checkDevSetUnprotected(set.ID); status != STATUS_OK) {
        return status;
    }
    // Each object is checked before anything is written, so one bad object refuses the whole
    // request and no part of it is stored.
    for (const std::string& oid : oids) {
        if (const int status = checkMember(set, oid); status != STATUS_OK) {
            return status;
        }
    }
    // If the set already holds all the objects, fresh is empty and the database is left out. The
    // call still succeeds and still fills groups.
    std::vector<std::string> fresh = selectOIDs(set.ID, oids, false);
    if (!fresh.empty() && SMDBEngine::insertDevSetSORelation(set.ID, fresh) != STATUS_OK) {
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    m_devSetIDandOIDs.add(edit, set.ID, fresh);
    // A group that sees a set holding this one is concerned as well, hence withHolders. The callee
    // takes a read guard while this edit holds m_lock, so the lock must allow the same thread to
    // enter again.
    getGroupIDByVisableDevSetID(m_sogSogIDs.withHolders({set.ID}), groups);
    added = std::move(fresh);
    return STATUS_OK;
}

// Objects that are not members are dropped without an error. When none is left the result is
// STATUS_OK with removedAny false, yet groups is still filled, so callers should go by removedAny
// to learn whether the set changed.
int DevOprSetManager::delMembersOfDeviceSet(std::int32_t setID, const std::vector<std::string>& oids, bool& removedAny,
                                            IDList& groups)
{
    removedAny = false;
    groups.clear();
    if (const int status = checkDevSetEditable(setID); status != STATUS_OK) {
        return status;
    }
    const std::vector<std::string> leaving = selectOIDs(setID, oids, true);
    if (!leaving.empty() && SMDBEngine::deleteDevSetSORelation(setID, leaving) != STATUS_OK) {
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    m_devSetIDandOIDs.remove(edit, setID, leaving);
    getGroupIDByVisableDevSetID(m_sogSogIDs.withHolders({setID}), groups);
    removedAny = !leaving.empty();
    return STATUS_OK;
}

// One database call with kEverySet in place of a set ID clears the objects from the stored sets.
// The cache has no such wildcard and is cleared object by object afterwards.
int DevOprSetManager::delMembersForAllDevSet(const std::vector<std::string>& oids)
{
    if (SMDBEngine::deleteDevSetSORelation(SMDBEngine::kEverySet, oids) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::delMembersForAllDevSet>>database error");
        return STATUS_ERR;
    }
    CacheEdit edit(m_lock);
    for (const std::string& oid : oids) {
        m_devSetIDandOIDs.removeEverywhere(edit, oid);
    }
    return STATUS_OK;
}

// Does not test that the set exists, unlike the bulk variant, and so also takes mirrored subnet
// sets. The default and all-objects-in-domain sets are refused.
int DevOprSetManager::deleteDeviceSet(const S_DeviceSet& set, IDList& groups)
{
    groups.clear();
    if (const int status = checkDevSetUnprotected(set.ID); status != STATUS_OK) {
        return status;
    }
    if (SMDBEngine::deleteDevSet(set.ID) != STATUS_OK) {
        return STATUS_ERR;
    }
    AccessCacheSingleton::instance()->deleteAccessBySO(IDList{set.ID});
    delSOGInMemory(set.ID, groups);
    return STATUS_OK;
}

// Puts one status into results for each requested id, in request order, and goes on with those
// that passed. With 1 as the default set, a request for 7, 1, 9 gives OK,
// STATUS_DEFAULT_DEVICE_SET, OK, and 7 and 9 are deleted. A refused id does not make the call
// fail; the return value reflects the database step.
int DevOprSetManager::deleteDeviceSetBulk(const IDList& setIDs, IDList& groups, std::list<int>& results,
                                          IDList& deleted)
{
    groups.clear();
    results.clear();
    deleted.clear();
    for (const std::int32_t setID : setIDs) {
        if (results.emplace_back(checkDevSetEditable(setID)) == STATUS_OK) {
            deleted.push_back(setID);
        }
    }
    if (SMDBEngine::deleteDevSetBulk({deleted.begin(), deleted.end()}) != STATUS_OK) {
        return STATUS_ERR;
    }
    AccessCacheSingleton::instance()->deleteAccessBySO(deleted);
    for (const std::int32_t setID : deleted) {
        delSOGInMemory(setID, groups);
    }
    // delSOGInMemory appends, so a group affected by two of the sets is listed twice. The sort is
    // needed because unique drops adjacent duplicates only.
    groups.sort();
    groups.unique();
    return STATUS_OK;
}

// Appends the affected groups without clearing the list, which lets the bulk deletion collect over
// several sets.
void DevOprSetManager::delSOGInMemory(std::int32_t setID, IDList& groups)
{
    if (setID == SetGrants::kNoSet) {
        return; // among the grants this id stands for the application operation sets
    }
    CacheEdit edit(m_lock);
    // Must be read before the nesting relations are cleared below, or the parents of the set could
    // no longer be found.
    const IDSet setAndParents = m_sogSogIDs.withHolders({setID});
    const SetGrants::Row everyGrantOnSet(setID, SetGrants::kNoSet);
    // A group is affected if it has a grant of whatever kind on the set itself, or sees a parent
    // of it. If set 3 holds set 7 and 7 is deleted, a group with the row (3, 0) is reported but
    // keeps that row, while a group whose only row is the pair (3, 12) is not reported.
    const auto isAffected = [&](const SetGrants::Row& row) {
        return row.first == setID || (row.second == SetGrants::kNoSet && setAndParents.contains(row.first));
    };
    // groupsWithGrant hands back a list of its own, so removeGrants may erase entries from
    // m_groupOprDevAccs during the loop.
    for (const std::int32_t groupID : groupsWithGrant(isAffected)) {
        SM_TRACE(Progress, "DevOprSetManager::delSOGInMemory>>group %d is affected", groupID);
        removeGrants(edit, groupID, {&everyGrantOnSet, 1});
        groups.push_back(groupID);
    }
    // The set leaves in three roles: as holder of objects, as parent of sub-sets and as sub-set of
    // others. Leaving one out would keep a dangling id in the relations.
    m_devSetIDandOIDs.clear(edit, setID);
    m_sogSogIDs.clear(edit, setID);
    m_sogSogIDs.removeEverywhere(edit, setID);
    eraseDevSet(edit, setID);
}

// Works for both kinds of set, and an id found in neither map changes nothing there. The caller
// must hold the CacheEdit.
void DevOprSetManager::eraseDevSet(CacheEdit& edit, std::int32_t setID)
{
    if (const auto subnet = m_eamDevSet.find(setID); subnet != m_eamDevSet.end()) {
        // The reference points into the entry of m_eamDevSet, so the index by DN has to be cleaned
        // before that entry is erased further down.
        const std::string& dn = subnet->second.OriginalID;
        edit.remember(m_eamDevSetsByDN, dn);
        m_eamDevSetsByDN[dn].erase(setID);
        // An empty id set must not stay behind: getEAMDevSetByOriginalID dereferences the first id
        // of whatever it finds under the DN.
        if (m_eamDevSetsByDN[dn].empty()) {
            m_eamDevSetsByDN.erase(dn);
        }
    }
    for (DevSets* sets : {&m_devSet, &m_eamDevSet}) {
        edit.remember(*sets, setID);
        sets->erase(setID);
    }
    // Resets the remembered root subnet, so that the id of a deleted set is not kept as a special
    // one.
    if (setID == m_special.rootSNDevSet) {
        edit.assign(m_special.rootSNDevSet, SetGrants::kNoSet);
    }
}

// Like the four methods after it, this changes the cache alone: nothing is written to the
// database, and neither the existence of the ids nor the protection of special sets is checked.
void DevOprSetManager::addSubSOGInMemory(std::int32_t setID, const IDList& subSetIDs)
{
    CacheEdit edit(m_lock);
    m_sogSogIDs.add(edit, setID, subSetIDs);
}

void DevOprSetManager::delSubSOGInMemory(std::int32_t setID, const IDList& subSetIDs)
{
    CacheEdit edit(m_lock);
    m_sogSogIDs.remove(edit, setID, subSetIDs);
}

void DevOprSetManager::addSubSOInMemory(std::int32_t setID, const std::set<std::string>& oids)
{
    CacheEdit edit(m_lock);
    m_devSetIDandOIDs.add(edit, setID, oids);
}

void DevOprSetManager::delSubSOInMemory(std::int32_t setID, const std::set<std::string>& oids)
{
    CacheEdit edit(m_lock);
    m_devSetIDandOIDs.remove(edit, setID, oids);
}

// Takes the object out of whichever sets hold it. It is the cache half of delMembersForAllDevSet
// for a single object.
void DevOprSetManager::delSOInMemory(const std::string& oid)
{
    CacheEdit edit(m_lock);
    m_devSetIDandOIDs.removeEverywhere(edit, oid);
}

} // namespace Nerbsm
