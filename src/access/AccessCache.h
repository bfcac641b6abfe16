#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/GrantTable.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"
#include "runtime/records/AccessRecords.h"

namespace Nerbsm {

class AccessType;
class CacheEdit;

/// The grants of groups on single objects, as tbl_AccessRec holds them, and which part of the table has been loaded.
///
/// Every call is atomic under the cache's own lock; callers that change grants hold `AccessMutex` for writing. A change
/// made inside a transaction of `SMDBTransactionManager` is taken back by a rollback. Outputs are appended to, in the
/// order of object and then group.
class AccessCache {
public:
    using Rows = std::vector<DBContentOfAccess>;

    /// These take what was just read from the table and mark it loaded. Rows of a part that is loaded already are
    /// passed over: there the cache is at least as new as they are.
    void insertAccessByGroup(const std::vector<std::int32_t>& groups, const Rows& rows);
    void insertAccessBySO(const std::string& oid, const Rows& rows);
    void insertAccessBySOType(std::int32_t typeID, const Rows& rows);
    /// Replaces every grant, and marks the whole table loaded.
    void setAllGroupAccess(const std::map<std::string, std::map<std::int32_t, AccessBitStruct>>& grants);
    void setCompletedLoadFlag(bool loaded);

    /// Takes no lock.
    bool isAllCacheLoaded() const { return m_completelyLoaded; }
    bool isCacheLoaded(std::int32_t groupID) const;
    bool isCacheLoadedBySO(const std::string& oid) const;
    bool isCacheLoadedBySOType(std::int32_t typeID) const;

    /// The segments that a row names replace the cached ones; nothing is ORed.
    void insertAccess(const Rows& rows);
    void insertAccess(const std::list<S_AccessRec>& records);
    /// Replaces only segments that are cached.
    void updateAccess(const Rows& rows);
    /// Removes the segments that the rows name, whatever their words.
    void deleteAccess(const Rows& rows);

    /// These also drop the loaded marks of what they remove.
    void deleteAccessByGroupList(const std::list<std::int32_t>& groups);
    void deleteAccessBySO(const std::string& oid);
    /// For objects whose OID is an id in decimal.
    void deleteAccessBySO(const std::list<std::int32_t>& objectIDs);
    void deleteAccessBySOType(std::int32_t typeID);

    /// Whether any of the groups holds the access on the object. The access's class is taken on trust.
    bool hasAccess(const AccessType& access, std::string_view oid, std::span<const std::int32_t> groups) const;
    /// Whether any of the groups holds any grant on the object.
    bool hasAnyGrant(std::string_view oid, std::span<const std::int32_t> groups) const;

    /// No segments and class 0 when nothing is cached.
    AccessBitStruct findAccess(const std::string& oid, std::int32_t groupID) const;
    void findAccessByGroup(std::int32_t groupID, Rows& rows) const;
    /// An object that the map already has keeps its row.
    void findAccessByGroup(std::int32_t groupID, std::map<std::string, DBContentOfAccess>& rows) const;
    void findAccessBySO(const std::string& oid, Rows& rows) const;
    void findAccessBySOType(std::int32_t typeID, Rows& rows) const;
    void findUserGroupBySO(const std::string& oid, std::vector<std::int32_t>& groups) const;
    void getAllAccess(Rows& rows) const;

    /// Traces the loaded marks.
    void dump() const;

private:
    // The caller holds the lock.
    void do_insertAccess(CacheEdit& edit, const DBContentOfAccess& row);
    void insertUnloaded(CacheEdit& edit, const Rows& rows);
    void store(CacheEdit& edit, const std::string& oid, std::int32_t groupID,
               const std::optional<AccessBitStruct>& grant);
    void dropObject(CacheEdit& edit, const std::string& oid);
    DBContentOfAccess rowOf(const std::string& oid, std::int32_t groupID) const;

    mutable RWLock m_lock;
    GrantTable m_grants;
    std::set<std::int32_t> m_cacheGroup;
    std::set<std::string> m_cacheSOID;
    std::set<std::int32_t> m_cacheSOTypeID;
    /// Read without the lock, by every decision; changed under it.
    std::atomic<bool> m_completelyLoaded = false;
};

struct AccessCacheSingleton : preinit_Singleton<AccessCache> {};

} // namespace Nerbsm
