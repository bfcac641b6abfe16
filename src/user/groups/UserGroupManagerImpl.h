#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

class SMAuditObject;

/// The user groups: their data, their members and the four kinds of right that they can hold.
///
/// A `UserGroupName` names a group by its id or, when that is 0, by its exact name. Operations take the process-wide
/// locks themselves, so callers hold neither. Returned and `_out` values belong to the caller.
class UserGroupManagerImpl : public SMManagerBase {
public:
    /// The codes by which `setUserGroupInfo` is told what to change.
    enum Field : CORBA::Long { kName = 0, kDescription = 1, kMaxSession = 2 };
    /// What `deleteUserGroupBulk` answers for each group.
    enum Deletion : CORBA::Long { kDeleted = 0, kRefused = 10, kNoSuchGroup = 27, kMemberLoggedIn = 29 };

    bool initialize() { return true; }

    // Groups

    /// Creates a normal or an SSA group under the trimmed name, and answers its id. An SSA operator can create only
    /// normal groups, which his SSA groups then manage.
    std::int32_t createUserGroup(const SecurityToken& token, const UserGroupInfo& info) const;
    /// Changes the listed fields, all or none. A change of name needs the group's id.
    void setUserGroupInfo(const SecurityToken& token, const UserGroupInfo& info, const longSeq& fields) const;
    /// Inner groups, private groups and groups with a member logged in stay.
    void deleteUserGroup(const SecurityToken& token, const UserGroupName& group) const;
    void deleteUserGroupBulk(const SecurityToken& token, const UserGroupNameSeq& groups, longSeq_out results) const;
    /// Mirrors the directory's groups. `deletable` are the local groups that it lacks; nothing is deleted here.
    void getAllRemoteGroups(const SecurityToken& token, UserGroupNameSeq_out all, UserGroupNameSeq_out deletable) const;

    // Queries

    /// The names, ascending, of the candidates that have one of the users as a member and hold all the accesses
    /// themselves. An empty list does not narrow the answer.
    UserGroupNameSeq* getUserGroupsBy(const SecurityToken& token, const CommonNameSeq& users,
                                      const AccessInfoSeq& accesses, const UserGroupNameSeq& candidates) const;
    /// The groups that the caller may administer.
    void loadAllUserGroups(const SecurityToken& token, UserGroupNameSeq_out groups) const;
    void getUserGroup(const SecurityToken& token, const wchar_t* name, UserGroupName_out group) const;
    /// For trusted callers. All but the private groups, by id and without their types.
    UserGroupNameSeq* getAllUserGroups() const;
    /// For trusted callers. One list of members for each group.
    UserNameSeqSeq* getAllUserOfGroup(const UserGroupNameSeq& groups) const;

    // Members

    /// Adds, then removes; a refused removal leaves the additions. Live sessions follow at once.
    void allocateUsers(const SecurityToken& token, std::uint32_t groupID, const UserNameSeq& added,
                       const UserNameSeq& removed) const;

    // Accesses on single objects, and sets. The access records are stored first, and stay when the sets are refused.

