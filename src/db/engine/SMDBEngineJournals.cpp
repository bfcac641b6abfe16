// What is remembered of the past: logins and deleted users.

#include "db/engine/EngineSteps.h"

namespace Nerbsm {

using namespace Engine;

namespace {

/// Of each user and result.
constexpr int kClosedRecordsKept = 100;

constexpr char kLoginRecColumns[] =
    "RecID, nerb_startTime, nerb_userName, nerb_opType, nerb_terminalID, nerb_result, "
    "nerb_status, nerb_statusID, nerb_endTime, nerb_memo";

/// How a login ended.
struct Ending {
    int statusID;
    const std::wstring& status;
    std::int32_t time;
};

/// The parameters of `condition` count from 4.
template <class... Args>
EngineStatus closeLoginRecs(std::string_view method, const Ending& ending, const std::string& condition,
                            const Args&... args)
{
    return execute(
        method, "update tbl_SMLoginRec set nerb_status = :1, nerb_statusID = :2, nerb_endTime = :3 where " + condition,
        ending.status, ending.statusID, ending.time, args...);
}

} // namespace

EngineStatus SMDBEngine::InsertLoginRec(const SMLoginRecInfo& record, LoginRecHistory history)
{
    return runAtomically("SMDBEngine::InsertLoginRec", [&](Db& db) {
        if (history == LoginRecHistory::FromLatestOfResult) {
            db.execute(
                "delete from tbl_SMLoginRec where nerb_userName = :1 and nerb_startTime < "
                "(select max(nerb_startTime) from tbl_SMLoginRec "
                "where nerb_userName = :1 and nerb_result = :2 and nerb_startTime > 0)",
                record.userName, record.result);
        }
        const ID index = db.value<ID>("select MAX(IndexID) from tbl_SMLoginRec").value_or(0) + 1;
        db.execute(std::string("insert into tbl_SMLoginRec (") + kLoginRecColumns +
                       ", IndexID) values (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11)",
                   record.recID, record.startTime, record.userName, record.opType, record.terminalID, record.result,
                   record.status, record.statusID, record.endTime, record.memo, index);
        if (record.statusID != SMLoginRecInfo::kOpen) {
            db.execute(
                "delete from tbl_SMLoginRec where nerb_result = :1 and nerb_userName = :2 and IndexID < "
                "(select IndexID from tbl_SMLoginRec where nerb_result = :1 and nerb_userName = :2 "
                "order by IndexID desc limit 1 offset :3)",
                record.result, record.userName, kClosedRecordsKept - 1);
        }
    });
}

EngineStatus SMDBEngine::GetUserLoginRecords(const std::wstring& userName, std::vector<SMLoginRecInfo>& records)
{
    return run("SMDBEngine::GetUserLoginRecords", [&](Db& db) {
        for (const auto row : db.query(std::string("select ") + kLoginRecColumns +
                                           " from tbl_SMLoginRec where nerb_userName = :1 order by IndexID",
                                       userName)) {
            SMLoginRecInfo& record = records.emplace_back();
            row.into(record.recID, record.startTime, record.userName, record.opType, record.terminalID, record.result,
                     record.status, record.statusID, record.endTime, record.memo);
        }
    });
}

EngineStatus SMDBEngine::DelLoginRec(const std::wstring& userName, std::int32_t before)
{
    return execute("SMDBEngine::DelLoginRec",
                   "delete from tbl_SMLoginRec where nerb_userName = :1 and (nerb_startTime < :2 or :2 = 0)", userName,
                   before);
}

EngineStatus SMDBEngine::UpdateLoginRec(const std::wstring& userName, ID recID, int statusID,
                                        const std::wstring& status, std::int32_t endTime)
{
    constexpr std::string_view kMethod = "SMDBEngine::UpdateLoginRec";
    const Ending ending{statusID, status, endTime};
    if (recID != 0) {
        return closeLoginRecs(kMethod, ending, "nerb_userName = :4 and RecID = :5", userName, recID);
    }
    if (!userName.empty()) {
        return closeLoginRecs(kMethod, ending, "nerb_userName = :4 and nerb_statusID = :5", userName,
                              SMLoginRecInfo::kOpen);
    }
    return closeLoginRecs(kMethod, ending, "nerb_statusID = :4", SMLoginRecInfo::kOpen);
}

EngineStatus SMDBEngine::UpdateLoginRecByUserName(const std::set<std::wstring>& userNames, int statusID,
                                                  const std::wstring& status, std::int32_t endTime)
{
    if (userNames.empty()) {
        return STATUS_OK;
    }
    return closeLoginRecs("SMDBEngine::UpdateLoginRecByUserName", {statusID, status, endTime},
                          "nerb_userName in (:4) and nerb_statusID = :5", userNames, SMLoginRecInfo::kOpen);
}

EngineStatus SMDBEngine::getMaxRecordFromTableDeletedUser(int& serial)
{
    return readValue("SMDBEngine::getMaxRecordFromTableDeletedUser", serial, "select MAX(Sno) from tbl_DeletedUser");
}

EngineStatus SMDBEngine::deleteRecordFromTableDeletedUserByCond(int serial)
{
    return execute("SMDBEngine::deleteRecordFromTableDeletedUserByCond", "delete from tbl_DeletedUser where Sno<=:1",
                   serial);
}

EngineStatus SMDBEngine::queryUserIsDeleted(const std::wstring& name)
{
    return run("SMDBEngine::queryUserIsDeleted", [&](Db& db) {
        return db.exists("select 1 from tbl_DeletedUser where UserName = :1", name) ? STATUS_USER_DELETED : STATUS_OK;
    });
}

EngineStatus SMDBEngine::insertDeletedUserRecords(const std::wstring& operatorName, ID operatorID,
                                                  const std::vector<std::pair<ID, std::wstring>>& users, int lastSerial,
                                                  std::int32_t time)
{
    if (users.empty()) {
        SM_TRACE(Progress, "SMDBEngine::insertDeletedUserRecords>> No userInfo to create");
        return STATUS_OK;
    }
    return insertAll("SMDBEngine::insertDeletedUserRecords", "tbl_DeletedUser", users, [&](const auto& user) {
        return Nerb::Sql::arguments(++lastSerial, operatorID, operatorName, user.first, user.second, time);
    });
}

} // namespace Nerbsm
