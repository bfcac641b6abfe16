#include "db/mappers/SMDBSOManager.h"

#include "access/AccessCache.h"
#include "db/engine/EngineStatus.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBDeviceSetEngine.h"
#include "db/mappers/SMDBUserEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Nerb::Sql::arguments;

constexpr const char* kObjectColumns =
    "tbl_SecurityObjectTable (SOTypeID, OID, DomainIDList, accreteDomainFlag, IndexID)";

Nerb::Sql::Arguments newRow(std::int32_t classID, const DomainSO& object, std::int32_t indexID)
{
    return arguments(classID, object.getObjectID(), ".0.0", 0, indexID);
}

auto classOf(const DomainSO& object)
{
    return StaticTypeCacheSingleton::instance()->getSOType(object.getSOType().getClassType(),
                                                           object.getSOType().getClassName());
}

/// Turns the failure of one step, which has traced its own cause, into the failure of the whole operation.
void require(bool succeeded, const char* step)
{
    if (!succeeded) {
        throw SAException(std::string(step) + " failed");
    }
}

std::int32_t codeOf(const SMDBResult& result)
{
    return result.succeeded() ? 0 : result.getResult();
}

} // namespace

SMDBResult SMDBSOManager::addSO(const DomainSO& object, short transID, std::int32_t soTypeID)
{
    if (object.getSOType().getClassType() != SMGlobalInfo::APP) {
        const auto type = classOf(object);
        if (!type) {
            SM_TRACE(Failure, "SMDBSOManager::addSO>>unknown so type, type : %d class name: %ls",
                     object.getSOType().getClassType(), object.getSOType().getClassName());
            return SMDBResult::unknown("so type");
        }
        soTypeID = type->getTypeID();
    }
    return runInTransaction("SMDBSOManager::addSO", transID, [&](Db& db) {
        db.insertAll(kObjectColumns, {newRow(soTypeID, object, newRowID(transID))});
        return SMDBResult();
    });
}

SMDBResult SMDBSOManager::addSO(const std::vector<DomainSO>& objects)
{
    if (objects.empty()) {
        SM_TRACE(Progress, "SMDBSOManager::addSO(vector)>>Nothing to be add");
        return {};
    }
    try {
        std::vector<Nerb::Sql::Arguments> rows;
        for (const DomainSO& object : objects) {
            if (const auto type = classOf(object)) {
                rows.push_back(newRow(type->getTypeID(), object, newRowID(kNoTransaction)));
            } else {
                SM_TRACE(Failure, "SMDBSOManager::addSO(vector)>>unknown so type，type : %d class name: %ls",
                         object.getSOType().getClassType(), object.getSOType().getClassName());
            }
        }
        return run("SMDBSOManager::addSO(vector)", kNoTransaction, [&](Db& db) {
            db.insertAll(kObjectColumns, rows);
            return SMDBResult();
        });
    } catch (const std::exception& error) {
        SM_TRACE(Failure, "SMDBSOManager::addSO(vector)>>Unknown exception");
        return SMDBResult::dbError(error.what());
    }
}

bool SMDBSOManager::addSO(const std::vector<S_SecurityObjectTable>& objects, const std::vector<S_AccessRec>& grants)
{
    const auto insert = [&](Db&) {
        require(SMDBSOEngine::insertSecurityObjectBulk(objects) == STATUS_OK, "insertSecurityObjectBulk");
        return SMDBAccessManagerSingleton::instance()->insertAccessRecBulk(grants, kNoTransaction);
    };
    return runAtomically("SMDBSOManager::addSO", kNoTransaction, insert).succeeded();
}

SMDBResult SMDBSOManager::updateSOType(short transID, const std::string& oid, std::int32_t soTypeID)
{
    return run("SMDBSOManager::updateSOType", transID, [&](Db& db) {
        db.execute("update tbl_SecurityObjectTable set SOTypeID = :1 where OID = :2", soTypeID, oid);
        return SMDBResult();
    });
}

SMDBResult SMDBSOManager::modifyOID(const std::string& oid, const std::wstring& className, short transID)
{
    return run("SMDBSOManager::modifyOID", transID, [&](Db& db) {
        const auto classID = db.value<std::string>(
            "select ID from tbl_StaticTypeTable where SOClassName = :1 "
            "and OperationName = '*' and AccessName = '*' order by ID desc",
            className);
        if (classID) {
            db.execute("update tbl_SecurityObjectTable set OID = :1 where OID = :2", *classID + "#" + narrow(className),
                       *classID + "#" + oid);
        }
        return SMDBResult();
    });
}

