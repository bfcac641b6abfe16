// Deleting a class with everything that refers to it.

#include <algorithm>

#include "db/engine/EngineStatus.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"

namespace Nerbsm {
namespace {

/// Ends the cascade, whose transaction then undoes the steps before.
void require(bool done, const std::string& step)
{
    // Throwing, rather than returning a result, lets the helpers below be plain lists of steps:
    // the first failure skips all that follow, at whatever depth it occurs.
    if (!done) {
        SM_TRACE(Failure, "SMDBStaticTypeManager::delSOClass>>%s failed!", step);
        throw SAException(step + " failed");
    }
}

// Lets steps that answer with an SMDBResult be written like those that answer with a bool or a
// status.
void require(const SMDBResult& result, const std::string& step)
{
    require(result.succeeded(), step);
}

// Needs `deleted.typeID`, and fills in the object ids that the caller later takes out of its
// caches.
void deleteObjects(DeletedClass& deleted, short transID)
{
    std::vector<S_SecurityObjectTable> objects;
    // The object ids have to be collected while the objects are still stored, as `delSO` works
    // from this list.
    require(SMDBSOEngine::querySecurityObjectByID(objects, deleted.typeID) == STATUS_OK, "querySecurityObjectByID");
    deleted.oids = toVector(objects, &S_SecurityObjectTable::OID);
    require(SMDBSOManagerSingleton::instance()->delSO(deleted.oids, deleted.neUserNames), "SMDBSOManager::delSO");
    // A grant may name an object that has no row of its own.
    require(SMDBAccessManagerSingleton::instance()->deleteAccessBySOType(deleted.typeID, transID),
            "SMDBAccessManager::deleteAccessBySOType");
}

// Some references are kept by the id of any row of the class, so they are cleared with `rowIDs`;
// others name only the class and take `typeID`. The view table is addressed by class type and name
// instead.
void deleteReferences(const SecurityObjType& type, const DeletedClass& deleted, short transID)
{
    SMDBAccessRelationManager& relations = *SMDBAccessRelationManagerSingleton::instance();
    require(relations.deleteOptSetAccessIDMap(deleted.rowIDs, transID),
            "SMDBAccessRelationManager::deleteOptSetAccessIDMap");
    require(SMDBAccessManagerSingleton::instance()->deleteAccessPolicyItem(deleted.rowIDs, transID),
            "SMDBAccessManager::deleteAccessPolicyItem");
    require(relations.deleteAccessViewNode(deleted.typeID, transID), "SMDBAccessRelationManager::deleteAccessViewNode");
    require(relations.deleteAccessViewNodeRel(deleted.typeID, deleted.typeID, transID),
            "SMDBAccessRelationManager::deleteAccessViewNodeRel");
    require(SMDBStaticTypeViewManagerSingleton::instance()->deleteStaticTypeViewInfo(type, transID),
            "SMDBStaticTypeViewManager::deleteStaticTypeViewInfo");
    require(SMDBSOEngine::deleteSeriesIDSOMap(deleted.typeID) == STATUS_OK, "SMDBSOEngine::deleteSeriesIDSOMap");
}

} // namespace

bool SMDBStaticTypeManager::delSOClass(const StaticType& type, DeletedClass& deleted, short transID)
{
    const SecurityObjType& soType = type.getSOType();
    const auto cascade = [&](Db&) {
        std::vector<S_StaticTypeTable> rows;
        // The query goes by name alone, so it can also return the rows of a class of the other
        // class type. Without the filter that follows, those would be deleted too.
        require(queryStaticTypeInfoByName(soType.getClassName(), rows, transID),
                "SMDBStaticTypeManager::queryStaticTypeInfoByName");
        std::erase_if(rows, [&](const S_StaticTypeTable& row) { return row.SOClassType != soType.getClassType(); });
        // Only the class's own row has the placeholder in both names: an access row has an access
        // name and an operation row has an operation name.
        const auto classRow = std::ranges::find_if(rows, [](const S_StaticTypeTable& row) {
            return row.OperationName == SMGlobalInfo::StaticTypeCCharWstr &&
                   row.AccessName == SMGlobalInfo::StaticTypeCCharWstr;
        });
        // Leaving here without an exception makes an unknown class a success, with `deleted` not
        // yet touched.
        if (classRow == rows.end()) {
            return;
        }
        // For a class row 10 with an access row 11 and an operation row 12, `typeID` becomes 10
        // and `rowIDs` holds 10, 11 and 12. Both are filled before anything is deleted, so after a
        // false result `deleted` may name rows that are still stored and must not be used to clear
        // caches.
        deleted.typeID = classRow->ID;
        deleted.rowIDs = toVector(rows, &S_StaticTypeTable::ID);

        deleteObjects(deleted, transID);
        deleteReferences(soType, deleted, transID);
        require(deleteStaticTypeRelation(deleted.rowIDs, transID), "SMDBStaticTypeManager::deleteStaticTypeRelation");
        // The catalogue rows go last, after everything that refers to them by id.
        require(deleteStaticTypeInfo(deleted.rowIDs, transID), "SMDBStaticTypeManager::deleteStaticTypeInfo");
    };
    return runAtomically("SMDBStaticTypeManager::delSOClass", transID, cascade).succeeded();
}

SMDBResult SMDBStaticTypeManager::deleteStaticTypeRelation(const std::vector<std::int32_t>& rowIDs, short transID)
{
    return run({"SMDBStaticTypeManager::deleteStaticTypeRelation", "delete to tbl_StaticTypeRelationTable error."},
               transID, [&](Db& db) {
                   // The one bound list serves both conditions, so a dependency goes even if its
                   // other end belongs to a class that stays.
                   db.execute("delete from tbl_StaticTypeRelationTable where SrcID in (:1) or TarID in (:1)", rowIDs);
               });
}

SMDBResult SMDBStaticTypeManager::deleteStaticTypeInfo(const std::vector<std::int32_t>& rowIDs, short transID)
{
    return run({"SMDBStaticTypeManager::deleteStaticTypeInfo", "delete tbl_StaticTypeTable error."}, transID,
               [&](Db& db) { db.execute("delete from tbl_StaticTypeTable where ID in (:1)", rowIDs); });
}

} // namespace Nerbsm
