#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "access/SetAnswer.h"
#include "db/engine/SetRecords.h"
#include "domain/sets/SetContents.h"
#include "domain/sets/SetGrants.h"
#include "domain/sets/SetStatus.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"
#include "runtime/StringMap.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

struct EAMSN;

/// The device sets, the operation sets, their nesting (one level) and the groups' grants over them.
///
/// Every call is atomic under the cache's own lock, which is never held across database work. Callers keep changes
/// apart from one another by holding `AccessMutex` for writing. A change writes the database first and the cache after
/// it; made inside a transaction of `SMDBTransactionManager`, it is taken back by a rollback.
///
/// An `int` result is one of the codes in SetStatus.h; any change may answer `STATUS_ERR`, and has then changed
/// nothing. Lists of groups are ascending and free of repeats. Outputs are cleared first unless they are said to be
/// appended to.
class DevOprSetManager {
public:
    using IDList = std::list<std::int32_t>;
    using IDSet = std::set<std::int32_t>;

    // Loading

    /// Replaces everything but the choice of the ROOT SN set. After a failure a loaded cache is as it was, and an empty
    /// one holds what could be read.
    int loadAllInfo();
    /// Reloads the operation sets and their accesses. A failure leaves them as they were.
    int refreshOprSetCache();
    /// Reloads the grants of all groups. A failure leaves them as they were.
    int refreshUserGroupRightCache();
    void dump() const;

    // Finding device sets. An "ordinary" set is any that does not mirror a subnet of the element manager.

    static bool isEamDevSet(const S_DeviceSet& set);

    /// Ordinary sets only.
    int getDevSetByID(std::int32_t setID, S_DeviceSet& set) const;
    /// Ordinary sets and subnet sets.
    int getObjectSetByID(std::int32_t setID, S_DeviceSet& set) const;
    int getDeviceSetNameById(std::int32_t setID, std::wstring& name) const;
    /// Ordinary sets only.
    int getDevSetIDByName(const std::string& name, std::int32_t& setID) const;
    int getEAMDevSetByOriginalID(const std::string& dn, S_DeviceSet& set) const;
    int getDefaultDeviceSet(DeviceSet& set) const;
    /// `STATUS_ERR` when there is no all-objects-in-domain set.
    int getAllDomainDevSet(S_DeviceSet& set) const;
    bool isInDomainDevSet(std::int32_t setID) const;
    /// Ordinary sets only.
    bool isDevSetExist(std::int32_t setID) const;
    /// Ordinary sets only; case matters.
    bool isDevSetNameExist(const std::wstring& name) const;
    /// Whether the object is the root subnet.
    bool isRootSN(std::string_view oid) const;

    /// The ordinary sets in ascending order, with their direct members.
    void getAllDevSetAllInfo(DeviceSetAllInfoSeq& sets) const;
    void getDevSetBySeriesID(std::int32_t seriesID, DeviceSetAllInfoExSeq& sets) const;
    /// The first ordinary set with that original id, followed by its sub-sets; empty when there is none.
    void getDevSetByOriginalID(const std::string& originalID, DeviceSetAllInfoExSeq& sets) const;

    /// Appends the direct members, ascending.
    void getSOIDByDevSet(std::int32_t setID, std::list<std::string>& oids) const;
    void getSubSOIDs(std::int32_t setID, std::set<std::string>& oids) const;
    /// Direct members only.
    bool isDevSetHaveOID(std::int32_t setID, const std::string& oid) const;
    void getSubSOGIDs(std::int32_t setID, IDSet& subSetIDs) const;
    void getParentSOGsBySubSOGID(std::int32_t setID, IDSet& parentIDs) const;
    bool isRelationExist(std::int32_t parentID, std::int32_t subSetID) const;

    // Changing device sets. `groups` receives the groups whose rights the change may touch.

    /// Gives `set` its new id. Subnet sets are exempt from the name rules.
    int createDevSet(S_DeviceSet& set);
    int modifyDevSetName(std::int32_t setID, const std::wstring& name);
    int modifyDevSetDsc(std::int32_t setID, const std::wstring& description);
    /// `added` receives the objects that were not members yet, ascending.
    int addMembersOfDeviceSet(const S_DeviceSet& set, const std::vector<std::string>& oids,
                              std::vector<std::string>& added, IDList& groups);
    int delMembersOfDeviceSet(std::int32_t setID, const std::vector<std::string>& oids, bool& removedAny,
                              IDList& groups);
    int delMembersForAllDevSet(const std::vector<std::string>& oids);
    /// Also deletes the access records whose object is the set.
    int deleteDeviceSet(const S_DeviceSet& set, IDList& groups);
    /// Ordinary sets only. `results` has one status for each id, also when the whole call fails.
    int deleteDeviceSetBulk(const IDList& setIDs, IDList& groups, std::list<int>& results, IDList& deleted);
    /// Creates the sets of new subnets and deletes those of vanished ones, then picks the ROOT SN set. A failure keeps
    /// what was done before it.
    int synSNDeviceSet(const std::map<std::string, EAMSN>& subnets);

