#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/core/SMDBResult.h"
#include "db/engine/CatalogueRecords.h"
#include "db/engine/EngineStatus.h"
#include "db/engine/RightRecords.h"
#include "db/engine/SetRecords.h"
#include "db/engine/UserRecords.h"
#include "idl/Security.h"
#include "runtime/records/AccessRecords.h"
#include "runtime/settings/SMGlobalInfo.h"

class NerbDBConnPool;
class SAException;

namespace Nerbsm {

/// One SQL method for each use of the security database outside the mappers. The methods keep no state, take no lock
/// and may be called on any thread.
///
/// Each answers `STATUS_OK`, or `STATUS_ERR` when the database fails, and has then changed nothing; other answers are
/// named. A change joins the transaction that the calling thread has open. Finding nothing to read or to delete is no
/// failure, and leaves a single output as it was. Readers add to a container, in the order of the ids, unless they are
/// said to replace its content.
class SMDBEngine {
public:
    using ID = std::int32_t;
    using IDs = std::vector<ID>;
    using IDsBySet = std::map<ID, std::set<ID>>;
    using Relations = std::vector<SMRelationMap>;
    /// Pairs of (device set, operation set), with 0 for the one that a grant lacks.
    using SetGrantList = std::vector<std::pair<ID, ID>>;

    /// The first call, made by the starting thread, closes a pool that an earlier start left behind.
    static SMDBEngine* Instance();
    /// Ends the instance. The pool stays with `DBConnMgrSingleton`.
    static void destory();

    /// Opens the pool that the settings describe, unless one is open. After a failure none is installed.
    bool SMDBInit();
    /// Null while no pool is open.
    static NerbDBConnPool* GetDBSource();
    /// Traces a failure of the engine method `method`, a lock of the database waited for too long among them.
    static void ErrorMessage(std::string_view method, const SAException& error);

    // Users. A change of one user by name answers `STATUS_UNKNOWN_USER` when there is none.

    /// Writes the user, his row of tbl_LdapUser, his first history row and his private group, and gives both new ids.
    /// The first of `loginDurations` is stored, or the default; the record's own is not read. Null does nothing.
    static EngineStatus CreateUser(SMUserInfo* user, const StringSeq& loginDurations,
                                   const std::wstring& privateGroupName, ID& privateGroupID,
                                   const IdlBinary& ldapPassword, bool singleSignOn);
    /// The same for a user who has his id already, together with the grants on him.
    static EngineStatus SSACreateUser(const SMUserInfo* user, const StringSeq& loginDurations,
                                      const std::wstring& privateGroupName, ID& privateGroupID,
                                      const std::vector<DBContentOfAccess>& grants, const IdlBinary& ldapPassword,
                                      bool singleSignOn);
    /// Deletes the users, their private groups and every row that refers to either.
    static EngineStatus DelUser(const IDs& userIDs, const std::vector<std::wstring>& userNames,
                                const IDs& privateGroupIDs);

    /// `STATUS_UNKNOWN_USER` when there is none of exactly that name.
    static EngineStatus GetUserInfo(SMUserInfo& user, const std::wstring& name);
    /// Leaves each `lastPwdChangeTime` 0.
    static EngineStatus getAllUserCacheInfo(std::map<ID, SMUserInfo>& users);
    /// Replaces. Asks the policy cache for the passwords' dates; `isLocked` and `isOnline` are false.
    static EngineStatus getAllUserInfo(UserAccountSeq& accounts);
    static EngineStatus GetAllUserSimpleInfo(std::vector<SMSimpleUserInfo>& users);
    static EngineStatus getUserType(const std::wstring& name, int& userType);

    /// Writes what a modification can change: not the name, the type, the password or the login data.
    static EngineStatus UpdateUserInfo(const std::wstring& name, const UserAccount& account,
                                       std::int32_t accountInvalidDate, const StringSeq& loginDurations);
    static EngineStatus UpdateUserInfo(const std::wstring& name, const std::wstring& description,
                                       const std::wstring& fullName);
    /// Writes, by user id, the members that the `UserAttribute` codes name; only the login duration, the validity, the
    /// password with its status and valid days, the ignore flag and the inactive time can be named. `ldapPassword` is
    /// the transfer form of a new password, which also enters the histories, and empty when there is none.
    static EngineStatus BatchUpdateUserInfo(const std::vector<SMUserInfo>& users, const std::string& ldapPassword,
                                            const longSeq& attributes);
    static EngineStatus SetAccValidDate(const std::wstring& name, bool valid, std::int32_t accountInvalidDate);
    static EngineStatus UpdateLoginDateTerm(const std::wstring& name, std::int32_t loginTime,
                                            const std::string& terminal);
    static EngineStatus UpdateUserLogOutDate(const std::wstring& name, std::int32_t logoutTime);
    /// Unknown names are no failure.
    static EngineStatus UpdateUserLogOutDate(const std::set<std::wstring>& names, std::int32_t logoutTime);
    /// Stores the idle minutes until the user's logout. An unknown name is no failure.
    static EngineStatus UpdateUserInactivePolicy(const std::wstring& name, std::int32_t minutes);

