#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/AllowList.h"
#include "db/core/SMDBResult.h"
#include "framework/SMManagerBase.h"
#include "runtime/Singleton.h"
#include "runtime/records/AccessParam.h"
#include "runtime/records/AccessRecords.h"

class NerbDBConnPool;

namespace Nerbsm {

class SOType;

/// The access engine: decides requests, and keeps the grants on single objects in the database and in `AccessCache`.
/// It also builds and owns the record layer that the whole service shares.
///
/// Callers hold `AccessMutex`: for reading around a decision or a query, for writing around a change. `transID` is the
/// caller's transaction, or `kNoTransaction`. A change is all or nothing, and the caller's rollback takes it back in
/// the cache as well. A failed database call is answered with the mapper's result. Outputs are appended to unless
/// stated.
class AccessCenter : public SMManagerBase {
public:
    using Rows = std::vector<DBContentOfAccess>;
    using SOClassType = SMGlobalInfo::SOClassType;

    AccessCenter() = default;
    /// Deletes the record layer and the static-type, view and security-object caches.
    ~AccessCenter() override;

    /// `SUCCESS` or `FAILURE`. What was built before a failure stays until the engine is deleted.
    short init();
    /// Looks again for where the row ids go on, after rows were written around the id generator.
    void refreshID();
    /// The daily refresh of the table statistics.
    void startTimer() const;
    void stopTimer() const;

    // Decisions. `AccessDecision` gives the same answers without the records.

    /// Sets the grant flag of every request that is granted, and clears none. Anything but `SUCCESS` means that the
    /// groups' grants could not be loaded and nothing was decided.
    short check(AccessParam& param, bool checkSOExist) const;
    /// `check` on existing objects. `allGranted` means something only together with `SUCCESS`.
    short Combinedcheck(AccessParam& param, bool& allGranted) const;

    /// Reloads the allow list of restricted mode. `FAILURE` leaves it empty.
    short getRestrictAccessInfo();
    /// False when restricted mode is on and forbids the access.
    bool isRestrictAccess(SOClassType classType, std::wstring_view className, std::wstring_view accessName) const;

    // Loading: nothing is read twice.

    SMDBResult loadAllAccess(short transID) const;
    SMDBResult loadAccessByGroup(const std::vector<std::int32_t>& groups, short transID) const;

    // Queries. A `GrantAccess` stands for one access on one object and lists the groups that hold it; a grant of every
    // access of the class is the one access "*".

    SMDBResult findUserGroupBySO(const std::string& oid, std::vector<std::int32_t>& groups, short transID) const;
    /// An empty `oid` asks for every object of the class.
    SMDBResult queryByObject(SOClassType classType, const std::wstring& className, const std::string& oid,
                             std::vector<GrantAccess>& grants, short transID) const;
    SMDBResult queryByObjectForUpdate(SOClassType classType, const std::wstring& className, const std::string& oid,
                                      std::vector<GrantAccess>& grants, short transID, bool rollback) const;
    SMDBResult queryByGroup(const std::vector<std::int32_t>& groups, std::vector<GrantAccess>& grants,
                            short transID) const;
    /// Replaces `grants` by the group's grants on managed objects.
    SMDBResult queryByGroup(std::int32_t groupID, AuthInfoSeq& grants, short transID) const;
    /// Replaces both sequences, which run in parallel: one entry for each segment of each grant.
    SMDBResult queryByGroup(std::int32_t groupID, SOSeq& objects, ExpandAccBitInfoSeq& words, short transID) const;
    /// Replaces `words` by the segments of the grants of `groups[i]` on `oids[i]`.
    SMDBResult queryAccessBit(const stringSeq& oids, const longSeq& groups, ExpandAccBitInfoSeq& words,
                              short transID) const;
    /// The objects that the groups manage by any means, or "*" alone for all. Leaves `oids` sorted and free of repeats.
    SMDBResult queryManagedSO(const std::vector<std::int32_t>& groups, std::list<std::string>& oids,
                              short transID) const;
    /// Replaces `grants` by every grant of every group.
    SMDBResult queryAllAccessOfGroup(AuthInfoSeq& grants, short transID) const;
    /// Replaces `accessIDs` by the accesses of application classes that the group is granted.
    void getAppAccFromAccBitsByGroupID(std::int32_t groupID, std::list<std::int32_t>& accessIDs) const;
    /// The engine keeps no earlier grants, so this only leaves a trace line.
    void clearOldGrantAccess() const;