    // For those who have written the database themselves

    void addSubSOGInMemory(std::int32_t setID, const IDList& subSetIDs);
    void delSubSOGInMemory(std::int32_t setID, const IDList& subSetIDs);
    void addSubSOInMemory(std::int32_t setID, const std::set<std::string>& oids);
    void delSubSOInMemory(std::int32_t setID, const std::set<std::string>& oids);
    /// Takes the object out of every device set.
    void delSOInMemory(const std::string& oid);
    /// Forgets a device set with its members, nesting and grants. Appends to `groups`.
    void delSOGInMemory(std::int32_t setID, IDList& groups);
    /// Takes the accesses out of every operation set.
    void delAccessCache(const IDList& accessIDs);
    void deleteGroupInCache(std::int32_t groupID);

    // Finding operation sets

    int getOprSetByID(std::int32_t setID, SMOperationSetBasicInfo& set) const;
    int getOprSetNameById(std::int32_t setID, std::wstring& name) const;
    bool isOprSetExist(std::int32_t setID) const;
    /// Whether the text is exactly some operation set's id in decimal.
    bool isOprSetExist(const std::string& setID) const;
    /// Appends every set, in the order of loading and creation.
    void getAllOprSetInfo(std::vector<SMOperationSetBasicInfo>& sets) const;
    /// A set without accesses has no entry.
    void getOprSetIDAndAccessIDMap(std::map<std::int32_t, IDSet>& accessIDs) const;
    void getParentOPGsByOPG(std::int32_t setID, IDSet& parentIDs) const;
    /// The sets that hold the access, the default MO set, and the parents of all these.
    void getAllOptSetByAccID(std::int32_t accessID, IDSet& setIDs) const;

    // Changing operation sets

    int createOprSet(std::int32_t& setID, SMGlobalInfo::SOClassType type, const std::wstring& name,
                     const std::wstring& description, std::int32_t seriesID);
    int modifyOprSetName(std::int32_t setID, const std::wstring& name);
    int modifyOprSetDsc(std::int32_t setID, const std::wstring& description);
    /// Also deletes the access records whose object is the set.
    int deleteOperationSet(std::int32_t setID, IDList& groups);
    /// `results` has one status for each id, also when the whole call fails.
    int deleteOperationSetBulk(const IDList& setIDs, IDList& groups, std::list<int>& results, IDList& deleted);
    /// `accessIDs` comes back sorted and widened by the accesses that they depend on. `added` receives those that were
    /// new to the set or, when an access is refused, that one alone.
    int addAccessOfOperationSet(const SMOperationSetBasicInfo& set, std::vector<std::int32_t>& accessIDs,
                                std::vector<std::int32_t>& added, IDList& groups);
    /// `accessIDs` comes back sorted and widened by the accesses that depend on them.
    int delAccessOfOperationSet(const SMOperationSetBasicInfo& set, std::vector<std::int32_t>& accessIDs,
                                bool& removedAny, IDList& groups);
    int delAccessOfAllOperationSet(const std::vector<std::int32_t>& accessIDs);
    int addOPGAndOPGRel(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& added);
    int delOPGAndOPGRel(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& removed);

    // Grants

    /// A pair also makes its device set visible. `added` receives the grants that were new; a refusal names the set in
    /// `offendingID` and stores nothing.
    int insertGroupOprDevAccess(std::int32_t groupID, const DevOprAccStruct& grants, std::int32_t& offendingID,
                                bool& visibleSetsChanged, DevOprAccRelation& added);
    /// Removing a visible device set also removes the pairs on it.
    int deleteGroupOprDevAccess(std::int32_t groupID, const DevOprAccStruct& grants, bool& visibleSetsChanged);
    /// Three empty sequences for a group without grants.
    void getDevOprAccByGroup(std::int32_t groupID, DevOprAccStruct& grants) const;
    /// The accesses of the group's application operation sets and of their sub-sets, ascending.
    void getAppAccFromDevOprSetAccByGroupID(std::int32_t groupID, IDList& accessIDs) const;