    // Passwords

    /// Stores the record's password for the user of its name, and enters it in his history under its
    /// `lastPwdChangeTime`. The history keeps `historyCount` passwords, and beyond them those of the last
    /// `historyMonths`. `passwordStatus` may be `kKeepPwdStatus`.
    static EngineStatus UpdateUserPwd(const SMUserInfo& user, int historyCount, std::int16_t historyMonths,
                                      std::int64_t changeDay, const IdlBinary& ldapPassword, bool singleSignOn,
                                      bool clearHistory, int passwordStatus, bool agentMode);
    /// Replaces the user's stored password `current` by `replacement`, another form of the same password, in his row
    /// and in the newest place of his history, and leaves its dates and status. `STATUS_UNKNOWN_USER` when his stored
    /// password is no longer `current`.
    static EngineStatus UpdateUserPwdForm(ID userID, const IdlBinary& current, const IdlBinary& replacement);
    static EngineStatus UpdateUserPwdStatus(const std::wstring& name, int passwordStatus);
    static EngineStatus SetPwdValidDays(const std::wstring& name, int validDays, int minValidDays);
    static EngineStatus setPwdLastChangeDate(const std::wstring& name, std::int32_t changeDay);

    /// These two miss a user who has no history.
    static EngineStatus getUserPwdInfo(ID userID, SMUserPwdInfo& password);
    static EngineStatus getAllUserPwdInfo(std::map<ID, SMUserPwdInfo>& passwords);
    /// Newest first.
    static EngineStatus GetUserPwdHis(const std::string& name, std::vector<UserHistoryRec>& history);
    /// The newest history row of each user.
    static EngineStatus GetUserPwdHisNew(std::map<ID, UserHistoryRec>& newest);

    // The passwords that are kept for single sign-on with the LDAP server, in their transfer form

    /// While single sign-on is off, the transfer form of the empty password.
    static EngineStatus GetLdapUserPwd(const std::wstring& name, IdlBinary& password);
    /// Replaces. By user name.
    static EngineStatus GetAllLdapUserPwd(std::map<std::string, std::string>& passwords);
    static EngineStatus clearAllLdapUserPwd();
    static EngineStatus deleteAllLdapUser();

    // The record of deleted users

    /// The largest serial number; 0 when there is none.
    static EngineStatus getMaxRecordFromTableDeletedUser(int& serial);
    /// Deletes the records up to and including that number.
    static EngineStatus deleteRecordFromTableDeletedUserByCond(int serial);
    /// `STATUS_USER_DELETED` when the name is recorded.
    static EngineStatus queryUserIsDeleted(const std::wstring& name);
    /// Numbers the (id, name) pairs from `lastSerial` + 1.
    static EngineStatus insertDeletedUserRecords(const std::wstring& operatorName, ID operatorID,
                                                 const std::vector<std::pair<ID, std::wstring>>& users, int lastSerial,
                                                 std::int32_t time);

    // Login records

    /// What an insert of a login record keeps of the user's earlier records.
    enum class LoginRecHistory {
        All,
        /// Drops those that began before his latest record of the same result. A record that began at time 0 or
        /// before counts for none.
        FromLatestOfResult,
    };
    /// A record that is not open also trims the user's records of the same result to the newest hundred.
    static EngineStatus InsertLoginRec(const SMLoginRecInfo& record, LoginRecHistory history = LoginRecHistory::All);
    /// Oldest first.
    static EngineStatus GetUserLoginRecords(const std::wstring& userName, std::vector<SMLoginRecInfo>& records);
    /// Deletes the user's records that began before the time; all of them for 0.
    static EngineStatus DelLoginRec(const std::wstring& userName, std::int32_t before);
    /// Closes the user's record of that id; for 0 his open records, and everybody's when the name is empty too.
    static EngineStatus UpdateLoginRec(const std::wstring& userName, ID recID, int statusID, const std::wstring& status,
                                       std::int32_t endTime);
    /// Closes the users' open records.
    static EngineStatus UpdateLoginRecByUserName(const std::set<std::wstring>& userNames, int statusID,
                                                 const std::wstring& status, std::int32_t endTime);