bool SMDBSOManager::delSO(const std::vector<std::string>& oids, std::vector<std::wstring>& neUserNames)
{
    neUserNames.clear();
    if (oids.empty()) {
        return true;
    }
    std::vector<S_SMNEUser> neUsers;
    const auto deleteAll = [&](Db&) {
        auto& grants = *SMDBAccessManagerSingleton::instance();
        require(SMDBUserEngine::queryNEUserByOID(oids, neUsers) == STATUS_OK, "queryNEUserByOID");
        require(neUsers.empty() ||
                    SMDBUserEngine::deleteNEUserMapByUserID(toVector(neUsers, &S_SMNEUser::NEUserID)) == STATUS_OK,
                "deleteNEUserMapByUserID");
        require(SMDBUserEngine::deleteNEUserByOID(oids) == STATUS_OK, "deleteNEUserByOID");
        require(grants.deleteAccessRecBySOID(oids, kNoTransaction).succeeded(), "deleteAccessRecBySOID");
        require(SMDBDeviceSetEngine::deleteDevSetSOMapBySOID(oids) == STATUS_OK, "deleteDevSetSOMapBySOID");
        require(grants.deleteSubSORightBySOID(oids, kNoTransaction).succeeded(), "deleteSubSORightBySOID");
        require(SMDBSOEngine::deleteSecurityObjectByOID(oids) == STATUS_OK, "deleteSecurityObjectByOID");
    };
    if (!runAtomically("SMDBSOManager::delSO", kNoTransaction, deleteAll).succeeded()) {
        return false;
    }
    neUserNames = toVector(neUsers, &S_SMNEUser::neUserName);
    return true;
}

SMDBResult SMDBSOManager::deleteSO(const std::vector<DomainSO>& objects, short transID)
{
    SM_TRACE(Progress, "SMDBSOManager::deleteSO>>%d objects", objects.size());
    if (objects.empty()) {
        return {};
    }
    std::vector<std::int32_t> wholeClasses;
    std::vector<Nerb::Sql::Arguments> singleObjects;
    for (const DomainSO& object : objects) {
        const auto type = classOf(object);
        if (!type) {
            SM_TRACE(Warning, "SMDBSOManager::deleteSO>>unknown so type, class name: %ls",
                     object.getSOType().getClassName());
        } else if (object.getObjectID().empty()) {
            wholeClasses.push_back(type->getTypeID());
        } else {
            singleObjects.push_back(arguments(type->getTypeID(), object.getObjectID()));
        }
    }
    return runInTransaction("SMDBSOManager::deleteSO", transID, [&](Db& db) {
        int deleted = db.execute("delete from tbl_SecurityObjectTable where SOTypeID in (:1)", wholeClasses);
        deleted += db.executeAll("delete from tbl_SecurityObjectTable where SOTypeID = :1 and OID = :2", singleObjects,
                                 std::identity());
        if (deleted == 0) {
            SM_TRACE(Progress, "SMDBSOManager::deleteSO>>delete nothing...");
        }
        return SMDBResult();
    });
}

std::int32_t SMDBSOManager::deleteSO(const std::vector<std::string>& oids, short transID)
{
    if (oids.empty()) {
        SM_TRACE(Progress, "SMDBSOManager::deleteSO>>Nothing to be deleted");
        return 0;
    }
    SM_TRACE(Progress, "SMDBSOManager::deleteSO>>%d objects", oids.size());
    const SMDBResult result = runAtomically("SMDBSOManager::deleteSO", transID, [&](Db& db) {
        db.execute("delete from tbl_SecurityObjectTable where OID in (:1)", oids);
        db.execute("delete from tbl_DevSetSOMap where so_id in (:1)", oids);
        db.execute("delete from tbl_AccessRec where SOID in (:1)", oids);
    });
    if (result.succeeded()) {
        for (const std::string& oid : oids) {
            SecurityObjectCacheSingleton::instance()->DelSecurityObject(oid);
            DevOprSetManagerSingleton::instance()->delSOInMemory(oid);
            AccessCacheSingleton::instance()->deleteAccessBySO(oid);
        }
    }
    return codeOf(result);
}

std::int32_t SMDBSOManager::deleteSubResBySO(const std::vector<std::string>& oids, short transID)
{
    return codeOf(SMDBAccessManagerSingleton::instance()->deleteSubSORightBySOID(oids, transID));
}

std::int32_t SMDBSOManager::deleteSubResBySO(const std::vector<DomainSO>& objects, short transID)
{
    return deleteSubResBySO(toVector(objects, &DomainSO::getObjectID), transID);
}

} // namespace Nerbsm
