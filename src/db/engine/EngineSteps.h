#pragma once

// Steps that several engine methods share. Each runs inside its caller's transaction and throws `SAException`.

#include <string>
#include <vector>

#include "db/engine/EngineCall.h"

namespace Nerbsm::Engine {

using ID = SMDBEngine::ID;
using IDs = SMDBEngine::IDs;

/// The parent domain of every group and NE user.
inline constexpr char kRootDomain[] = "SM_ROOT";

ID newRowID();

// Passwords

/// How much of a password history is kept: `count` passwords and, beyond them, those of the last `months`.
struct HistoryLimit {
    int count = 0;
    int months = 0;
};

/// A text as the content of a binary column.
inline Nerb::Sql::Bytes bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

Nerb::Sql::Bytes storedPassword(const IdlBinary& password, bool agentMode = false);
void UpdateHistoryPwd(Db& db, ID userID, const Nerb::Sql::Bytes& password, HistoryLimit limit, std::int32_t modifyTime);
void UpdateHistoryPwdBulk(Db& db, const std::vector<SMUserInfo>& users, HistoryLimit limit);
/// The password is kept only for single sign-on.
void createLdapUser(Db& db, ID userID, const std::wstring& name, const IdlBinary& password, bool singleSignOn);

// Groups and grants

/// Gives the new group's id.
ID CreateUserPrivateGroupRel(Db& db, ID userID, const std::wstring& groupName);
/// Deletes the groups and what refers to them, except in tbl_AccessRec.
void deleteGroups(Db& db, const IDs& groupIDs);
void insertGrants(Db& db, const std::vector<DBContentOfAccess>& grants);
/// Deletes from tbl_AccessRec what the groups hold, and what anybody holds on these groups and users.
void deleteGrantsOfAndOn(Db& db, const IDs& groupIDs, const IDs& userIDs = {});

// Deleting by many keys. Tables and columns are the engine's own names, never a caller's input.

/// Deletes the rows whose column holds one of the keys.
template <class Keys>
void deleteBulk(Db& db, const std::string& table, const std::string& column, const Keys& keys)
{
    SM_TRACE(Progress, "SMDBEngine::deleteBulk>>delete table:%s size:%d", table, keys.size());
    db.execute("delete from " + table + " where " + column + " in (:1)", keys);
}

/// Deletes the rows that agree with a row of the staging table in the columns, a list such as "a, b".
void deleteStaged(Db& db, const std::string& table, const std::string& columns, const std::string& stagingTable);

// Each filler replaces the content of its staging table. The transaction's write lock keeps other fillers out.

/// Groups as holders of grants and as objects; users as objects only.
void insertAccessRecTmp(Db& db, const IDs& groupIDs, const IDs& userIDs);
void insertDevSetSOMapTmp(Db& db, const IDs& setIDs);
void insertDevSetSOMapTmp(Db& db, const std::vector<std::string>& oids, ID setID);
void insertOptSetAccessIDMapTmp(Db& db, const IDs& setIDs);
void insertOptSetAccessIDMapTmp(Db& db, const IDs& accessIDs, ID setID);

template <class Items, class ToArguments>
void stage(Db& db, const std::string& stagingTable, const Items& items, ToArguments toArguments)
{
    db.execute("delete from " + stagingTable);
    db.insertAll(stagingTable, items, toArguments);
}

} // namespace Nerbsm::Engine
