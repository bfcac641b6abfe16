// Passwords, their history, and the copies for single sign-on.

#include "db/engine/EngineSteps.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/password/EPassword.h"
#include "runtime/SMDateTime.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

using namespace Engine;
using Nerb::Sql::Bytes;
using Nerb::Sql::Row;

namespace {

constexpr char kInsertHistory[] =
    "insert into tbl_SMUserHistoryRec (UserID, nerb_password, modifyTime, NumInUser) values (:1, :2, :3, 1)";

constexpr char kSelectPwdInfo[] =
    "select a.nerb_password, a.nerb_passwordstatus, a.nerb_passwordexpirydate, b.modifyTime, a.UserID "
    "from tbl_SMUser a join tbl_SMUserHistoryRec b on a.UserID = b.UserID and b.NumInUser = 1";

SMUserPwdInfo toPwdInfo(const Row& row)
{
    return {EPassword::getIPassword(row.string(0)), row.get<std::int16_t>(1), row.int32(2), row.int32(3)};
}

UserHistoryRec toHistoryRec(const Row& row)
{
    return {EPassword::getIPassword(row.string(0)), row.int32(1), row.int32(2)};
}

/// Midnight of day 0 of the month so many months ago, which is the last day of the month before that.
std::int64_t historyCutOff(int months)
{
    SMDateTime then;
    then.subMonth(months);
    return SMDateTime(0, static_cast<int>(then.month()), static_cast<int>(then.year()), 0, 0, 0, 0).time_ttime();
}

/// Frees the first place of the users' histories, and drops what the limit lets go.
void shiftHistories(Db& db, const IDs& userIDs, HistoryLimit limit)
{
    const std::string trim = "delete from tbl_SMUserHistoryRec where UserID in (:1) and NumInUser >= :2";
    if (limit.months == 0) {
        db.execute(trim, userIDs, limit.count);
    } else {
        db.execute(trim + " and modifyTime < cast(:3 as bigint)", userIDs, limit.count, historyCutOff(limit.months));
    }
    db.execute("update tbl_SMUserHistoryRec set NumInUser = NumInUser + 1 where UserID in (:1)", userIDs);
}

void ClearHistoryPwd(Db& db, ID userID)
{
    db.execute("delete from tbl_SMUserHistoryRec where UserID = :1", userID);
}

void updateLdapUserPwd(Db& db, ID userID, const std::wstring& name, const IdlBinary& password)
{
    if (db.execute("update tbl_LdapUser set nerb_password = :1 where UserID = :2", storedPassword(password), userID) ==
        0) {
        createLdapUser(db, userID, name, password, true);
    }
}

} // namespace

Bytes Engine::storedPassword(const IdlBinary& password, bool agentMode)
{
    return bytesOf(agentMode ? EPassword::getBPasswordForTovin(password) : EPassword::getBPassword(password));
}

void Engine::UpdateHistoryPwd(Db& db, ID userID, const Bytes& password, HistoryLimit limit, std::int32_t modifyTime)
{
    shiftHistories(db, {userID}, limit);
    db.execute(kInsertHistory, userID, password, modifyTime);
}

void Engine::UpdateHistoryPwdBulk(Db& db, const std::vector<SMUserInfo>& users, HistoryLimit limit)
{
    // A user who is listed twice has still changed his password once.
    std::map<ID, const SMUserInfo*> byID;
    for (const SMUserInfo& user : users) {
        byID[user.userID] = &user;
    }
    shiftHistories(db, toVector(byID, [](const auto& entry) { return entry.first; }), limit);
    SM_TRACE(Progress, "SMDBEngine::UpdateHistoryPwdBulk>> History Password Deleted from DB");
    db.executeAll(kInsertHistory, byID, [](const auto& entry) {
        const SMUserInfo& user = *entry.second;
        return Nerb::Sql::arguments(user.userID, storedPassword(user.password), user.lastPwdChangeTime);
    });
}

void Engine::createLdapUser(Db& db, ID userID, const std::wstring& name, const IdlBinary& password, bool singleSignOn)
{
    db.execute("insert into tbl_LdapUser (UserID, UserName, nerb_password) values (:1, :2, :3)", userID, name,
               singleSignOn ? storedPassword(password) : Bytes());
}

EngineStatus SMDBEngine::UpdateUserPwd(const SMUserInfo& user, int historyCount, std::int16_t historyMonths,
                                       std::int64_t changeDay, const IdlBinary& ldapPassword, bool singleSignOn,
                                       bool clearHistory, int passwordStatus, bool agentMode)
{
    return runAtomically("SMDBEngine::UpdateUserPwd", [&](Db& db) {
        const auto userID = db.value<ID>("select UserID from tbl_SMUser where UserName=:1", user.userName);
        if (!userID) {
            return STATUS_UNKNOWN_USER;
        }
        if (clearHistory) {
            ClearHistoryPwd(db, *userID);
        }
        const Bytes password = storedPassword(user.password, agentMode);
        UpdateHistoryPwd(db, *userID, password, {historyCount, historyMonths}, user.lastPwdChangeTime);
        db.execute("update tbl_SMUser set nerb_password = :1, nerb_passwordexpirydate = :2 where UserID = :3", password,
                   static_cast<std::int32_t>(changeDay), *userID);
        if (passwordStatus != kKeepPwdStatus) {
            db.execute("update tbl_SMUser set nerb_passwordstatus = :1 where UserID = :2", passwordStatus, *userID);
        }
        if (singleSignOn) {
            updateLdapUserPwd(db, *userID, user.userName, ldapPassword);
        }
        return STATUS_OK;
    });
}

