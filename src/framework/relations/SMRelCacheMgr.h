#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/engine/UserRecords.h"
#include "framework/relations/SMRelation.h"
#include "idl/Security.h"
#include "platform/os/RWLock.h"

namespace Nerbsm {

/// Users, user groups and NE users with their names, ids and memberships, and the catalogue of the managers'
/// operations.
///
/// It never reads the database: the loaders fill it, and whoever commits a change repeats it here. Each call is
/// atomic, takes only the cache's own locks and answers with copies. Group and NE-user names match exactly; user
/// names ignore ASCII case unless the settings make them case-sensitive or the operation says otherwise. Lists are in
/// ascending order of id.
class SMRelCacheMgr {
public:
    /// Creates the cache, empty, on first use.
    static SMRelCacheMgr* instance();
    /// Forgets the cache and hands it over; null when there is none.
    static std::unique_ptr<SMRelCacheMgr> release();

    SMRelCacheMgr();
    ~SMRelCacheMgr();

    /// Empties the catalogue, the objects and the relations.
    SMStatus initialize();
    void clearMOInfo();
    void clearMORelationInfo();
    /// For a reload: takes over, in one step, the objects, relations and default groups of a cache filled aside.
    void replaceObjects(SMRelCacheMgr& loaded);

    SMStatus getSMStatus() const { return m_status; }
    void setSMStatus(SMStatus status) { m_status = status; }
    std::int32_t getIteratorID() { return m_iteratorID++; }

    // Changes. Adding never replaces a cached record; updating an unknown object changes nothing.

    /// Heeds the user's stored form, which the service loads or has made, so that no check costs less than its own.
    void addUser(const SMUserInfo& user);
    void addGroup(const SMUserGroupInfo& group);
    /// The name of an NE user holds its password, so it is kept enciphered.
    void addNEUser(const std::wstring& name, std::int32_t id);
    void updateUser(const std::wstring& oldName, const SMUserInfo& user);
    /// Changes single members in place, so that no other thread's change is lost. `edit` runs under the cache's lock,
    /// and leaves the id and the name alone.
    void editUser(std::int32_t userID, const std::function<void(SMUserInfo&)>& edit);
    void updateUserPwd(std::int32_t userID, const SMUserPwdInfo& password);
    void updateGroup(const std::wstring& oldName, const SMUserGroupInfo& group);
    void modifyUserGroupName(std::int32_t groupID, const std::wstring& newName);
    void updateNEUser(const std::wstring& oldName, const std::wstring& newName);
    /// The caller gives both directions of a relation. One that names an unknown object is skipped.
    void addRelations(const std::vector<SMRelation>& relations);
    void removeRelations(const std::vector<SMRelation>& relations);
    /// Removes the named objects with their relations.
    void deleteObjects(const std::vector<std::wstring>& names, std::string_view classWord);

    // Names, ids and FDNs. An unknown object gives 0 or an empty text.

    std::int32_t getIDByName(std::string_view classWord, const std::wstring& name) const;
    std::wstring getNameByID(std::string_view classWord, std::int32_t id) const;
    static std::string getFdnByID(std::string_view classWord, std::int32_t id);
    std::string getFdnByName(std::string_view classWord, const std::wstring& name) const;
    /// The number after the last dot; the class part is not examined.
    static std::int32_t getIDByFdn(std::string_view fdn);
    std::wstring getNameByFdn(std::string_view classWord, std::string_view fdn) const;
    bool doesObjectExist(const std::wstring& name, std::string_view classWord) const;
    /// Always ignores case.
    bool doesUserExist(const std::wstring& name) const;
    /// The names of all objects of the class.
    std::vector<std::wstring> getChildrenByClass(std::string_view classWord) const;
    /// The names of the NE users of one NE; only these are deciphered.
    std::vector<std::wstring> getNEUsersOfNE(const std::string& oid) const;

    // Records.