    void getGroupIDByVisableDevSetID(std::int32_t devSetID, IDList& groups) const;
    void getGroupIDByVisableDevSetID(const IDSet& devSetIDs, IDList& groups) const;
    /// The groups that see a set which lists the object, or a parent of such a set.
    void getGroupByOIDByVisDevSet(const std::string& oid, IDList& groups) const;
    /// The groups with any grant on a set which lists the object, on a parent of one, or on a subnet above the object.
    void getRelationGroupByOID(const std::string& oid, IDList& groups) const;
    /// The groups that see the set of that very subnet.
    void getRelationGroupBySubOID(const std::string& dn, IDSet& groups) const;
    /// Appends the groups that hold one of the operation sets.
    void getGroupIDByOprSet(const IDSet& oprSetIDs, IDList& groups) const;
    /// The groups that hold the operation set or a parent of it.
    void getAllGroupIDByOprSet(std::int32_t oprSetID, IDList& groups) const;

    // Decisions

    /// What the sets give the groups for the access on the object. `managed` says that the access is the class's
    /// managed right. Allocates only for groups that reach all objects.
    SetAnswer checkAccess(SMGlobalInfo::SOClassType classType, std::wstring_view className, std::string_view oid,
                          std::span<const std::int32_t> groups, std::int32_t accessID, bool managed) const;

    /// Appends the objects of the sets that the groups see. When a group sees everything, the list becomes "*" alone
    /// and the answer is true.
    bool getManagerMOOIDsByGroupS(const std::vector<std::int32_t>& groups, std::list<std::string>& oids) const;
    /// Appends those of the ascending `candidates` that the group reaches with one of `oprSetIDs` (see
    /// `getAllOptSetByAccID`) or, when `managed`, that it sees. Through the default device set, `oids` becomes the
    /// candidates and `everyCandidate` is set.
    void getSOsByGroupsAndAcc(std::int32_t groupID, const std::list<std::string>& candidates, bool managed,
                              const IDSet& oprSetIDs, std::list<std::string>& oids, bool& everyCandidate,
                              bool& allObjectsHit) const;

private:
    using DevSets = std::map<std::int32_t, S_DeviceSet>;
    using GrantsByGroup = std::unordered_map<std::int32_t, SetGrants>;
    using Rows = std::vector<SetGrants::Row>;
    /// The asking groups, in their order.
    using Grantees = std::span<const GroupGrants>;

    struct OprSet {
        SMOperationSetBasicInfo info;
        std::size_t position = 0; ///< in the order of loading and creation
    };
    using OprSets = std::unordered_map<std::int32_t, OprSet>;

    /// The ids of the special sets; `SetGrants::kNoSet` for one that does not exist.
    struct SpecialSets {
        std::int32_t defaultDevSet = SetGrants::kNoSet;
        std::int32_t allDomainDevSet = SetGrants::kNoSet;
        std::int32_t rootSNDevSet = SetGrants::kNoSet;
        std::int32_t defaultMOOprSet = SetGrants::kNoSet;
        std::int32_t defaultAPPOprSet = SetGrants::kNoSet;
        std::int32_t defaultSecurityOprSet = SetGrants::kNoSet;

        bool holdsEveryAccess(std::int32_t setID) const
        {
            return setID == defaultMOOprSet || setID == defaultAPPOprSet;
        }
    };

    /// The series of the subnet sets.
    static constexpr std::int32_t kSubnetSeries = 1;

    // These take the lock themselves.
    SpecialSets specialSets() const;
    int checkDevSetName(const std::wstring& name) const;
    int checkDevSetUnprotected(std::int32_t setID) const;
    int checkDevSetEditable(std::int32_t setID) const;
    std::vector<std::string> selectOIDs(std::int32_t setID, const std::vector<std::string>& oids, bool members) const;
    bool createSubnetSets(std::vector<S_DeviceSet>& sets);
    void loadROOTSN();
    void ensureAllDomainDevSet();
    int createAllDomainDevSet();
    void updateDomainDevInfo(const S_DeviceSet& set);
    bool isDefaultOprSet(std::int32_t setID) const;
    int checkOprSetName(const std::wstring& name) const;
    int checkOprSetEditable(std::int32_t setID) const;
    std::vector<std::int32_t> selectAccessIDs(std::int32_t setID, const std::vector<std::int32_t>& accessIDs,
                                              bool held) const;
    int selectSubSetsToAdd(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& selected) const;
    int selectSubSetsToRemove(const SMOperationSetBasicInfo& parent, const IDList& subSetIDs, IDList& selected) const;
    void forgetOprSet(std::int32_t setID, IDList& groups);
    /// Stores one text of an existing operation set: in the database through `store`, then in the cache.
    template <class Store>
    int storeOprSetText(std::int32_t setID, std::wstring SMOperationSetBasicInfo::*field, const std::wstring& text,
                        Store store);

