/*
 * Reads the static type table and the command tables, and turns their rows into plain structs,
 * lookup maps or single values. Each query hands a lambda to `run` together with the name of its
 * method. Queries for whole rows share `readRows`, which adds a condition to one fixed select. The
 * relations between commands and accesses come from two sources and are entered into two maps that
 * mirror each other. Output parameters differ in how they are treated: some are cleared first,
 * others are added to or left as they were when no row matches.
 */
#include "db/mappers/SMDBStaticTypeManager.h"
#include "platform/log/Trace.h"

namespace Nerbsm {
namespace {

using Nerb::Sql::Row;

// Holds no placeholder, so it can be joined with "and" to a condition that already uses `:1`
// without renumbering the bound values.
constexpr const char* kIsClassRow = "OperationName = '*' and AccessName = '*' and AuditCategory = '*'";

/// The object type of the commands that belong to applications.
constexpr std::int32_t kApplicationTID = 201;

// Appends the rows that meet `condition`, lowest ID first. The condition becomes part of the SQL
// text, so values belong in `args`, which fill `:1`, `:2` and so on in order. `rows` is not
// cleared here; callers that want a fresh result do that themselves.
template <class... Args>
void readRows(Db& db, std::vector<S_StaticTypeTable>& rows, const std::string& condition, const Args&... args)
{
    for (const Row row : db.query("select SOClassType, SOClassName, OperationName, AccessName, AuditCategory, ID, "
                                  "AccessBit from tbl_StaticTypeTable where " +
                                      condition + " order by ID",
                                  args...)) {
        S_StaticTypeTable& read = rows.emplace_back();
        // Columns are matched by position, so this list must keep the order of the select above.
        row.into(read.SOClassType, read.SOClassName, read.OperationName, read.AccessName, read.AuditCategory, read.ID,
                 read.AccessBit);
    }
}

/// A command that is checked by itself is guarded by an access named after its numbers.
std::vector<CommandAccessRelation> readCheckedCommands(Db& db)
{
    std::vector<CommandAccessRelation> relations;
    // `between` includes both ends: for type 201, subtypes 2 to 7 are left out while 1 and 8 are
    // kept. Other types keep all their subtypes, as long as `RightCheck` is 1.
    for (const auto& [type, subType, command] : db.rows<std::int32_t, std::int32_t, std::int32_t>(
             "select ObjectTID, ObjectSubTID, CmdID from tbl_CmdInfo "
             "where RightCheck = 1 and not (ObjectTID = :1 and ObjectSubTID between 2 and 7)",
             kApplicationTID)) {
        // Command 15 of type 201 and subtype 8 becomes an `APP` relation with class name "201_8"
        // and access name "15". The same command under type 50 would be an `MO` relation with
        // class name "50_8".
        relations.push_back({type, subType, command, type == kApplicationTID ? SMGlobalInfo::APP : SMGlobalInfo::MO,
                             std::to_wstring(type) + L'_' + std::to_wstring(subType), std::to_wstring(command)});
        SM_TRACE(Progress, "SMDBStaticTypeManager::getAllCommandAccessRelation>>objectTID %d: objectSubTID%d: cmdID%d",
                 type, subType, command);
    }
    return relations;
}

} // namespace

// Adds to `types` without clearing it. Rows of all kinds are returned, those for operations and
// accesses as well as the class row, because only type and name are tested.
SMDBResult SMDBStaticTypeManager::queryByClassName(SMGlobalInfo::SOClassType classType, const std::wstring& className,
                                                   std::vector<StaticType>& types, short transID)
{
    SM_TRACE(Progress, "SMDBStaticTypeManager::queryByClassName>>class type: %d, class name: %ls", classType,
             className);
    return run("SMDBStaticTypeManager::queryByClassName", transID, [&](Db& db) {
        std::vector<S_StaticTypeTable> rows;
        // An empty name means every class of the type, so the name test has to be dropped rather
        // than bound to an empty value.
        if (className.empty()) {
            readRows(db, rows, "SOClassType = :1", classType);
        } else {
            readRows(db, rows, "SOClassType = :1 and SOClassName = :2", classType, className);
        }
        SM_TRACE(Progress, "SMDBStaticTypeManager::queryByClassName>>query static type information from database:");
        for (const S_StaticTypeTable& row : rows) {
            types.emplace_back(SecurityObjType(classType, row.SOClassName), row.AccessName, row.AuditCategory,
                               row.OperationName);
        }
    });
}

// Adds to `rows`, unlike the two queries by name below, which start from an empty vector.
SMDBResult SMDBStaticTypeManager::queryStaticTypeAll(std::vector<S_StaticTypeTable>& rows, short transID)
{
    return run("SMDBStaticTypeManager::queryStaticTypeAll", transID, [&](Db& db) { readRows(db, rows, kIsClassRow); });
}

SMDBResult SMDBStaticTypeManager::queryStaticTypeByName(const std::wstring& className,
                                                        std::vector<S_StaticTypeTable>& rows, short transID)
{
    // Cleared before the query runs, so that rows from an earlier call cannot be mistaken for the
    // answer if this one fails.
    rows.clear();
    // The first part must be a `std::string`, since a literal and the pointer `kIsClassRow` cannot
    // be joined with `+`.
    return run("SMDBStaticTypeManager::queryStaticTypeByName", transID,
               [&](Db& db) { readRows(db, rows, std::string("SOClassName = :1 and ") + kIsClassRow, className); });
}

// Returns each row that carries the class name, whatever its operation or access. The class type
// is not tested, so classes of different types with the same name come back together.
SMDBResult SMDBStaticTypeManager::queryStaticTypeInfoByName(const std::wstring& className,
                                                            std::vector<S_StaticTypeTable>& rows, short transID)
{
    rows.clear();
    return run("SMDBStaticTypeManager::queryStaticTypeInfoByName", transID,
               [&](Db& db) { readRows(db, rows, "SOClassName = :1", className); });
}

SMDBResult SMDBStaticTypeManager::getAccessIDByName(int classType, const std::wstring& className,
                                                    const std::wstring& accessName, std::int32_t& accessID)
{
    return run("SMDBStaticTypeManager::getAccessIDByName", kNoTransaction, [&](Db& db) {
        // The descending order puts the highest ID first when several rows match. Without a match
        // `value_or` puts back the value passed in, so a caller should preset one that it can tell
        // from a real ID.
        accessID = db.value<std::int32_t>(
                         "select ID from tbl_StaticTypeTable where SOClassType = :1 and "
                         "SOClassName = :2 and AccessName = :3 and OperationName = '*' "
                         "order by ID desc",
                         classType, className, accessName)
                       .value_or(accessID);
    });
}

SMDBResult SMDBStaticTypeManager::getAccessNameByID(std::int32_t accessID, int& classType, std::wstring& className,
                                                    std::wstring& accessName)
{
    return run("SMDBStaticTypeManager::getAccessNameByID", kNoTransaction, [&](Db& db) {
        // When no row has the ID the loop body does not run and the three outputs keep what the
        // caller put in them.
        for (const Row row :
             db.query("select SOClassType, SOClassName, AccessName from tbl_StaticTypeTable where ID = :1", accessID)) {
            row.into(classType, className, accessName);
        }
    });
}

SMDBResult SMDBStaticTypeManager::getAllCommandAccessRelation(CommandMap& byCommand, AccessMap& byAccess)
{
    byCommand.clear();
    byAccess.clear();
    // Enters each relation into both maps, so that they describe the same pairs. Lists are
    // appended to without a check for duplicates: a command found in both sources gets two entries
    // in `byCommand`.
    const auto enter = [&](const std::vector<CommandAccessRelation>& relations) {
        for (const CommandAccessRelation& relation : relations) {
            const CmdKey command{relation.ObjectTID, relation.ObjectSubTID, relation.CmdID};
            byCommand[command].push_back(relation);
            byAccess[{relation.SOClassType, relation.SOClassName, relation.AccessName}].push_back(command);
        }
    };
    // The maps are filled while reading, so a failure in the second read leaves the relations of
    // the first in them. The result must be checked before the maps are used.
    return run("SMDBStaticTypeManager::getAllCommandAccessRelation", kNoTransaction, [&](Db& db) {
        enter(readCommandAccessMap(db));
        enter(readCheckedCommands(db));
    });
}

// Needs no database. A kind outside the four cases is traced and gives an empty string, which the
// caller has to test for.
std::wstring SMDBStaticTypeManager::getAccessClassName(SM_MO_TYPE kind)
{
    switch (kind) {
    case MO_USER: return L"SMUserAPP";
    case MO_USER_GROUP: return L"SMUserGroupAPP";
    case MO_DEVICE_SET: return L"SMDevsetAPP";
    case MO_OPERATION_SET: return L"SMOperationAPP";
    default: SM_TRACE(Failure, "SMDBStaticTypeManager::getAccessClassName>> unknow smMOType"); return {};
    }
}

} // namespace Nerbsm
