// Groups and memberships.

#include "db/engine/EngineSteps.h"

namespace Nerbsm {

using namespace Engine;

namespace {

void insertGroup(Db& db, const SMUserGroupInfo& group)
{
    db.execute(
        "insert into tbl_SMGroup (GroupID, GroupName, GroupType, nerb_parentdomainname, nerb_description, MaxSession) "
        "values (:1, :2, :3, :4, :5, :6)",
        group.groupID, group.groupName, group.groupType, kRootDomain, group.description, group.maxSession);
}

/// All of them for the empty name.
std::vector<SMUserGroupInfo> readGroups(Db& db, const std::wstring& name = {})
{
    const std::string select = "select GroupID,GroupName,GroupType,nerb_description,MaxSession from tbl_SMGroup";
    std::vector<SMUserGroupInfo> groups;
    for (const auto row : name.empty() ? db.query(select + " order by GroupID")
                                       : db.query(select + " where GroupName = :1 order by GroupID", name)) {
        SMUserGroupInfo& group = groups.emplace_back();
        row.into(group.groupID, group.groupName, group.groupType, group.description, group.maxSession);
    }
    return groups;
}

EngineStatus deleteMemberships(std::string_view method, const IDs& groupIDs, const IDs& userIDs)
{
    if (groupIDs.empty() || userIDs.empty()) {
        SM_TRACE(Progress, "%s>> No UserGroupRel to delete", method);
        return STATUS_OK;
    }
    return execute(method, "delete from tbl_SMGroupUserMap where GroupID in (:1) and UserID in (:2)", groupIDs,
                   userIDs);
}

} // namespace

ID Engine::CreateUserPrivateGroupRel(Db& db, ID userID, const std::wstring& groupName)
{
    const SMUserGroupInfo group{
        .groupID = newRowID(), .groupName = groupName, .description = groupName, .groupType = PRIVATE_GROUP};
    insertGroup(db, group);
    db.execute("insert into tbl_SMPrivateGroupUserMap (GroupID, UserID, IndexID) values (:1, :2, 0)", group.groupID,
               userID);
    return group.groupID;
}

void Engine::deleteGroups(Db& db, const IDs& groupIDs)
{
    for (const char* table :
         {"tbl_SMGroupUserMap", "tbl_SMPrivateGroupUserMap", "tbl_GroupOprDevMap", "tbl_SubSORight", "tbl_SMGroup"}) {
        deleteBulk(db, table, "GroupID", groupIDs);
    }
    deleteBulk(db, "tbl_SMAccessPolicyItem", "UserGroupID", groupIDs);
}

EngineStatus SMDBEngine::CreateGroup(SMUserGroupInfo& group)
{
    group.groupID = newRowID();
    SM_TRACE(Progress, "SMDBEngine::CreateGroup>>return new user group id :%ld", group.groupID);
    return run("SMDBEngine::CreateGroup", [&](Db& db) { insertGroup(db, group); });
}

EngineStatus SMDBEngine::SSACreateGroup(const SMUserGroupInfo& group, const std::vector<DBContentOfAccess>& grants)
{
    return runAtomically("SMDBEngine::SSACreateGroup", [&](Db& db) {
        insertGroup(db, group);
        SM_TRACE(Progress, "SMDBEngine::SSACreateGroup>>return new user group id :%ld", group.groupID);
        insertGrants(db, grants);
    });
}

EngineStatus SMDBEngine::CreateUserPrivateGroupRel(ID userID, const std::wstring& groupName, ID& groupID)
{
    return runAtomically("SMDBEngine::CreateUserPrivateGroupRel",
                         [&](Db& db) { groupID = Engine::CreateUserPrivateGroupRel(db, userID, groupName); });
}

EngineStatus SMDBEngine::SetGroupInfo(const SMUserGroupInfo& group)
{
    return update("SMDBEngine::SetGroupInfo", STATUS_UNKNOWN_GROUP,
                  "update tbl_SMGroup set nerb_description = :1, MaxSession = :2, GroupName = :3 where GroupID = :4",
                  group.description, group.maxSession, group.groupName, group.groupID);
}

EngineStatus SMDBEngine::modifyGroupName(ID groupID, const std::wstring& name)
{
    return update("SMDBEngine::modifyGroupName", STATUS_UNKNOWN_GROUP,
                  "update tbl_SMGroup set GroupName = :1 where GroupID = :2", name, groupID);
}

EngineStatus SMDBEngine::DelGroupandRelations(const std::wstring& name)
{
    return runAtomically("SMDBEngine::DelGroupandRelations", [&](Db& db) {
        deleteGroups(
            db,
            db.column<ID>("select GroupID from tbl_SMGroup where GroupName = :1 order by GroupID desc limit 1", name));
    });
}

EngineStatus SMDBEngine::delGroupAndRelationBulk(const IDs& groupIDs)
{
    return runAtomically("SMDBEngine::delGroupAndRelationBulk", [&](Db& db) {
        deleteGrantsOfAndOn(db, groupIDs);
        deleteGroups(db, groupIDs);
    });
}

EngineStatus SMDBEngine::GetGroupInfo(const std::wstring& name, std::vector<SMUserGroupInfo>& groups)
{
    return run("SMDBEngine::GetGroupInfo",
               [&](Db& db) { std::ranges::move(readGroups(db, name), std::back_inserter(groups)); });
}

EngineStatus SMDBEngine::getAllGroupsName(std::map<ID, SMUserGroupInfo>& groups)
{
    return run("SMDBEngine::getAllGroupsName", [&](Db& db) {
        for (const SMUserGroupInfo& group : readGroups(db)) {
            groups.emplace(group.groupID, group);
        }
    });
}

EngineStatus SMDBEngine::getDefaultGroupName(std::set<std::wstring>& names)
{
    names.clear();
    return run("SMDBEngine::getDefaultGroupName", [&](Db& db) {
        for (const auto row : db.query("select GroupName from tbl_SMGroup where GroupType = :1", DEFAULT_GROUP)) {
            names.insert(row.wstring(0));
        }
    });
}

EngineStatus SMDBEngine::getAllUserGroupsByUser(const std::wstring& userName, std::vector<std::wstring>& groupNames)
{
    return run("SMDBEngine::getAllUserGroupsByUser", [&](Db& db) {
        db.appendColumn(groupNames,
                        "select GroupName from tbl_SMUser u join tbl_SMGroupUserMap m on m.UserID = u.UserID "
                        "join tbl_SMGroup g on g.GroupID = m.GroupID where UserName = :1 order by g.GroupID",
                        userName);
    });
}

EngineStatus SMDBEngine::getAllUserGroupMaps(Relations& memberships, bool privateGroups)
{
    const std::string table = privateGroups ? "tbl_SMPrivateGroupUserMap" : "tbl_SMGroupUserMap";
    return readRelations("SMDBEngine::getAllUserGroupMaps", memberships,
                         "select GroupID, UserID from " + table + " order by GroupID, UserID");
}

EngineStatus SMDBEngine::CreateUserGroupRel(const Relations& memberships)
{
    if (memberships.empty()) {
        SM_TRACE(Progress, "SMDBEngine::CreateUserGroupRel>> No UserGroupRel to create");
        return STATUS_OK;
    }
    return insertAll(
        "SMDBEngine::CreateUserGroupRel", "tbl_SMGroupUserMap", memberships,
        [](const SMRelationMap& membership) { return Nerb::Sql::arguments(membership.first, membership.second, 0); });
}

EngineStatus SMDBEngine::delUserFromGroup(ID groupID, const IDs& userIDs)
{
    return deleteMemberships("SMDBEngine::delUserFromGroup", {groupID}, userIDs);
}

EngineStatus SMDBEngine::DelGroupFromUser(ID userID, const IDs& groupIDs)
{
    return deleteMemberships("SMDBEngine::DelGroupFromUser", groupIDs, {userID});
}

} // namespace Nerbsm