    // Groups and memberships

    /// Gives the record a new id, also when it fails.
    static EngineStatus CreateGroup(SMUserGroupInfo& group);
    /// Writes a group that has its id already, together with the grants on it.
    static EngineStatus SSACreateGroup(const SMUserGroupInfo& group, const std::vector<DBContentOfAccess>& grants);
    /// Makes a private group for the user, with `groupName` as its description too.
    static EngineStatus CreateUserPrivateGroupRel(ID userID, const std::wstring& groupName, ID& groupID);
    /// Writes name, description and session limit. `STATUS_UNKNOWN_GROUP` when there is none of that id.
    static EngineStatus SetGroupInfo(const SMUserGroupInfo& group);
    /// `STATUS_UNKNOWN_GROUP` likewise.
    static EngineStatus modifyGroupName(ID groupID, const std::wstring& name);
    /// Deletes the group and what refers to it, except its rows of tbl_AccessRec.
    static EngineStatus DelGroupandRelations(const std::wstring& name);
    /// Deletes the groups and every row that refers to them.
    static EngineStatus delGroupAndRelationBulk(const IDs& groupIDs);

    /// The groups of that name; all groups for the empty name.
    static EngineStatus GetGroupInfo(const std::wstring& name, std::vector<SMUserGroupInfo>& groups);
    static EngineStatus getAllGroupsName(std::map<ID, SMUserGroupInfo>& groups);
    /// Replaces.
    static EngineStatus getDefaultGroupName(std::set<std::wstring>& names);
    /// Without the private group.
    static EngineStatus getAllUserGroupsByUser(const std::wstring& userName, std::vector<std::wstring>& groupNames);

    /// A membership is (group, user).
    static EngineStatus getAllUserGroupMaps(Relations& memberships, bool privateGroups);
    static EngineStatus CreateUserGroupRel(const Relations& memberships);
    static EngineStatus delUserFromGroup(ID groupID, const IDs& userIDs);
    static EngineStatus DelGroupFromUser(ID userID, const IDs& groupIDs);

    // NE users. The readers decipher the passwords.

    /// Gives the record its new id.
    static EngineStatus CreateNEUser(SMNEUserInfo& neUser);
    /// Those bound to the user; all for 0.
    static EngineStatus GetAllNEUsers(std::vector<SMNEUserInfo>& neUsers, ID userID);
    static EngineStatus getAllNEUsers(std::map<ID, SMNEUserInfo>& neUsers);
    /// `STATUS_ERR` also when there is no such NE user.
    static EngineStatus UpdateNEUserPwd(const std::wstring& neUserName, const std::string& storedPassword,
                                        const std::string& neOID);
    /// With its bindings.
    static EngineStatus DeleteNEUsers(const std::wstring& neUserName, const std::string& neOID);
    static EngineStatus getNeuserRelsByUser(ID userID, IDs& neUserIDs);
    /// Skips the bindings that exist.
    static EngineStatus BulkAddUserNeuserRel(ID userID, const IDs& neUserIDs);
    static EngineStatus DelUserNeuserRel(ID userID, ID neUserID);

    // Policies, address lists and installed tables

    /// Sets the values of `updates`, appends those that are not stored yet to `inserts`, and inserts all of that.
    static EngineStatus UpdateSMPolicy(std::vector<PolicyPair>& inserts, const std::vector<PolicyPair>& updates);
    /// Replaces. By name.
    static EngineStatus getAllSMPolicys(std::map<std::string, PolicyPair>& policies);

    /// In a user's bindings, in place of an ACL's id: every ACL of the system.
    static constexpr ID kAllACLs = 0;

