#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/engine/EngineStatus.h"
#include "db/engine/RightRecords.h"
#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class auto_transaction;
class CacheEdit;

/// The rights of user groups on single sub-resources of objects, such as boards and ports.
///
/// A group is read from the database when it is first asked about, and then stays. A rollback of the caller's
/// transaction takes a change back. Callers hold `AccessMutex`, and for the changes in memory hold it for writing.
class SubResMgr {
public:
    /// Sub-resource OIDs by sub-resource type.
    using SubResources = std::map<std::int32_t, std::set<std::string>>;

    static SubResources byType(const SubResAccInfoSeq& items);

    /// For `queryGroupSubRes`.
    static constexpr std::int32_t kEveryType = 0;

    // When the database fails, the group holds nothing, and is read again next time.

    bool checkGroupSubResAcc(std::int32_t groupID, const std::string& oid, const std::string& subResOID,
                             std::int32_t type);
    std::set<std::string> queryGroupSubRes(std::int32_t groupID, const std::string& oid, std::int32_t type);

    // These change the database too, all or nothing and one at a time.

    /// Adds first, then removes. A removal takes the sub-resource whatever its type.
    EngineStatus allocateGroupSubRes(std::int32_t groupID, const std::string& oid, const SubResources& added,
                                     const SubResources& removed);
    /// Stores the rows as they are, held already or not.
    EngineStatus copyGroupSubRes(const std::vector<SMGroupSubResAccRel>& rights);

    /// Forgets every group read so far, so that each is read again when next asked about, as after a start. The
    /// caller holds `AccessMutex` for writing.
    void forgetGroups();

    // These follow, in memory, a change that the caller has made in the database.

    void deleteSubResByGroupIDInCache(std::int32_t groupID);
    void deleteSubResBySoOIDInCache(const std::string& oid);
    void deleteSubResByGroupAndSoOIDInCache(std::int32_t groupID, const std::string& oid);
    void deleteSubRes(const std::string& oid, const std::vector<std::string>& subResOIDs);
    /// The pairs that the two lists form, as far as the shorter goes.
    void deleteSubResWithType(const std::string& oid, const std::vector<std::string>& subResOIDs,
                              const std::vector<std::int32_t>& types);
    void updateSubRes(const std::string& oid, const SMSubResAccInfo& from, const SMSubResAccInfo& to);

private:
    using Rights = std::vector<SMGroupSubResAccRel>;
    using Objects = std::map<std::string, SubResources>;

    EngineStatus loadSubResByUsergroupID(std::int32_t groupID);
    /// Null when the group holds nothing on the object. The caller holds the lock.
    const SubResources* find(std::int32_t groupID, const std::string& oid) const;
    bool holds(std::int32_t groupID, const std::string& oid, const std::string& subResOID, std::int32_t type) const;
    /// Changes the rights of loaded groups in the database and in memory, and commits.
    EngineStatus store(auto_transaction& transaction, const Rights& added, const Rights& removed);
    void apply(const Rights& added, const Rights& removed);
    /// To be called before what a group holds on an object is changed.
    void rememberObject(CacheEdit& edit, std::int32_t groupID, const std::string& oid);
    /// Runs `change` on what each group holds on the object.
    void changeHolders(const std::string& oid, const std::function<void(SubResources&)>& change);

    mutable RWLock m_lock;
    std::unordered_map<std::int32_t, Objects> m_groups; ///< the groups that have been read, with or without rights
};

struct SubResMgrSingleton : preinit_Singleton<SubResMgr> {};

} // namespace Nerbsm