    /// `requests[i]` is for `groups[i]`: its grants first, then its revocations. Unknown accesses are skipped.
    void grantAccess(const SecurityToken& token, const UserGroupNameSeq& groups, const AuthInfoSeqSeq& requests) const;
    void addGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                        const DevOprAccStruct& sets) const;
    void delGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                        const DevOprAccStruct& sets) const;
    /// Goes on to the policies unless no record had an effect.
    void addAllGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                           const DevOprAccStruct& sets, const AccessPolicySeq& policies) const;
    /// Goes on to the policies only when every record had an effect.
    void delAllGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                           const DevOprAccStruct& sets, const AccessPolicySeq& policies) const;
    void getDevOprAccByGroup(const SecurityToken& token, std::int32_t groupID, DevOprAccStruct_out sets) const;

    /// The one path of those changes, with their checks and events, for a caller that owns the audit record. Each
    /// call describes the record anew.
    static void modifyGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                                  const DevOprAccStruct& sets, bool add, SMAuditObject& audit);

    // Accesses on whole classes

    /// Also grants the accesses that the named ones depend on. One unknown access refuses them all.
    void registerPolicy(const SecurityToken& token, const UserGroupName& group, const AccessPolicySeq& policies) const;
    /// Also revokes the accesses that depend on the named ones. Unknown accesses are skipped.
    void deregisterPolicy(const SecurityToken& token, const UserGroupName& group,
                          const AccessPolicySeq& policies) const;

    // Sub-resources

    void allocateGroupSubResAccess(const SecurityToken& token, const UserGroupName& group, const char* oid,
                                   const SubResAccInfoSeq& added, const SubResAccInfoSeq& removed) const;
    /// The OIDs, ascending; `type` 0 asks for every type.
    void queryGroupSubRes(const SecurityToken& token, const UserGroupName& group, const char* oid, std::int32_t type,
                          Nerbcommon::StringSeq_out subResOIDs) const;
    void copyGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                               const CopySubResAccInfoSeq& rights) const;

private:
    static std::int32_t do_createUserGroup(const SecurityToken& token, const UserGroupInfo& info, SMAuditObject& audit);
    static void do_setUserGroupInfo(const SecurityToken& token, const UserGroupInfo& info, const longSeq& fields,
                                    SMAuditObject& audit);
    static void do_deleteUserGroup(const SecurityToken& token, const UserGroupName& group, SMAuditObject& audit);
    static longSeq do_deleteUserGroupBulk(const SecurityToken& token, const UserGroupNameSeq& groups,
                                          SMAuditObject& audit);
    static void do_getAllRemoteGroups(const SecurityToken& token, UserGroupNameSeq_out all,
                                      UserGroupNameSeq_out deletable);

    static UserGroupNameSeq do_getUserGroupsBy(const SecurityToken& token, const CommonNameSeq& users,
                                               const AccessInfoSeq& accesses, const UserGroupNameSeq& candidates);
    static UserGroupNameSeq do_loadAllUserGroups(const SecurityToken& token);
    static UserGroupName do_getUserGroup(const SecurityToken& token, const std::wstring& name);
    static UserGroupNameSeq do_getAllUserGroups();
    static UserNameSeqSeq do_getAllUserOfGroup(const UserGroupNameSeq& groups);

    static void do_allocateUsers(const SecurityToken& token, std::int32_t groupID, const UserNameSeq& added,
                                 const UserNameSeq& removed);

    static void do_grantAccess(const SecurityToken& token, const UserGroupNameSeq& groups,
                               const AuthInfoSeqSeq& requests, SMAuditObject& audit);
    static void modifyAllGroupAccess(const SecurityToken& token, std::int32_t groupID, const AccessRecordSeq& records,
                                     const DevOprAccStruct& sets, const AccessPolicySeq& policies, bool add,
                                     SMAuditObject& audit);
    static DevOprAccStruct do_getDevOprAccByGroup(const SecurityToken& token, std::int32_t groupID);

    static void do_registerPolicy(const SecurityToken& token, const UserGroupName& group,
                                  const AccessPolicySeq& policies, SMAuditObject& audit);
    static void do_deregisterPolicy(const SecurityToken& token, const UserGroupName& group,
                                    const AccessPolicySeq& policies, SMAuditObject& audit);

    static void do_allocateGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                             const std::string& oid, const SubResAccInfoSeq& added,
                                             const SubResAccInfoSeq& removed);
    static std::set<std::string> do_queryGroupSubRes(const SecurityToken& token, const UserGroupName& group,
                                                     const std::string& oid, std::int32_t type);
    static void do_copyGroupSubResAccess(const SecurityToken& token, const UserGroupName& group,
                                         const CopySubResAccInfoSeq& rights);
};

struct UserGroupManagerSingleton : preinit_Singleton<UserGroupManagerImpl> {};

} // namespace Nerbsm