    // Changes. A record that names an unknown access is passed over; one that names an access of another class throws
    // SM_SECURITYOBJECT_UPDATED before anything is written. The flag and the two row lists are reset by each call.

    /// Grants the accesses and those they depend on. `newMOGrant`: the group had no grant yet on one of the managed
    /// objects. Throws SM_UNKNOWN_SECURITY_OBJECT for an unknown object.
    SMDBResult insertGroupAccess(short transID, std::int32_t groupID, const AccessRecordSeq& records, bool& newMOGrant,
                                 Rows& updated, Rows& inserted) const;
    /// Revokes the accesses and those that depend on them; with a managed object's managed right, all on that object.
    /// An unknown object is passed over. Emptying a segment also drops the group's sub-resource rights on the object.
    SMDBResult deleteGroupAccess(short transID, std::int32_t groupID, const AccessRecordSeq& records,
                                 bool& managedRightRemoved, Rows& updated, Rows& deleted) const;
    /// Applies prepared rows of any groups: first the deletions, then the insertions.
    SMDBResult updateGroupAccess(const Rows& deleted, const Rows& inserted, short transID) const;
    SMDBResult deleteAccessByGrp(std::int32_t groupID, short transID) const;
    /// An empty `oid` means every object of the class.
    SMDBResult deleteAccessBySO(SOClassType classType, const std::wstring& className, const std::string& oid,
                                short transID) const;
    /// Takes one access of a class out of every grant.
    SMDBResult deleteAccessByAccessName(SOClassType classType, const std::wstring& className,
                                        const std::wstring& accessName, short transID) const;

    // Automatic grants. These only build rows, which the caller stores; a failure is traced and builds none.

    /// The access names that the settings grant on new objects of the class; "*" stands for all.
    std::vector<std::wstring> getGrantInfo(const std::wstring& className) const;
    /// One row for each group, with the class's rules and, on a managed object, the managed right.
    void processAutoGrantAcc(const SOType& type, const std::list<std::int32_t>& groups, const std::string& oid,
                             Rows& rows) const;
    /// Replaces `rows` by those of `processAutoGrantAcc`, unless the managed-object class is unknown.
    void autoGrantAccToGroups(const std::string& className, const std::list<std::int32_t>& groups,
                              const std::string& oid, Rows& rows) const;
    /// Replaces `rows` by the grants of the groups whose policy covers new objects of the class and that manage the
    /// parent, and appends those groups to `groups`.
    void autoGrantNewMOTypeAcc(const std::string& parentOID, const std::string& className, const std::string& oid,
                               std::list<std::int32_t>& groups, Rows& rows) const;
    /// The grants on a node that `creator` made: for the creator's private group, which is created when missing, and
    /// for the groups that manage the creator, which are put at the front of `groups`. `userID` goes in as the object
    /// whose holders count as managing, and comes back as the creator's id. For the super user nothing changes.
    void autoGrantNEAccToGroup(const std::string& className, const std::string& oid, const std::string& creator,
                               short transID, std::int32_t& userID, Rows& rows, std::int32_t& privateGroupID,
                               std::vector<std::int32_t>& groups);
    /// Replaces `groups` by the user's private group and the groups that manage the user, ascending; none for the
    /// super user.
    void getUserSSAGroupPr(const std::wstring& userName, std::list<std::int32_t>& groups) const;
    /// Replaces `combined` by one row for each group, ascending, with the words of both inputs ORed.
    static void combineDBAccess(const Rows& first, const Rows& second, Rows& combined);

private:
    short acquireGrantInfo();
    SMDBResult loadAccessBySO(const std::string& oid, short transID) const;
    SMDBResult loadAccessBySOType(std::int32_t typeID, short transID) const;
    static std::optional<std::int32_t> ensurePrivateGroup(const std::wstring& userName, std::int32_t userID);

    std::map<std::wstring, std::vector<std::wstring>> m_grantRules; ///< written only by `init`
    NerbDBConnPool* m_pool = nullptr;
    AllowList m_restrictedAccess;
    std::mutex m_DBAndCacheMutex; ///< keeps two runs of `refreshID` apart
};

struct AccessCenterSingleton : preinit_Singleton<AccessCenter> {};

} // namespace Nerbsm
