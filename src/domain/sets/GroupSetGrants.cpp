// The groups' grants over sets, and finding groups by them.

#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/topology/SMEAMManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"

namespace Nerbsm {
namespace {

using Row = SetGrants::Row;
// Marks the unused half of a row and thereby its kind: (5, 0) makes device set 5 visible, (0, 9)
// grants application operation set 9, and (5, 12) allows operation set 12 on device set 5.
constexpr std::int32_t kNoSet = SetGrants::kNoSet;

/// The rows that a request names. An id of 0 is passed over: its row would stand for another kind of grant.
std::vector<Row> rowsOf(const DevOprAccStruct& grants)
{
    std::vector<Row> rows;
    for (const std::int32_t devSetID : grants.VisibleDevSet) {
        rows.emplace_back(devSetID, kNoSet);
    }
    for (const std::int32_t oprSetID : grants.AppOprSet) {
        rows.emplace_back(kNoSet, oprSetID);
    }
    // An id of 0 in either list above has produced the row (0, 0), so one erase serves both. Pairs
    // are filtered one by one below, because a pair with a single 0 would pass for one of the
    // other kinds. Visible sets 5 and 0, application set 9 and the pairs of 5 with 0 and 12 come
    // out as (5, 0), (0, 9), (5, 12).
    std::erase(rows, Row(kNoSet, kNoSet));
    for (const MOOprDevRelation& pairs : grants.DevMOOprRelation) {
        for (const std::int32_t oprSetID : pairs.operationSetIDs) {
            if (const Row row(pairs.deviceSetID, oprSetID); SetGrants::isPair(row)) {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

/// The device sets that granting the request makes visible, in its order.
std::vector<std::int32_t> devSetsOf(const DevOprAccStruct& grants)
{
    // Ids of 0 and duplicates are kept, unlike in rowsOf, so that checkGrantedSets gets to look up
    // each id of the request.
    std::vector<std::int32_t> setIDs = toVector(grants.VisibleDevSet);
    for (const MOOprDevRelation& pairs : grants.DevMOOprRelation) {
        setIDs.push_back(pairs.deviceSetID);
    }
    return setIDs;
}

// Decides whether an operation set may be granted on a device set. The wrong type is reported
// before a difference in series.
int checkPair(const S_DeviceSet& devSet, const SMOperationSetBasicInfo* oprSet)
{
    if (!oprSet) {
        return STATUS_UNKNOWN_OPERATION_SET;
    }
    int status = STATUS_OK;
    if (oprSet->type != OperationSetType::kMO && oprSet->type != OperationSetType::kDefaultMO) {
        status = STATUS_UNKNOWN_OPERATION_SET;
    } else if (oprSet->SeriesID != 0 && devSet.SeriesID != 0 && oprSet->SeriesID != devSet.SeriesID) {
        status = STATUS_DIFFERENT_SERIES;
    }
    // With agent support on, a mismatch of type or series is traced and accepted. An operation set
    // that does not exist was already refused above and gets no such exception.
    if (status != STATUS_OK && SMGlobalInfo::getSupportTovinAgent()) {
        SM_TRACE(Detail, "DevOprSetManager::insertGroupOprDevAccess>>the agent may pair the unlike sets %d and %d",
                 devSet.ID, oprSet->ID);
        return STATUS_OK;
    }
    return status;
}

} // namespace

// Returns the shared empty m_noGrants for a group without an entry, so a lookup does not create
// one. The reference may lead into the cache, so it must be used under the lock.
const SetGrants& DevOprSetManager::grantsOf(std::int32_t groupID) const
{
    const auto grants = m_groupOprDevAccs.find(groupID);
    return grants == m_groupOprDevAccs.end() ? m_noGrants : grants->second;
}

// Stores the rows the group does not hold yet and reports them in added. The checks and the
// comparison run under a read guard that ends before the database call; the cache follows once
// that has succeeded. offendingID is written only when a set is refused.
int DevOprSetManager::insertGroupOprDevAccess(std::int32_t groupID, const DevOprAccStruct& grants,
                                              std::int32_t& offendingID, bool& visibleSetsChanged,
                                              DevOprAccRelation& added)
{
    visibleSetsChanged = false;
    added = {};
    Rows rows = rowsOf(grants);
    // Granting operations on a device set also makes it visible, so each set named in a pair gets
    // a visibility row. For a request with nothing but the pair (5, 12) the rows are (5, 12) and
    // (5, 0).
    for (const std::int32_t devSetID : devSetsOf(grants)) {
        rows.emplace_back(devSetID, kNoSet);
    }
    {
        const ReadGuard guard(m_lock);
        if (const int status = checkGrantedSets(grants, offendingID); status != STATUS_OK) {
            SM_TRACE(Failure, "DevOprSetManager::insertGroupOprDevAccess>>set %d is refused with %d", offendingID,
                     status);
            return status;
        }
        // Continuing that example, a group that holds (5, 0) already gets (5, 12) alone, and
        // visibleSetsChanged stays false.
        std::erase_if(rows, [&held = grantsOf(groupID)](const Row& row) { return held.holds(row); });
    }
    // A temporary SetGrants is used because its byKind can split the new rows into the form that
    // added needs.
    SetGrants fresh;
    fresh.add(rows);
    if (fresh.rows().empty()) {
        return STATUS_OK;
    }
    if (SMDBEngine::insertGroupDevOprRelation(groupID, {fresh.rows().begin(), fresh.rows().end()}) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::insertGroupOprDevAccess>>database error");
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    edit.remember(m_groupOprDevAccs, groupID);
    m_groupOprDevAccs[groupID].add(fresh.rows());
    added = fresh.byKind();
    visibleSetsChanged = !added.VisibleDevSet.empty();
    return STATUS_OK;
}

// Stops at the first set that does not fit and names it in offendingID. The caller must hold the
// lock, as the lookups return pointers into the cache.
int DevOprSetManager::checkGrantedSets(const DevOprAccStruct& grants, std::int32_t& offendingID) const
{
    const auto refuse = [&](std::int32_t setID, int status) {
        offendingID = setID;
        return status;
    };
    for (const std::int32_t devSetID : devSetsOf(grants)) {
        if (!findDevSet(devSetID)) {
            return refuse(devSetID, STATUS_UNKNOWN_DEVICE_SET);
        }
    }
    for (const std::int32_t oprSetID : grants.AppOprSet) {
        if (!findOprSet(oprSetID)) {
            return refuse(oprSetID, STATUS_UNKNOWN_OPERATION_SET);
        }
    }
    for (const MOOprDevRelation& pairs : grants.DevMOOprRelation) {
        // An empty operation list is a warning and no refusal: the device set still becomes
        // visible to the group.
        if (pairs.operationSetIDs.length() == 0) {
            SM_TRACE(Warning, "DevOprSetManager::insertGroupOprDevAccess>>no operation set for device set %d",
                     pairs.deviceSetID);
        }
        for (const std::int32_t oprSetID : pairs.operationSetIDs) {
            // Dereferencing findDevSet is valid because the first loop has covered the device sets
            // of the pairs too. Moving or narrowing that loop would make this a null dereference.
            if (const int status = checkPair(*findDevSet(pairs.deviceSetID), findOprSet(oprSetID));
                status != STATUS_OK) {
                return refuse(oprSetID, status);
            }
        }
    }
    return STATUS_OK;
}

// Succeeds without touching the database if the cache has no entry for the group.
int DevOprSetManager::deleteGroupOprDevAccess(std::int32_t groupID, const DevOprAccStruct& grants,
                                              bool& visibleSetsChanged)
{
    visibleSetsChanged = false;
    if (const ReadGuard guard(m_lock); !m_groupOprDevAccs.contains(groupID)) {
        return STATUS_OK;
    }
    // Names just the rows in the request. Unlike granting, revoking a pair does not add the
    // visibility row of its device set to the list.
    const Rows rows = rowsOf(grants);
    if (SMDBEngine::deleteGroupDevOprRelation(groupID, rows) != STATUS_OK) {
        SM_TRACE(Failure, "DevOprSetManager::deleteGroupOprDevAccess>>database error");
        return STATUS_ERR;
    }

    CacheEdit edit(m_lock);
    // Kept as a vector of its own, so that it outlasts the removal and can be compared afterwards.
    // grantsOf is asked again below because removeGrants may have erased the entry.
    const std::vector<std::int32_t> visibleBefore = grantsOf(groupID).visibleDevSets();
    removeGrants(edit, groupID, rows);
    visibleSetsChanged = grantsOf(groupID).visibleDevSets() != visibleBefore;
    return STATUS_OK;
}

// The caller must hold the CacheEdit. For a group without an entry, operator[] creates one, and
// the test for emptiness takes it out again.
void DevOprSetManager::removeGrants(CacheEdit& edit, std::int32_t groupID, std::span<const Row> rows)
{
    edit.remember(m_groupOprDevAccs, groupID);
    SetGrants& grants = m_groupOprDevAccs[groupID];
    grants.remove(rows);
    // Groups without grants have no entry, which deleteGroupOprDevAccess relies on for its early
    // return.
    if (grants.rows().empty()) {
        m_groupOprDevAccs.erase(groupID);
    }
}

// Drops the group's grants from the cache alone; the database is not touched.
void DevOprSetManager::deleteGroupInCache(std::int32_t groupID)
{
    CacheEdit edit(m_lock);
    edit.remember(m_groupOprDevAccs, groupID);
    m_groupOprDevAccs.erase(groupID);
}

void DevOprSetManager::getDevOprAccByGroup(std::int32_t groupID, DevOprAccStruct& grants) const
{
    const ReadGuard guard(m_lock);
    const DevOprAccRelation held = grantsOf(groupID).byKind();
    grants.VisibleDevSet = toSequence<longSeq>(held.VisibleDevSet);
    grants.AppOprSet = toSequence<longSeq>(held.AppOprSet);
    grants.DevMOOprRelation = toSequence<MOOprDevRelationSeq>(held.DevMOOprRelation, [](const auto& pairs) {
        return MOOprDevRelation{pairs.first, toSequence<longSeq>(pairs.second)};
    });
}

void DevOprSetManager::getAppAccFromDevOprSetAccByGroupID(std::int32_t groupID, IDList& accessIDs) const
{
    const ReadGuard guard(m_lock);
    IDSet held;
    // Rows with no device set are the application operation sets. The accesses are gathered with
    // the nesting in m_opgOpgIDs taken into account, and the set removes those reached by more
    // than one way.
    for (const Row& row : grantsOf(groupID).rowsOn(kNoSet)) {
        held.merge(m_oprSetIDandAccessIDs.itemsWithin(row.second, m_opgOpgIDs));
    }
    accessIDs.assign(held.begin(), held.end());
}

void DevOprSetManager::getGroupIDByVisableDevSetID(std::int32_t devSetID, IDList& groups) const
{
    getGroupIDByVisableDevSetID(IDSet{devSetID}, groups);
}

// Replaces the contents of groups. Pairs do not count as seeing a set: (5, 12) alone does not
// match device set 5, (5, 0) does. Callers may already hold m_lock.
void DevOprSetManager::getGroupIDByVisableDevSetID(const IDSet& devSetIDs, IDList& groups) const
{
    const ReadGuard guard(m_lock);
    groups = groupsWithGrant([&](const Row& row) { return row.second == kNoSet && devSetIDs.contains(row.first); });
}

// Collects the sets that hold the object directly and those that hold such a set. The caller must
// hold the lock.
DevOprSetManager::IDSet DevOprSetManager::setsListing(const std::string& oid) const
{
    const auto direct = m_devSetIDandOIDs.holdersOf(oid);
    return m_sogSogIDs.withHolders({direct.begin(), direct.end()});
}

void DevOprSetManager::getGroupByOIDByVisDevSet(const std::string& oid, IDList& groups) const
{
    const ReadGuard guard(m_lock);
    getGroupIDByVisableDevSetID(setsListing(oid), groups);
}

// Wider than getGroupByOIDByVisDevSet in two ways: it adds the subnet sets of the object's
// parents, and it accepts each kind of grant on a device set, pairs included.
void DevOprSetManager::getRelationGroupByOID(const std::string& oid, IDList& groups) const
{
    std::set<std::string> above;
    // Asked before m_lock is taken, so the lock is not held during the call into the other
    // manager.
    SMEAMManagerSingleton::instance()->getAllParent(oid, above);

    const ReadGuard guard(m_lock);
    IDSet setIDs = setsListing(oid);
    for (const std::string& dn : above) {
        if (S_DeviceSet subnet; getEAMDevSetByOriginalID(dn, subnet) == STATUS_OK) {
            setIDs.insert(subnet.ID);
        }
    }
    groups = groupsWithGrant([&](const Row& row) { return setIDs.contains(row.first); });
}

// An unknown DN leaves seeing empty, so groups is emptied and no error is given.
void DevOprSetManager::getRelationGroupBySubOID(const std::string& dn, IDSet& groups) const
{
    const ReadGuard guard(m_lock);
    IDList seeing;
    if (S_DeviceSet subnet; getEAMDevSetByOriginalID(dn, subnet) == STATUS_OK) {
        getGroupIDByVisableDevSetID(subnet.ID, seeing);
    }
    groups = IDSet(seeing.begin(), seeing.end());
}

// Appends to groups, so results of several calls can be collected. Both application grants such as
// (0, 9) and pairs such as (5, 9) match operation set 9; the test against kNoSet keeps visibility
// rows out.
void DevOprSetManager::getGroupIDByOprSet(const IDSet& oprSetIDs, IDList& groups) const
{
    const ReadGuard guard(m_lock);
    groups.splice(groups.end(), groupsWithGrant([&](const Row& row) {
                      return row.second != kNoSet && oprSetIDs.contains(row.second);
                  }));
}

// Includes groups that hold the operation set through a parent set. The list has to be cleared
// here because getGroupIDByOprSet appends.
void DevOprSetManager::getAllGroupIDByOprSet(std::int32_t oprSetID, IDList& groups) const
{
    groups.clear();
    const ReadGuard guard(m_lock);
    getGroupIDByOprSet(m_opgOpgIDs.withHolders({oprSetID}), groups);
}

} // namespace Nerbsm
