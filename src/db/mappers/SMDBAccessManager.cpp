/*
 * Writes, reads and deletes the grant rows of tbl_AccessRec. The three group writes load their
 * records into tbl_AccessRecTmp and then run set statements against it within one atomic call;
 * update and delete also let a deadlock through to the caller. Deletes by a single column share
 * deleteAccessByCond, and the readers of whole rows share readRows, which sorts them and sets
 * repeated keys aside. addAccFromTmpTable does only the copying step, so the staging table must be
 * filled before it.
 */
#include "db/mappers/SMDBAccessManager.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "db/core/TemporaryTableMgr.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

// No target columns are named, so the selected ones must follow the column order of tbl_AccessRec.
// insertAccessRecBulk depends on the same order for its values.
constexpr std::string_view kCopyStagedRows =
    "insert into tbl_AccessRec select SOTypeID,SOID,GroupID,ACC1,ACC2,ACC3,ACC4,SegmentNo from tbl_AccessRecTmp";

/// Reads the grant rows that meet `condition` and hands each to `take`; a row that repeats the key of the one before
/// it goes to `skip` instead.
template <class Take, class Skip>
void readRows(Db& db, const std::string& condition, const Nerb::Sql::Arguments& values, Take take, Skip skip)
{
    std::optional<S_AccessRec> previous;
    // Only neighbouring rows are compared, so the sort is what makes repeats detectable. The "C"
    // collation orders OIDs by their bytes, as std::string does, and the insertion hint in
    // readAllAccess counts on that.
    for (const auto row : db.query("select SOTypeID, SOID, GroupID, ACC1, ACC2, ACC3, ACC4, SegmentNo "
                                   "from tbl_AccessRec " +
                                       condition + " order by SOID collate \"C\", GroupID, SegmentNo",
                                   values)) {
        S_AccessRec rec;
        row.into(rec.SOTypeID, rec.SOID, rec.GroupID, rec.ACC1, rec.ACC2, rec.ACC3, rec.ACC4, rec.SegmentNo);
        // The type is left out of the key, so rows that differ only in SOTypeID or in their words
        // are repeats too. Of three rows with one key, the first is taken and two are skipped.
        if (previous && std::tie(rec.GroupID, rec.SegmentNo, rec.SOID) ==
                            std::tie(previous->GroupID, previous->SegmentNo, previous->SOID)) {
            skip(rec);
        } else {
            take(rec, AccessWords{rec.ACC1, rec.ACC2, rec.ACC3, rec.ACC4});
            // Must follow the call of take, which still reads rec.
            previous = std::move(rec);
        }
    }
}

SMDBResult nothingToRead(std::string_view operation)
{
    SM_TRACE(Warning, "SMDBAccessManager::%s>>no key is given", operation);
    return {};
}

} // namespace

SMDBResult SMDBAccessManager::insertGroupAccess(short transID, const std::vector<DBContentOfAccess>& records)
{
    return applyStaged({"SMDBAccessManager::insertGroupAccess", "insert into tbl_AccessRec fail"}, transID, records,
                       [](Db& db) { db.execute(kCopyStagedRows); });
}

SMDBResult SMDBAccessManager::updateGroupAccess(short transID, const std::vector<DBContentOfAccess>& records)
{
    const Operation operation{"SMDBAccessManager::updateGroupAccess", "update tbl_AccessRec fail"};
    return applyStagedOrPassDeadlocks(operation, "update tbl_AccessRec", transID, records, [](Db& db) {
        // Staged rows without a counterpart change nothing and raise no error, and SOTypeID keeps
        // its value. Staging segment 0 of a grant leaves the words of its segment 1 as they were.
        db.execute(
            "update tbl_AccessRec set ACC1 = t.ACC1, ACC2 = t.ACC2, ACC3 = t.ACC3, ACC4 = t.ACC4 "
            "from tbl_AccessRecTmp t where t.SOID = tbl_AccessRec.SOID "
            "and t.GroupID = tbl_AccessRec.GroupID and t.SegmentNo = tbl_AccessRec.SegmentNo");
    });
}

SMDBResult SMDBAccessManager::deleteGroupAccess(short transID, const std::vector<DBContentOfAccess>& records)
{
    const Operation operation{"SMDBAccessManager::deleteGroupAccess", "delete from tbl_AccessRec fail"};
    return applyStagedOrPassDeadlocks(operation, "delete from tbl_AccessRec", transID, records, [](Db& db) {
        db.execute(
            "delete from tbl_AccessRec "
            "where (SOID, GroupID, SegmentNo) in (select SOID, GroupID, SegmentNo from tbl_AccessRecTmp)");
        // The segment plays no part here: deleting segment 1 of group 5 on an object keeps the
        // grant's segment 0, yet removes all sub-resource rights of group 5 on that object. It
        // reads the staged rows again, so it has to run in the same staged call.
        db.execute("delete from tbl_SubSORight where (GroupID, SOOID) in (select GroupID, SOID from tbl_AccessRecTmp)");
    });
}