    /// Always matches exactly.
    std::optional<SMUserInfo> getUserCacheInfo(const std::wstring& name) const;
    std::optional<SMUserInfo> getUserCacheInfoForLogin(const std::wstring& name) const;
    std::optional<SMUserGroupInfo> getGroup(const std::wstring& name) const;
    std::map<std::int32_t, SMUserInfo> getAllUsersMap() const;
    std::map<std::int32_t, SMUserGroupInfo> getAllGroupsMap() const;
    UserNameSeq getAllUser() const;
    /// The id of the named user, or of every user when the name is unknown.
    std::vector<std::int32_t> getAllUserId(const std::wstring& name) const;
    /// The name of the group with the record's id. Throws SM_UNKNOWN_GROUP.
    std::wstring getUserGroupName(const UserGroupName& group) const;

    // Relations.

    std::set<std::int32_t> getRelatedIDsBySrc(SMRelationType type, const std::wstring& source) const;
    /// The names of the source's targets.
    std::vector<std::wstring> getRelations(SMRelationType type, const std::wstring& source) const;
    bool doesRelationExist(const SMRelation& relation) const;
    bool isUserUnderGroup(const std::wstring& user, const std::wstring& group) const;
    /// Without the private group.
    std::vector<std::wstring> getAllUserGroupsByUser(const std::wstring& user) const;
    /// With the private group, last.
    std::vector<std::wstring> getAllGroupsByUserForLogin(const std::wstring& user) const;
    /// The ids of those same groups.
    std::vector<std::int32_t> getGroupIDsByUser(const std::wstring& user) const;
    std::vector<std::wstring> getAllUsersByUserGroup(const std::wstring& group) const;
    /// Empty unless the group has exactly one owner.
    std::wstring getUserByPrivateUserGroup(const std::wstring& group) const;
    /// The members of the groups, and the owners of the private ones, by id.
    std::map<std::int32_t, std::wstring> getUsersByuserGroupIDs(const std::vector<std::int32_t>& groupIDs) const;

    // The user behind a token text. Each throws SM_INVALID_TOKEN when the token has no session.

    static std::wstring getUserNameByToken(std::string_view token);
    /// With the private group, last.
    std::vector<std::int32_t> getGroupsByToken(std::string_view token) const;
    std::vector<std::int32_t> getSSAGroupsByToken(std::string_view token) const;
    bool checkSMMangerOrSSAByToken(std::string_view token) const;

    // Kinds of group.

    /// The group, or one of the groups, is of the SM-manager type.
    bool isSMAdminGroup(std::int32_t groupID) const;
    bool isSMAdminGroup(const std::vector<std::int32_t>& groupIDs) const;
    bool isSMAdminGroup(const std::vector<std::wstring>& groups) const;
    /// The user belongs to the one group that the settings name, "SMManagers" by default.
    bool isUserInSMAdminGroup(const std::wstring& user) const;
    /// The type of the first SM-manager or SSA group in the list; ordinary when there is none.
    SM_USERGROUP_TYPE getGroupType(const std::vector<std::int32_t>& groupIDs) const;
    SM_USERGROUP_TYPE getGroupType(const std::vector<std::wstring>& groups) const;
    /// Ordinary for an unknown group.
    SM_USERGROUP_TYPE getGroupType(const std::wstring& group) const;
    /// The list holds both an SM-manager group and an SSA group.
    bool isSSAConflict(const std::vector<std::wstring>& groups) const;
    /// The ids of the user's SSA groups.
    std::vector<std::int32_t> GetMyMngSSAGroups(const std::wstring& user) const;
    void setDefGroupNames(std::set<std::wstring> names);
    bool isDefaultGroup(const std::wstring& group) const;
    bool isPrivateGroup(std::int32_t groupID) const;
    /// The private groups that have an owner.
    std::vector<std::wstring> getAllPrivateGroups() const;

    // The catalogue of operations.