EngineStatus SMDBEngine::UpdateUserPwdForm(ID userID, const IdlBinary& current, const IdlBinary& replacement)
{
    return runAtomically("SMDBEngine::UpdateUserPwdForm", [&](Db& db) {
        const Bytes was = storedPassword(current);
        const Bytes now = storedPassword(replacement);
        if (db.execute("update tbl_SMUser set nerb_password = :1 where UserID = :2 and nerb_password = :3", now, userID,
                       was) == 0) {
            return STATUS_UNKNOWN_USER;
        }
        db.execute(
            "update tbl_SMUserHistoryRec set nerb_password = :1 "
            "where UserID = :2 and NumInUser = 1 and nerb_password = :3",
            now, userID, was);
        return STATUS_OK;
    });
}

EngineStatus SMDBEngine::UpdateUserPwdStatus(const std::wstring& name, int passwordStatus)
{
    return update("SMDBEngine::UpdateUserPwdStatus", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_passwordstatus = :1 where UserName = :2", passwordStatus, name);
}

EngineStatus SMDBEngine::SetPwdValidDays(const std::wstring& name, int validDays, int minValidDays)
{
    return update("SMDBEngine::SetPwdValidDays", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_pwdvaliddays = :1, nerb_minvaliddays = :2 where UserName = :3", validDays,
                  minValidDays, name);
}

EngineStatus SMDBEngine::setPwdLastChangeDate(const std::wstring& name, std::int32_t changeDay)
{
    return update("SMDBEngine::setPwdLastChangeDate", STATUS_UNKNOWN_USER,
                  "update tbl_SMUser set nerb_passwordexpirydate = :1 where UserName = :2", changeDay, name);
}

EngineStatus SMDBEngine::getUserPwdInfo(ID userID, SMUserPwdInfo& password)
{
    return run("SMDBEngine::getUserPwdInfo", [&](Db& db) {
        for (const Row row : db.query(std::string(kSelectPwdInfo) + " where a.UserID = :1", userID)) {
            password = toPwdInfo(row);
        }
    });
}

EngineStatus SMDBEngine::getAllUserPwdInfo(std::map<ID, SMUserPwdInfo>& passwords)
{
    return run("SMDBEngine::getAllUserPwdInfo", [&](Db& db) {
        for (const Row row : db.query(kSelectPwdInfo)) {
            passwords.emplace(row.int32(4), toPwdInfo(row));
        }
    });
}

EngineStatus SMDBEngine::GetUserPwdHis(const std::string& name, std::vector<UserHistoryRec>& history)
{
    return run("SMDBEngine::GetUserPwdHis", [&](Db& db) {
        for (const Row row : db.query("select h.nerb_password, modifyTime, NumInUser from tbl_SMUserHistoryRec h "
                                      "join tbl_SMUser u on h.UserID = u.UserID where UserName = :1 order by NumInUser",
                                      name)) {
            history.push_back(toHistoryRec(row));
        }
    });
}

EngineStatus SMDBEngine::GetUserPwdHisNew(std::map<ID, UserHistoryRec>& newest)
{
    return run("SMDBEngine::GetUserPwdHis", [&](Db& db) {
        for (const Row row : db.query(
                 "select nerb_password, modifyTime, NumInUser, UserID from tbl_SMUserHistoryRec where NumInUser = 1")) {
            newest[row.int32(3)] = toHistoryRec(row);
        }
    });
}

EngineStatus SMDBEngine::GetLdapUserPwd(const std::wstring& name, IdlBinary& password)
{
    if (!SMGlobalInfo::getLDAPServerSupportSSOFlag()) {
        SM_TRACE(Failure, "SMDBEngine::GetLdapUserPwd>>the LdapServerSupportSSO value is 0.");
        password = EPassword::getIPassword(NerbAESCipher::encrypt(""));
        return STATUS_OK;
    }
    return run("SMDBEngine::GetLdapUserPwd", [&](Db& db) {
        if (const auto stored =
                db.value<std::string>("select nerb_password from tbl_LdapUser where UserName=:1", name)) {
            password = EPassword::getIPassword(*stored);
        }
    });
}

EngineStatus SMDBEngine::GetAllLdapUserPwd(std::map<std::string, std::string>& passwords)
{
    passwords.clear();
    return run("SMDBEngine::GetAllLdapUserPwd", [&](Db& db) {
        for (const auto& [name, stored] :
             db.rows<std::string, std::string>("select UserName,nerb_password from tbl_LdapUser")) {
            passwords[name] = stored.substr(0, stored.find('\0'));
        }
    });
}

EngineStatus SMDBEngine::clearAllLdapUserPwd()
{
    return execute("SMDBEngine::clearAllLdapUserPwd",
                   "update tbl_LdapUser set nerb_password = :1 where length(nerb_password) > 0", Bytes());
}

EngineStatus SMDBEngine::deleteAllLdapUser()
{
    return execute("SMDBEngine::deleteAllLdapUser", "delete from tbl_LdapUser");
}

} // namespace Nerbsm