SMDBResult SMDBAccessManager::applyStagedOrPassDeadlocks(const Operation& operation, const char* step, short transID,
                                                         const std::vector<DBContentOfAccess>& records,
                                                         const std::function<void(Db&)>& apply)
{
    // Carries a deadlock out of the callback, past the point where applyStaged turns the failure
    // into a result.
    std::optional<SAException> deadlock;
    SMDBResult result = applyStaged(operation, transID, records, [&](Db& db) {
        // Only the work on the staged rows is watched. A deadlock during the staging itself is not
        // recorded and is left to runAtomically.
        try {
            apply(db);
        } catch (const SAException& error) {
            if (error.ErrNativeCode() == SAException::kDeadlock) {
                deadlock = error;
            }
            // The error has to go on to runAtomically, which would otherwise take the callback for
            // a success and keep a partial write.
            throw;
        }
    });
    // Thrown only after applyStaged has returned, when its work is already undone, so a caller may
    // repeat the whole call. The result is dropped in this case.
    if (deadlock) {
        SM_TRACE(Failure, "%s>>try to %s again", operation.name, step);
        throw *deadlock;
    }
    return result;
}

SMDBResult SMDBAccessManager::applyStaged(const Operation& operation, short transID,
                                          const std::vector<DBContentOfAccess>& records,
                                          const std::function<void(Db&)>& apply)
{
    SM_TRACE(Progress, "%s>>%d records", operation.name, records.size());
    if (records.empty()) {
        return {};
    }
    // Staging must come first and use the same Db, since the statements in apply find their keys
    // and words only in the staging table.
    return runAtomically(operation, transID, [&](Db& db) {
        TemporaryTableMgr::stage(db, records);
        apply(db);
        return SMDBResult();
    });
}

SMDBResult SMDBAccessManager::insertAccessRecBulk(const std::vector<S_AccessRec>& rows, short transID)
{
    // Bypasses the staging table, as each row here is already a single segment with its own four
    // words.
    return runForList({"SMDBAccessManager::insertAccessRecBulk", "Insert to tbl_AccessRec error."}, transID, rows,
                      [&](Db& db) {
                          db.insertAll("tbl_AccessRec", rows, [](const S_AccessRec& row) {
                              return Nerb::Sql::arguments(row.SOTypeID, row.SOID, row.GroupID, row.ACC1, row.ACC2,
                                                          row.ACC3, row.ACC4, row.SegmentNo);
                          });
                      });
}

SMDBResult SMDBAccessManager::addAccFromTmpTable(short transID)
{
    return run("SMDBAccessManager::addAccFromTmpTable", transID, [](Db& db) {
        // Stages and clears nothing itself; an empty staging table simply adds no rows.
        db.execute(kCopyStagedRows);
        return SMDBResult();
    });
}

SMDBResult SMDBAccessManager::deleteAccessByGrp(std::int32_t groupID, short transID)
{
    return deleteAccessByCond("GroupID = :1", groupID, transID);
}

SMDBResult SMDBAccessManager::deleteAccessBySO(const std::string& oid, short transID)
{
    return deleteAccessByCond("SOID = :1", oid, transID);
}

SMDBResult SMDBAccessManager::deleteAccessBySOType(std::int32_t soTypeID, short transID)
{
    return deleteAccessByCond("SOTypeID = :1", soTypeID, transID);
}

SMDBResult SMDBAccessManager::deleteAccessRecBySOID(const std::vector<std::string>& oids, short transID)
{
    // Empty lists are turned away here because deleteAccessByCond makes no such test.
    return oids.empty() ? noRecords("SMDBAccessManager::deleteAccessRecBySOID")
                        : deleteAccessByCond("SOID in (:1)", oids, transID);
}

SMDBResult SMDBAccessManager::deleteAccessByCond(const std::string& condition, const Nerb::Sql::Value& value,
                                                 short transID)
{
    // The condition becomes part of the statement text, so it must be fixed text with the value
    // left to parameter 1. Only tbl_AccessRec is touched; sub-resource rights on the objects need
    // deleteSubSORightBySOID.
    return run("SMDBAccessManager::deleteAccessByCond", transID,
               [&](Db& db) { db.execute("delete from tbl_AccessRec where " + condition, value); });
}

