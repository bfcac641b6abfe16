/*
 * Holds a copy in memory of the grants that groups have on single objects and answers access
 * questions from it. A grant belongs to a pair of object and group and consists of segments of
 * four words. Loaders bring in database rows and then mark the group, object or class as loaded;
 * while a mark stands, further loads for it are passed over. Changes to a single pair go through
 * store, which leaves an undo step for a rollback. Public methods take m_lock themselves and some
 * call each other under it, so the lock must let its holder in again.
 */
#include "access/AccessCache.h"

#include <algorithm>

#include "db/core/CacheEdit.h"
#include "platform/log/Trace.h"
#include "runtime/Text.h"
#include "statictype/SOType.h"

namespace Nerbsm {
namespace {

using Cell = GrantTable::Cell;

// For group 3 on object 12 with segment 0 holding 5, 0, 0, 0 this gives "Group:3; SOID:12; Seg :0;
// Acc :5; Acc :0; Acc :0; Acc :0". The class is left out.
std::string describe(const DBContentOfAccess& row)
{
    std::string text = "Group:" + std::to_string(row.GroupID) + "; SOID:" + row.SOID;
    for (const auto& [segment, words] : row.ACC) {
        text += "; Seg :" + std::to_string(segment);
        for (const std::int32_t word : words) {
            text += "; Acc :" + std::to_string(word);
        }
    }
    return text;
}

void traceGrant(const AccessBitStruct& grant)
{
    // The level is tested first to spare building the text when it would not be written.
    if (!Nerb::TraceClient::isOn(Nerb::TraceLevel::Progress)) {
        return;
    }
    std::string text = "AccessCache::findAccess>>{eaxm:[SegNo:ACC1:ACC2:ACC3:ACC4]}";
    for (const auto& [segment, words] : grant.ACC) {
        text += Nerb::formatTrace(",[%d:%d:%d:%d:%d]", {segment, words[0], words[1], words[2], words[3]});
    }
    writefulllog(text, kTracePieceLength);
}

// Registers an undo step only if the key is new; otherwise a rollback would also remove a mark
// that an earlier load had set. The step copies the key but refers to the set, which must outlive
// the transaction.
template <class Key>
void mark(CacheEdit& edit, std::set<Key>& marks, const Key& key)
{
    if (marks.insert(key).second) {
        edit.onUndo([&marks, key] { marks.erase(key); });
    }
}

// The reverse of mark: the undo step puts a mark back only if this call really removed one.
template <class Key>
void unmark(CacheEdit& edit, std::set<Key>& marks, const Key& key)
{
    if (marks.erase(key) != 0) {
        edit.onUndo([&marks, key] { marks.insert(key); });
    }
}

bool holdsBit(GrantTable::Cells grant, AccessBitPlace bit)
{
    const auto cell = std::ranges::find(grant, bit.segment, &Cell::segment);
    return cell != grant.end() && (cell->words[bit.word] & bit.mask) != 0;
}

bool holdsAccess(GrantTable::Cells grant, const SOType& type, std::int32_t accessID)
{
    // Only an answer of exactly 1 counts as held.
    return type.checkAccess(GrantTable::segmentsOf(grant), accessID) == 1;
}

/// `holds` is asked only about a grant that exists and has a class.
template <class Holds>
bool groupHasAccess(GrantTable::Cells cellsOnObject, std::int32_t groupID, Holds holds)
{
    const GrantTable::Cells grant = GrantTable::ofGroup(cellsOnObject, groupID);
    // The order matters: front needs at least one cell, and a grant with class 0 has no class to
    // ask, so it gives no access.
    if (grant.empty() || grant.front().typeID == 0 || !holds(grant)) {
        return false;
    }
    SM_TRACE(Progress, "AccessCache::findAccessPolicy>>return have access.");
    return true;
}

} // namespace

void AccessCache::insertAccessByGroup(const std::vector<std::int32_t>& groups, const Rows& rows)
{
    CacheEdit edit(m_lock);
    if (m_completelyLoaded || groups.empty()) {
        return;
    }
    SM_TRACE(Progress, "AccessCache::insertAccessByGroup>>Number of groups : %d, Number of accesses : %d",
             groups.size(), rows.size());
    // The rows go in before the marks are set. The other way round, insertUnloaded would find the
    // groups marked and pass their rows over.
    insertUnloaded(edit, rows);
    for (const std::int32_t groupID : groups) {
        mark(edit, m_cacheGroup, groupID);
    }
}

void AccessCache::insertAccessBySO(const std::string& oid, const Rows& rows)
{
    CacheEdit edit(m_lock);
    // Asked again under the write lock, because another thread may have loaded the object while
    // the caller was reading its rows.
    if (!isCacheLoadedBySO(oid)) {
        insertUnloaded(edit, rows);
        mark(edit, m_cacheSOID, oid);
    }
}

void AccessCache::insertAccessBySOType(std::int32_t typeID, const Rows& rows)
{
    CacheEdit edit(m_lock);
    if (!isCacheLoadedBySOType(typeID)) {
        insertUnloaded(edit, rows);
        mark(edit, m_cacheSOTypeID, typeID);
    }
}

// A reader may have fetched its rows just before a revocation; taking them now would bring the right back.
void AccessCache::insertUnloaded(CacheEdit& edit, const Rows& rows)
{
    for (const DBContentOfAccess& row : rows) {
        // One mark of the three is enough to pass a row over. Say object 12 is being loaded with
        // rows for groups 3 and 4, and only group 3 is marked: the row of group 4 is taken, while
        // for group 3 the cache already has what counts.
        if (!m_cacheGroup.contains(row.GroupID) && !m_cacheSOID.contains(row.SOID) &&
            !m_cacheSOTypeID.contains(row.SOTypeID)) {
            do_insertAccess(edit, row);
        }
    }
}

void AccessCache::setAllGroupAccess(const std::map<std::string, std::map<std::int32_t, AccessBitStruct>>& grants)
{
    // The new table is built before the lock is taken, so that readers wait only for the exchange.
    GrantTable table;
    for (const auto& [oid, groups] : grants) {
        for (const auto& [groupID, grant] : groups) {
            table.put(oid, groupID, grant);
        }
    }
    CacheEdit edit(m_lock);
    edit.assign(m_grants, std::move(table));
    edit.assign(m_completelyLoaded, true);
}

void AccessCache::setCompletedLoadFlag(bool loaded)
{
    CacheEdit edit(m_lock);
    // Only the flag changes. Once it is cleared, the cached grants stay and the marks of single
    // groups, objects and classes decide again what counts as loaded.
    edit.assign(m_completelyLoaded, loaded);
}

bool AccessCache::isCacheLoaded(std::int32_t groupID) const
{
    const ReadGuard guard(m_lock);
    // Grants of the group that came in with an object or a class do not count as loading it, since
    // it may have more.
    return m_completelyLoaded || m_cacheGroup.contains(groupID);
}

bool AccessCache::isCacheLoadedBySO(const std::string& oid) const
{
    const ReadGuard guard(m_lock);
    return m_completelyLoaded || m_cacheSOID.contains(oid);
}

bool AccessCache::isCacheLoadedBySOType(std::int32_t typeID) const
{
    const ReadGuard guard(m_lock);
    return m_completelyLoaded || m_cacheSOTypeID.contains(typeID);
}

void AccessCache::insertAccess(const Rows& rows)
{
    CacheEdit edit(m_lock);
    for (const DBContentOfAccess& row : rows) {
        do_insertAccess(edit, row);
    }
}

void AccessCache::insertAccess(const std::list<S_AccessRec>& records)
{
    CacheEdit edit(m_lock);
    for (const S_AccessRec& record : records) {
        // Each record carries one segment. Records of the same object and group add up to one
        // grant, because do_insertAccess merges them into what is cached.
        const AccessWords words{record.ACC1, record.ACC2, record.ACC3, record.ACC4};
        do_insertAccess(edit, {record.SOTypeID, record.SOID, record.GroupID, {{record.SegmentNo, words}}});
    }
}

void AccessCache::do_insertAccess(CacheEdit& edit, const DBContentOfAccess& row)
{
    SM_TRACE(Progress, "AccessCache::do_insertAccess>> DBContentOfAccess is : %s ", describe(row));
    // Starting from the cached grant keeps the segments that the row does not name. With 0 and 1
    // cached and a row naming 1 and 2, segment 0 stays, 1 gets the new words and 2 is added.
    AccessBitStruct grant = m_grants.find(row.SOID, row.GroupID).value_or(AccessBitStruct());
    for (const auto& [segment, words] : row.ACC) {
        grant.ACC[segment] = words;
    }
    SM_TRACE(Detail, "AccessCache::do_insertAccess>>ite->second.size()=%d", grant.ACC.size());
    grant.SOTypeID = row.SOTypeID;
    store(edit, row.SOID, row.GroupID, grant);
}

void AccessCache::updateAccess(const Rows& rows)
{
    CacheEdit edit(m_lock);
    for (const DBContentOfAccess& row : rows) {
        SM_TRACE(Progress, "AccessCache::updateAccess>> DBContentOfAccess is : %s ", describe(row));
        // For a pair that is not cached this is an empty grant, so each segment of the row ends in
        // the warning and none is added. The class in the row is not looked at.
        AccessBitStruct grant = m_grants.find(row.SOID, row.GroupID).value_or(AccessBitStruct());
        for (const auto& [segment, words] : row.ACC) {
            if (const auto cached = grant.ACC.find(segment); cached != grant.ACC.end()) {
                cached->second = words;
            } else {
                SM_TRACE(Warning, "AccessCache::updateAccess>> can not find segment : %d ", segment);
            }
        }
        store(edit, row.SOID, row.GroupID, grant);
    }
}

void AccessCache::deleteAccess(const Rows& rows)
{
    CacheEdit edit(m_lock);
    for (const DBContentOfAccess& row : rows) {
        SM_TRACE(Progress, "AccessCache::deleteAccess>> DBContentOfAccess is : %s ", describe(row));
        std::optional<AccessBitStruct> grant = m_grants.find(row.SOID, row.GroupID);
        if (!grant) {
            continue;
        }
        std::erase_if(grant->ACC, [&](const auto& segment) { return row.ACC.contains(segment.first); });
        // When the last segment is gone, the pair itself is removed. With 0 and 1 cached, a row
        // naming 1 leaves segment 0, and a later row naming 0 takes the grant out.
        store(edit, row.SOID, row.GroupID, grant->ACC.empty() ? std::nullopt : grant);
    }
}

void AccessCache::deleteAccessByGroupList(const std::list<std::int32_t>& groups)
{
    CacheEdit edit(m_lock);
    for (const std::int32_t groupID : groups) {
        for (const std::string& oid : m_grants.objectsOf(groupID)) {
            store(edit, oid, groupID, std::nullopt);
        }
        // If the mark stayed, insertUnloaded would pass over rows that are read for this group
        // later.
        unmark(edit, m_cacheGroup, groupID);
    }
}

void AccessCache::deleteAccessBySO(const std::string& oid)
{
    CacheEdit edit(m_lock);
    dropObject(edit, oid);
    // Only the object's own mark goes. For its groups and class, if marked, the object now counts
    // as having no grants.
    unmark(edit, m_cacheSOID, oid);
}

void AccessCache::deleteAccessBySO(const std::list<std::int32_t>& objectIDs)
{
    // The outer guard spans the whole list, so that no reader sees only some of the objects
    // dropped. Each call inside takes the lock again and keeps its own undo steps.
    const WriteGuard guard(m_lock);
    for (const std::int32_t objectID : objectIDs) {
        deleteAccessBySO(std::to_string(objectID));
    }
}

void AccessCache::deleteAccessBySOType(std::int32_t typeID)
{
    CacheEdit edit(m_lock);
    // The first cell decides the class for the whole object, so the grants of all groups on it go
    // together.
    const auto isOfType = [&](GrantTable::Cells cells) { return cells.front().typeID == typeID; };
    for (const std::string& oid : m_grants.objectsWhere(isOfType)) {
        dropObject(edit, oid);
    }
    unmark(edit, m_cacheSOTypeID, typeID);
}

void AccessCache::dropObject(CacheEdit& edit, const std::string& oid)
{
    for (const std::int32_t groupID : m_grants.groupsOn(oid)) {
        store(edit, oid, groupID, std::nullopt);
    }
}

void AccessCache::store(CacheEdit& edit, const std::string& oid, std::int32_t groupID,
                        const std::optional<AccessBitStruct>& grant)
{
    // The old grant is read before it is overwritten; for a pair that was not cached it is empty,
    // and putting that back removes the pair. If one transaction takes a pair from A to B to C,
    // the steps hold A and B, so they must run newest first to end at A.
    if (edit.isUndoable()) {
        edit.onUndo([this, oid, groupID, old = m_grants.find(oid, groupID)] { m_grants.put(oid, groupID, old); });
    }
    m_grants.put(oid, groupID, grant);
}

bool AccessCache::hasAccess(const AccessType& access, std::string_view oid, std::span<const std::int32_t> groups) const
{
    // The access "*", which asks for the whole class, has no bit of its own.
    const auto holds = [&](GrantTable::Cells grant) {
        // A positive bit number is looked up directly in its segment and word; for zero or less
        // the class judges the grant's segments as a whole.
        return access.getAccessBit() > 0 ? holdsBit(grant, AccessBitPlace(access.getAccessBit()))
                                         : holdsAccess(grant, access.getSOType(), access.getAccessID());
    };
    const ReadGuard guard(m_lock);
    const GrantTable::Cells cells = m_grants.cellsOn(oid);
    return std::ranges::any_of(groups, [&](std::int32_t groupID) { return groupHasAccess(cells, groupID, holds); });
}

bool AccessCache::hasAnyGrant(std::string_view oid, std::span<const std::int32_t> groups) const
{
    if (groups.empty()) {
        return false;
    }
    const ReadGuard guard(m_lock);
    const GrantTable::Cells cells = m_grants.cellsOn(oid);
    // Neither class nor words matter here, so a group can pass this test and still be refused by
    // hasAccess.
    return std::ranges::any_of(groups,
                               [&](std::int32_t groupID) { return !GrantTable::ofGroup(cells, groupID).empty(); });
}

AccessBitStruct AccessCache::findAccess(const std::string& oid, std::int32_t groupID) const
{
    const ReadGuard guard(m_lock);
    const std::optional<AccessBitStruct> grant = m_grants.find(oid, groupID);
    if (grant) {
        traceGrant(*grant);
    }
    return grant.value_or(AccessBitStruct());
}

void AccessCache::findAccessByGroup(std::int32_t groupID, Rows& rows) const
{
    const ReadGuard guard(m_lock);
    // The guard covers the whole loop because rowOf looks each pair up again and needs it to be
    // still there.
    for (const std::string& oid : m_grants.objectsOf(groupID)) {
        rows.push_back(rowOf(oid, groupID));
    }
}

void AccessCache::findAccessByGroup(std::int32_t groupID, std::map<std::string, DBContentOfAccess>& rows) const
{
    const ReadGuard guard(m_lock);
    for (const std::string& oid : m_grants.objectsOf(groupID)) {
        rows.try_emplace(oid, rowOf(oid, groupID));
    }
}

void AccessCache::findAccessBySO(const std::string& oid, Rows& rows) const
{
    const ReadGuard guard(m_lock);
    for (const std::int32_t groupID : m_grants.groupsOn(oid)) {
        rows.push_back(rowOf(oid, groupID));
    }
}

void AccessCache::findAccessBySOType(std::int32_t typeID, Rows& rows) const
{
    const ReadGuard guard(m_lock);
    // Selects objects on which at least one cell has the class; the rows are filtered again
    // because each grant has its own class. If group 3 holds object 12 with class 5 and group 4
    // holds it with class 6, asking for 5 returns only the row of group 3.
    const auto hasType = [&](GrantTable::Cells cells) { return std::ranges::count(cells, typeID, &Cell::typeID) > 0; };
    for (const std::string& oid : m_grants.objectsWhere(hasType)) {
        for (const std::int32_t groupID : m_grants.groupsOn(oid)) {
            if (DBContentOfAccess row = rowOf(oid, groupID); row.SOTypeID == typeID) {
                rows.push_back(std::move(row));
            }
        }
    }
}

void AccessCache::findUserGroupBySO(const std::string& oid, std::vector<std::int32_t>& groups) const
{
    const ReadGuard guard(m_lock);
    // Groups that the caller's list already has are appended again.
    std::ranges::copy(m_grants.groupsOn(oid), std::back_inserter(groups));
}

void AccessCache::getAllAccess(Rows& rows) const
{
    const ReadGuard guard(m_lock);
    for (const std::string& oid : m_grants.objectsWhere([](GrantTable::Cells) { return true; })) {
        findAccessBySO(oid, rows);
    }
}

DBContentOfAccess AccessCache::rowOf(const std::string& oid, std::int32_t groupID) const
{
    // The callers take the pair from the table, so the grant is there.
    AccessBitStruct grant = m_grants.find(oid, groupID).value(); // NOLINT(bugprone-unchecked-optional-access)
    return {grant.SOTypeID, oid, groupID, std::move(grant.ACC)};
}

void AccessCache::dump() const
{
    SM_TRACE(Progress, "AccessCache::dump>>Begin to dump AccessCache");
    const ReadGuard guard(m_lock);
    // The sets hold only keys that are loaded, so the flag is always printed as true. The flag for
    // the whole table is not traced.
    for (const std::int32_t groupID : m_cacheGroup) {
        SM_TRACE(Progress, "AccessCache::dump>>m_cacheGroup>>group id: %d, load flag: %d", groupID, true);
    }
    for (const std::string& oid : m_cacheSOID) {
        SM_TRACE(Progress, "AccessCache::dump>>m_cacheSOID>>SOOID: %s, load flag: %d", oid, true);
    }
    for (const std::int32_t typeID : m_cacheSOTypeID) {
        SM_TRACE(Progress, "AccessCache::dump>>m_cacheSOTypeID>>SOType id: %d, load flag: %d", typeID, true);
    }
}

} // namespace Nerbsm