    /// Replaces.
    static EngineStatus getSysACLs(ACLRecordSeq& acls);
    static EngineStatus getIPByACLID(ID aclID, std::string& ip);
    static EngineStatus addSysACL(int type, const std::string& ip, const std::wstring& description, ID& aclID);
    /// `STATUS_UNKNOWN_ACL` when none has the old address.
    static EngineStatus modifySysACL(const std::string& oldIP, int type, const std::string& ip,
                                     const std::wstring& description);
    /// With its bindings.
    static EngineStatus delSysACL(ID aclID);
    /// Replaces the user's bindings. A list that begins with `kAllACLs` is cut down to that.
    static EngineStatus setUserACLs(ID userID, IDs& aclIDs);
    /// Replaces. Pairs of (user, ACL).
    static EngineStatus getAllUserACLRels(Relations& bindings);

    static EngineStatus getAllClientTypeInfo(std::vector<SMClientType>& types);
    /// Replaces.
    static EngineStatus getAccessModuleMap(std::vector<SMAccessModuleMap>& entries);

    // Rights on sub-resources

    /// Replaces.
    static EngineStatus getSubResByUsergroupID(ID groupID, std::vector<SMGroupSubResAccRel>& rights);
    /// Adds rights, which must be new, and then removes rights, whatever their sub-resource's type.
    static EngineStatus allocateGroupSubRes(const std::vector<SMGroupSubResAccRel>& added,
                                            const std::vector<SMGroupSubResAccRel>& removed);
    /// Deletes the rights of all groups on these sub-resources of the object, of any type.
    static EngineStatus deleteSubRes(const std::string& oid, const std::vector<std::string>& subResOIDs);
    /// The same for the pairs that the two lists form, as far as the shorter goes.
    static EngineStatus deleteSubResWithType(const std::string& oid, const std::vector<std::string>& subResOIDs,
                                             const std::vector<std::int32_t>& subResTypes);
    /// Lets every right on a sub-resource follow it to its new OID and type.
    static EngineStatus updateSubRes(const std::string& oid, const SMSubResAccInfo& from, const SMSubResAccInfo& to);

    // Accesses on whole classes. A policy type is a `MOTypePolicy`.

    /// Replaces the group's accesses of both forms.
    static EngineStatus setGroupMOTypeAccess(ID groupID, const std::set<ID>& accessIDs, std::int32_t policyType);
    static EngineStatus addGroupMOTypeAccess(ID groupID, const std::set<ID>& accessIDs, std::int32_t policyType);
    /// Adds each key in the form in which the group holds the access that it maps to; the older when it does not.
    static EngineStatus addGroupMOTypeAccess(ID groupID, const std::map<ID, ID>& managedAccessByAccess);
    static EngineStatus removeMOTypeAcc(ID groupID, const std::set<ID>& accessIDs);
    /// From every group.
    static EngineStatus delMOTypeAcc(const std::set<ID>& accessIDs);
    static EngineStatus delMOTypeAcc(ID accessID);
    /// Replace. Pairs of (group, access) of the older and of the newer form.
    static EngineStatus getAllGroupMOTypeAccess(Relations& accesses);
    static EngineStatus getAllGroupNewMOTypeAccess(Relations& accesses);
    /// Replaces. One (group, `MOTypePolicy::kNew`) for each group that holds an access of the newer form.
    static EngineStatus getAllGroupNewMOTypeRelation(Relations& groups);

    // Device sets. The readers of sets, their contents and their grants all replace.

    /// Gives the record a new id, also when it fails.
    static EngineStatus createDevSet(S_DeviceSet& set);
    /// Writes sets that have their ids already. False when the database fails.
    static bool BulkCreateDevSet(const std::vector<S_DeviceSet>& sets);
    /// Writes a set that has its id already, together with the grants on it.
    static EngineStatus SSACreateDevSet(const std::vector<DBContentOfAccess>& grants, const S_DeviceSet& set);
    /// Both delete the members, the nestings, the grants of the sets and the grants on them as well.
    static EngineStatus deleteDevSet(ID setID);
    static EngineStatus deleteDevSetBulk(const IDs& setIDs);
    /// Both answer `STATUS_UNKNOWN_DEVICE_SET` when there is none.
    static EngineStatus modifyDevSetName(ID setID, const std::wstring& name);
    static EngineStatus modifyDevSetDsc(ID setID, const std::wstring& description);
    /// False when the database fails.
    static bool getDevSets(std::map<ID, S_DeviceSet>& ordinarySets, std::map<ID, S_DeviceSet>& eamSets);
    /// Of several, the one with the largest id.
    static EngineStatus getDevSetIDByOriginalID(const std::string& originalID, ID& setID);

    /// In place of a set's id where members are removed: from every set.
    static constexpr ID kEverySet = 0;