SMDBResult SMDBAccessManager::readAllAccess(std::map<std::string, std::map<std::int32_t, AccessBitStruct>>& grants,
                                            short transID)
{
    const auto take = [&](const S_AccessRec& row, const AccessWords& words) {
        // Rows arrive in OID order, so a new OID usually belongs at the end of the map. Where
        // grants already holds later OIDs, the hint costs time but the entry is still right.
        AccessBitStruct& grant = grants.try_emplace(grants.end(), row.SOID)->second[row.GroupID];
        grant.SOTypeID = row.SOTypeID;
        // Segments of one OID and group gather in one grant: rows for segments 0 and 1 fill ACC[0]
        // and ACC[1] of the same entry. A segment held from before the call is overwritten.
        grant.ACC[row.SegmentNo] = words;
    };
    const auto skip = [](const S_AccessRec& row) {
        SM_TRACE(Warning, "SMDBAccessManager::readAllAccess>> duplicate access info[SOID|GroupID]: [%s|%d]", row.SOID,
                 row.GroupID);
    };
    return run("SMDBAccessManager::readAllAccess", transID, [&](Db& db) { readRows(db, "", {}, take, skip); });
}

SMDBResult SMDBAccessManager::readAccessByGroup(const std::vector<std::int32_t>& groupIDs,
                                                std::vector<DBContentOfAccess>& records, short transID)
{
    return groupIDs.empty() ? nothingToRead("readAccessByGroup")
                            : readAccessByCond("GroupID in (:1)", Nerb::Sql::toValue(groupIDs), records, transID);
}

SMDBResult SMDBAccessManager::readAccessBySO(const std::string& oid, std::vector<DBContentOfAccess>& records,
                                             short transID)
{
    return oid.empty() ? nothingToRead("readAccessBySO") : readAccessByCond("SOID = :1", oid, records, transID);
}

SMDBResult SMDBAccessManager::readAccessBySOType(std::int32_t soTypeID, std::vector<DBContentOfAccess>& records,
                                                 short transID)
{
    // Type 0 counts as no key, so it gives no records and runs no query.
    return soTypeID == 0 ? nothingToRead("readAccessBySOType")
                         : readAccessByCond("SOTypeID = :1", soTypeID, records, transID);
}

SMDBResult SMDBAccessManager::readAccessRecBySOID(const std::vector<std::string>& oids,
                                                  std::vector<DBContentOfAccess>& records, short transID)
{
    return readAccessByCond("SOID in (:1)", oids, records, transID);
}

SMDBResult SMDBAccessManager::readAccessByCond(const std::string& condition, const Nerb::Sql::Value& value,
                                               std::vector<DBContentOfAccess>& records, short transID)
{
    const auto take = [&](const S_AccessRec& row, const AccessWords& words) {
        // Segments are not merged as in readAllAccess: a grant with segments 0 and 1 gives two
        // records, each with one entry.
        records.push_back({row.SOTypeID, row.SOID, row.GroupID, {{row.SegmentNo, words}}});
    };
    const auto skip = [](const S_AccessRec& row) {
        SM_TRACE(Warning,
                 "SMDBAccessManager::readAccessByCond>> duplicate access info[SOID|GroupID|SegmentNo]: [%s|%d|%d]",
                 row.SOID, row.GroupID, row.SegmentNo);
    };
    try {
        // An exception that leaves run becomes a database error result here. Records added before
        // the failure stay in the output.
        return run("SMDBAccessManager::readAccessByCond", transID,
                   [&](Db& db) { readRows(db, "where " + condition, {value}, take, skip); });
    } catch (const std::exception& error) {
        SM_TRACE(Failure, "SMDBAccessManager::readAccessByCond>>Unknown Err");
        return SMDBResult::dbError(error.what());
    }
}

SMDBResult SMDBAccessManager::readUserGroupIDsBySOOID(const std::string& oid, std::vector<std::int32_t>& groupIDs,
                                                      short transID)
{
    return run("SMDBAccessManager::readUserGroupIDsBySOOID", transID, [&](Db& db) {
        db.appendColumn(groupIDs, "select GroupID from tbl_AccessRec where SOID = :1", oid);
        // A group has a row for each segment, so its id can come back several times, and unique
        // drops only neighbouring repeats. With 7 already in the list and 5, 5, 7 read, the list
        // goes from 7, 5, 5, 7 to 5, 7.
        std::ranges::sort(groupIDs);
        groupIDs.erase(std::unique(groupIDs.begin(), groupIDs.end()), groupIDs.end());
    });
}

} // namespace Nerbsm
