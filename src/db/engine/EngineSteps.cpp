/*
 * Shared steps that write or delete many rows by way of staging tables: a filler replaces the
 * staged rows, then one statement copies them or deletes what matches them. Filling and use must
 * follow each other in the caller's transaction, since the next filler of the same table discards
 * the rows.
 */
#include "db/engine/EngineSteps.h"

#include "db/core/IDGenerator.h"
#include "db/core/TemporaryTableMgr.h"

namespace Nerbsm::Engine {

using Nerb::Sql::arguments;

ID newRowID()
{
    return IDGeneratorSingleton::instance()->get();
}

void insertGrants(Db& db, const std::vector<DBContentOfAccess>& grants)
{
    if (grants.empty()) {
        return;
    }
    TemporaryTableMgr::stage(db, grants);
    // The target names no columns, so the select list must keep the table's column order. The
    // staged insert flag is not copied.
    db.execute(
        "insert into tbl_AccessRec select SOTypeID,SOID,GroupID,ACC1,ACC2,ACC3,ACC4,SegmentNo from tbl_AccessRecTmp");
}

void deleteGrantsOfAndOn(Db& db, const IDs& groupIDs, const IDs& userIDs)
{
    // One filling serves both deletes: the first matches the groups as holders, the second matches
    // groups and users as objects.
    insertAccessRecTmp(db, groupIDs, userIDs);
    deleteStaged(db, "tbl_AccessRec", "GroupID", "tbl_AccessRecTmp");
    deleteStaged(db, "tbl_AccessRec", "SOID", "tbl_AccessRecTmp");
}

void deleteStaged(Db& db, const std::string& table, const std::string& columns, const std::string& stagingTable)
{
    db.execute("delete from " + table + " where (" + columns + ") in (select " + columns + " from " + stagingTable +
               ")");
}

void insertAccessRecTmp(Db& db, const IDs& groupIDs, const IDs& userIDs)
{
    // Group 7 is staged with object "7" and holder 7, user 9 with object "9" and holder 0, so that
    // the user's id is not taken for a group's.
    const auto row = [](ID object, ID group) { return arguments(0, std::to_string(object), group, 1, 0, 0, 0, 0, 0); };
    stage(db, "tbl_AccessRecTmp", groupIDs, [&](ID group) { return row(group, group); });
    // A plain insert, because a second `stage` would clear the group rows just written.
    db.insertAll("tbl_AccessRecTmp", userIDs, [&](ID user) { return row(user, 0); });
}

void insertDevSetSOMapTmp(Db& db, const IDs& setIDs)
{
    stage(db, "tbl_DevSetSOMapTmp", setIDs, [](ID set) { return arguments(set, std::to_string(set)); });
}

void insertDevSetSOMapTmp(Db& db, const std::vector<std::string>& oids, ID setID)
{
    stage(db, "tbl_DevSetSOMapTmp", oids, [&](const std::string& oid) { return arguments(setID, oid); });
}

void insertOptSetAccessIDMapTmp(Db& db, const IDs& setIDs)
{
    // Just the set column carries a key here; the zeros are fillers.
    stage(db, "tbl_OptSetAccessIDMapTmp", setIDs, [](ID set) { return arguments(set, 0, 0); });
}

void insertOptSetAccessIDMapTmp(Db& db, const IDs& accessIDs, ID setID)
{
    stage(db, "tbl_OptSetAccessIDMapTmp", accessIDs, [&](ID access) { return arguments(setID, 0, access); });
}

} // namespace Nerbsm::Engine