    static EngineStatus getAllDevSetSORelations(std::map<ID, std::set<std::string>>& members);
    static EngineStatus insertDevSetSORelation(ID setID, const std::vector<std::string>& oids);
    static EngineStatus deleteDevSetSORelation(ID setID, const std::vector<std::string>& oids);
    static EngineStatus loadSOGSOGRel(IDsBySet& subSets);

    // Operation sets

    /// Gives a new id, also when it fails.
    static EngineStatus createOprSet(ID& setID, SMGlobalInfo::SOClassType type, const std::wstring& name,
                                     const std::wstring& description, ID seriesID);
    /// Both delete the accesses, the nestings, the grants of the sets and the grants on them as well.
    static EngineStatus deleteOprSet(ID setID);
    static EngineStatus deleteOprSetBulk(const IDs& setIDs);
    /// Both answer `STATUS_UNKNOWN_OPERATION_SET` when there is none.
    static EngineStatus modifyOprSetName(ID setID, const std::wstring& name);
    static EngineStatus modifyOprSetDsc(ID setID, const std::wstring& description);
    static EngineStatus getOprSets(std::vector<SMOperationSetBasicInfo>& sets);
    /// Of several, the one with the largest id.
    static EngineStatus GetOprSetIDByName(const std::string& name, ID& setID);

    static EngineStatus getAllOprSetAccessIDRelations(IDsBySet& accessIDs);
    static EngineStatus getAccessIDsByOprSet(ID setID, IDs& accessIDs);
    static EngineStatus insertOprSetACCIDRelation(ID setID, const IDs& accessIDs);
    static EngineStatus deleteOprSetAccIDRelation(ID setID, const IDs& accessIDs);
    static EngineStatus loadOPGOPGRel(IDsBySet& subSets);
    static EngineStatus addOPGAndOPGRels(ID parentID, const IDs& subSetIDs);
    static EngineStatus delOPGAndOPGRels(ID parentID, const IDs& subSetIDs);

    // The groups' grants of sets

    /// Ordered by group, then by device set.
    static EngineStatus getAllGroupOprSetRelations(std::vector<SMGroupDevOprRelation>& grants);
    static EngineStatus insertGroupDevOprRelation(ID groupID, const SetGrantList& grants);
    /// A device set alone takes every grant on that set with it.
    static EngineStatus deleteGroupDevOprRelation(ID groupID, const SetGrantList& grants);

    // The catalogue of classes. Class names are of either class type; of several rows, that with the largest id counts.

    static EngineStatus getSOTypeAndAccessBitFromStaticInfo(const std::string& className, const std::string& accessName,
                                                            std::int32_t& classType, std::int32_t& accessBit,
                                                            ID& accessID);
    static EngineStatus getIDfromStaticTypeTable(const std::string& className, ID& classID);
    static EngineStatus getManageRightAccessID(const std::string& className, ID& accessID);
    /// Moves the stored grants to another class. `STATUS_UNKNOWN_USER`, here for "no row", when there are none.
    static EngineStatus updateSOTypeID(ID oldClassID, ID newClassID);
    /// Replaces.
    static EngineStatus getAllCommandAccessMapInfo(std::vector<S_CommandAccessMap>& relations);
    /// Replaces. Every access of every class.
    static EngineStatus queryAllIDs(std::map<AccessKey, ID>& idByKey, std::map<ID, AccessKey>& keyByID);

    // What the view cache loads. Ids are resolved through the static-type cache, and an empty filter means all.

    /// Replaces. Leaves out the nodes of unknown classes.
    static SMDBResult queryAccessViewNodeNew(std::vector<AccessViewNode>& nodes);
    /// The views of classes and accesses, by class name. An unknown access has the id 0.
    static EngineStatus queryStaticViewInfoByClassName(const std::set<std::wstring>& classNames,
                                                       std::map<std::wstring, std::vector<StaticTypeViewInfo>>& views);
    /// The edges with one of the classes at either end. Leaves out those that cannot be resolved.
    static EngineStatus queryAccessViewNodeRelation(const IDs& classIDs,
                                                    std::vector<AccessViewNodeRelation>& relations);
    /// Stops with `STATUS_UNKNOWN_RELATION_TYPE` at a relation that is no dependency.
    static EngineStatus queryAccessRelation(const std::set<ID>& accessIDs, AccessDependencies& dependencies);

private:
    SMDBEngine();

    static std::unique_ptr<SMDBEngine> m_instance;
};

} // namespace Nerbsm