    /// The first record of an operation stays; the operation "*" is ignored.
    void addSMStaticInfo(const SMStaticInfo& info);
    /// False when the operation is not in the catalogue.
    bool setOperationView(const std::wstring& operation, const std::wstring& view, const std::wstring& description);
    void clearStaticInfo();
    /// "UnknownAccessID" for an unknown operation.
    std::wstring getAccessID(std::wstring_view operation) const;
    /// Empty for an unknown operation.
    std::wstring getOperationView(std::wstring_view operation) const;
    /// "UnknownCategory" for an unknown operation and for one without a category.
    std::wstring getAuditCategory(std::wstring_view operation) const;
    void setAuditInfo_setSystemMode(const SMStaticInfo& info);
    SMStaticInfo getAuditInfo_setSystemMode() const;
    void setSMAppView(const std::wstring& view);

    // What tells a client that a user's rights have changed.

    /// A user's first stamp is the current time.
    std::int64_t getUserTimeStamp(std::int32_t userID);
    /// Advances the stamp by one.
    void setUserTimeStamp(std::int32_t userID);
    void deleteUserTimeStamp(std::int32_t userID);
    /// A CRC-32 of the names of the user's groups, remembered until it is deleted. Computing it asks the access
    /// engine and the set cache, so the caller holds none of their locks.
    std::uint32_t getUserCheckSum(std::int32_t userID);
    void deleteUserCheckSum(std::int32_t userID);
    void deleteUserListCheckSum(const std::vector<std::int32_t>& userIDs);

private:
    using IDSet = std::set<std::int32_t>;
    using RelationMap = std::unordered_map<std::int32_t, IDSet>;

    struct Objects {
        std::map<std::int32_t, SMUserInfo> users;
        std::map<std::int32_t, SMUserGroupInfo> groups;
        std::map<std::int32_t, std::string> neUsers;
        /// By case-folded name; the ids of one name are in the order of their arrival.
        std::unordered_map<std::wstring, std::vector<std::int32_t>> userIDs;
        std::unordered_map<std::wstring, std::int32_t> groupIDs;
        std::unordered_map<std::string, std::int32_t> neUserIDs;
        std::unordered_map<std::string, IDSet> neUsersByOID;
    };

    // The caller of these holds m_smRelMutex.
    std::int32_t getIDByName_i(std::string_view classWord, const std::wstring& name) const;
    std::wstring getNameByID_i(std::string_view classWord, std::int32_t id) const;
    const SMUserInfo* findUser(const std::wstring& name, bool exactly) const;
    SM_USERGROUP_TYPE typeOf(std::int32_t groupID) const;
    std::vector<std::int32_t> idsOfGroups(const std::vector<std::wstring>& groups) const;
    std::pair<std::int32_t, std::int32_t> idsOf(const SMRelation& relation) const;
    const IDSet& targetsOf(SMRelationType type, std::int32_t sourceID) const;
    const IDSet& targetsOf(SMRelationType type, const std::wstring& source) const;
    void deleteUser(const std::wstring& name);
    void deleteGroup(const std::wstring& name);
    void forgetUser(std::int32_t id);
    void unrelate(SMRelationType type, std::int32_t sourceID, std::int32_t targetID);
    void dropRelations(SMRelationType type, std::int32_t sourceID);
    const SMStaticInfo* findOperation(std::wstring_view operation, const char* caller) const;

    std::set<std::wstring> getAllGroupsForUserChksum(const std::wstring& user) const;
    std::uint32_t calculateUserCheckSum(const std::wstring& user) const;

    mutable Nerb::RWLock m_smRelMutex;
    Objects m_objects;
    std::array<RelationMap, 4> m_relations;
    std::set<std::wstring> m_defaultGroups;
    std::map<std::wstring, SMStaticInfo, std::less<>> m_operations;
    SMStaticInfo m_setSystemModeInfo;
    std::wstring m_appView;

    std::atomic<SMStatus> m_status = SMStatus::Loaded;
    std::atomic<std::int32_t> m_iteratorID = 0;

    std::mutex m_timeStampMutex;
    std::unordered_map<std::int32_t, std::int64_t> m_timeStamps;

    std::mutex m_checkSumMutex;
    std::unordered_map<std::int32_t, std::uint32_t> m_checkSums;
    std::uint64_t m_checkSumDeletions = 0;
};

} // namespace Nerbsm
