// NE users, and their bindings to users.

#include "db/engine/EngineSteps.h"
#include "platform/crypto/NerbAESCipher.h"

namespace Nerbsm {

using namespace Engine;

namespace {

constexpr ID kAnyUser = 0;

/// A password that does not decipher is traced with `failureLine`, and its NE user delivered all the same.
std::vector<SMNEUserInfo> readNEUsers(Db& db, ID userID, const char* failureLine)
{
    const std::string select =
        "select NEUserID,nerb_name,nerb_description,nerb_neclass,nerb_neoid,nerb_neusername,nerb_neuserpwd from "
        "tbl_SMNEUser";
    const std::string bound = " where NEUserID in (select NEUserID from tbl_SMUserNEUserMap where UserID = :1)";
    const std::string order = " order by NEUserID";

    std::vector<SMNEUserInfo> neUsers;
    for (const auto row : userID == kAnyUser ? db.query(select + order) : db.query(select + bound + order, userID)) {
        SMNEUserInfo& neUser = neUsers.emplace_back();
        std::string stored;
        row.into(neUser.neUserID, neUser.name, neUser.description, neUser.neClass, neUser.neOID, neUser.neUserName,
                 stored);
        if (const int code = NerbAESCipher_i::decryptEx(stored, neUser.password); code != 0) {
            SM_TRACE(Failure, failureLine, code);
        }
    }
    return neUsers;
}

} // namespace

EngineStatus SMDBEngine::CreateNEUser(SMNEUserInfo& neUser)
{
    return run("SMDBEngine::CreateNEUser", [&](Db& db) {
        const ID neUserID = newRowID();
        db.execute(
            "insert into tbl_SMNEUser (NEUserID, nerb_name, nerb_parentdomainname, nerb_description, nerb_neclass, "
            "nerb_neoid, nerb_neusername, nerb_neuserpwd, IndexID) values (:1, :2, :3, :4, :5, :6, :7, :8, 0)",
            neUserID, neUser.name, kRootDomain, neUser.description, neUser.neClass, neUser.neOID, neUser.neUserName,
            bytesOf(neUser.password));
        neUser.neUserID = neUserID;
    });
}

EngineStatus SMDBEngine::GetAllNEUsers(std::vector<SMNEUserInfo>& neUsers, ID userID)
{
    return run("SMDBEngine::GetAllNEUsers", [&](Db& db) {
        std::ranges::move(readNEUsers(db, userID, "SMDBEngine::GetAllNEUsers>>down rtCode:%d"),
                          std::back_inserter(neUsers));
    });
}

EngineStatus SMDBEngine::getAllNEUsers(std::map<ID, SMNEUserInfo>& neUsers)
{
    return run("SMDBEngine::getAllNEUsers", [&](Db& db) {
        for (SMNEUserInfo& neUser : readNEUsers(db, kAnyUser, "SMDBEngine::getAllNEUsers<map> >>down rtCode:%d.")) {
            const ID neUserID = neUser.neUserID;
            neUsers[neUserID] = std::move(neUser);
        }
    });
}

EngineStatus SMDBEngine::UpdateNEUserPwd(const std::wstring& neUserName, const std::string& storedPassword,
                                         const std::string& neOID)
{
    return update("SMDBEngine::UpdateNEUserPwd", STATUS_ERR,
                  "update tbl_SMNEUser set nerb_neuserpwd=:1 where (nerb_neusername=:2 and nerb_neoid=:3)",
                  bytesOf(storedPassword), neUserName, neOID);
}

EngineStatus SMDBEngine::DeleteNEUsers(const std::wstring& neUserName, const std::string& neOID)
{
    return runAtomically("SMDBEngine::DeleteNEUsers", [&](Db& db) {
        const IDs neUserIDs = db.column<ID>(
            "select NEUserID from tbl_SMNEUser where nerb_neusername=:1 AND nerb_neoid=:2", neUserName, neOID);
        deleteBulk(db, "tbl_SMNEUser", "NEUserID", neUserIDs);
        deleteBulk(db, "tbl_SMUserNEUserMap", "NEUserID", neUserIDs);
    });
}

EngineStatus SMDBEngine::getNeuserRelsByUser(ID userID, IDs& neUserIDs)
{
    return run("SMDBEngine::getNeuserRelsByUser", [&](Db& db) {
        db.appendColumn(neUserIDs, "select NEUserID from tbl_SMUserNEUserMap where UserID = :1 order by NEUserID",
                        userID);
    });
}

EngineStatus SMDBEngine::BulkAddUserNeuserRel(ID userID, const IDs& neUserIDs)
{
    if (neUserIDs.empty()) {
        return STATUS_OK;
    }
    return runAtomically("SMDBEngine::BulkAddUserNeuserRel", [&](Db& db) {
        std::set<ID> unbound(neUserIDs.begin(), neUserIDs.end());
        for (const auto row : db.query("select NEUserID from tbl_SMUserNEUserMap where UserID = :1", userID)) {
            unbound.erase(row.int32(0));
        }
        db.insertAll("tbl_SMUserNEUserMap", unbound,
                     [&](ID neUserID) { return Nerb::Sql::arguments(userID, neUserID, 0); });
    });
}

EngineStatus SMDBEngine::DelUserNeuserRel(ID userID, ID neUserID)
{
    return execute("SMDBEngine::DelUserNeuserRel",
                   "delete from tbl_SMUserNEUserMap where UserID = :1 and NEUserID = :2", userID, neUserID);
}

} // namespace Nerbsm