    static bool isSeriesIDExist(std::int32_t seriesID);
    static OprSets indexOprSets(const std::vector<SMOperationSetBasicInfo>& sets);
    static std::optional<GrantsByGroup> loadGroupDevOprRelation(const OprSets& oprSets);

    // For the rest, the caller holds the lock.
    void replaceDevSets(CacheEdit& edit, DevSets ordinary, const DevSets& subnets);
    void loadDefaultDevSet(CacheEdit& edit);
    void loadDefaultOPG(CacheEdit& edit, const std::vector<SMOperationSetBasicInfo>& sets);
    void enterDevSet(CacheEdit& edit, const S_DeviceSet& set);
    void eraseDevSet(CacheEdit& edit, std::int32_t setID);
    void removeGrants(CacheEdit& edit, std::int32_t groupID, std::span<const SetGrants::Row> rows);
    const S_DeviceSet* findDevSet(std::int32_t setID) const;
    const SMOperationSetBasicInfo* findOprSet(std::int32_t setID) const;
    const SetGrants& grantsOf(std::int32_t groupID) const;
    DeviceSetAllInfoEx describe(const S_DeviceSet& set, bool withSubSets) const;
    int checkSubOprSet(const SMOperationSetBasicInfo& parent, std::int32_t subSetID) const;
    int checkGrantedSets(const DevOprAccStruct& grants, std::int32_t& offendingID) const;
    IDSet setsListing(const std::string& oid) const;
    std::set<std::string> getAllOIDByDevSetID(std::int32_t setID) const;
    template <class Test>
    IDList groupsWithGrant(Test&& test) const;

    template <class Test>
    bool anyCoveringSet(std::string_view oid, Grantees groups, Test&& test) const;
    bool walkFromObjectIsShorter(std::span<const std::int32_t> listing, Grantees groups) const;
    bool coversAsOrdinary(std::int32_t setID, std::span<const std::int32_t> listing) const;
    bool isSelfAndSubOprSetHaveAccessID(std::int32_t oprSetID, std::span<const std::int32_t> holders) const;
    bool checkAPPAccess(const SetGrants& grants, std::span<const std::int32_t> holders,
                        std::wstring_view className) const;
    bool checkTovinAPPAccess(const SetGrants& grants, std::span<const std::int32_t> holders) const;
    bool checkVisableAccess(Grantees groups, std::string_view oid) const;
    SetAnswer checkMOAccess(Grantees groups, std::string_view oid, std::int32_t accessID) const;

    mutable RWLock m_lock;

    DevSets m_devSet;    ///< the ordinary sets
    DevSets m_eamDevSet; ///< the subnet sets
    StringMap<IDSet> m_eamDevSetsByDN;
    SetContents<std::string> m_devSetIDandOIDs;
    SetContents<std::int32_t> m_sogSogIDs;

    OprSets m_oprSet;
    std::size_t m_nextOprSetPosition = 0;
    SetContents<std::int32_t> m_oprSetIDandAccessIDs;
    SetContents<std::int32_t> m_opgOpgIDs;

    GrantsByGroup m_groupOprDevAccs; ///< only the groups that have a grant
    const SetGrants m_noGrants{};
    SpecialSets m_special;
    std::string m_rootSNOriginalID; ///< empty until a synchronisation has found the root subnet
};

struct DevOprSetManagerSingleton : preinit_Singleton<DevOprSetManager> {};

/// The groups that hold a grant row which passes the test, ascending.
template <class Test>
DevOprSetManager::IDList DevOprSetManager::groupsWithGrant(Test&& test) const
{
    IDList groups;
    for (const auto& [groupID, grants] : m_groupOprDevAccs) {
        if (std::ranges::any_of(grants.rows(), test)) {
            groups.push_back(groupID);
        }
    }
    groups.sort();
    return groups;
}

/// Neither conversion touches the interface record's `POID`.
void convertDeviceSet(const S_DeviceSet& from, DeviceSet& to);
void convertS_DeviceSet(const DeviceSet& from, S_DeviceSet& to);

} // namespace Nerbsm
