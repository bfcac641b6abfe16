// Device sets, operation sets, their nesting, and the groups' grants of them.

#include "db/engine/EngineSteps.h"
#include "db/mappers/SMDBDeviceSetEngine.h"
#include "domain/sets/DevOprSetManager.h"

namespace Nerbsm {

using namespace Engine;
using Nerb::Sql::arguments;

namespace {

/// Reads pairs of (set, what it holds).
template <class Item>
EngineStatus readContents(std::string_view method, std::map<ID, std::set<Item>>& contents, std::string_view sql)
{
    contents.clear();
    return run(method, [&](Db& db) {
        for (const auto row : db.query(sql)) {
            contents[row.int32(0)].insert(row.get<Item>(1));
        }
    });
}

EngineStatus insertDevSets(std::string_view method, const std::vector<S_DeviceSet>& sets)
{
    if (SMDBDeviceSetEngine::insertDeviceSetBulk(sets) != STATUS_OK) {
        SM_TRACE(Failure, "%s>>database error connection invalid", method);
        return STATUS_ERR;
    }
    return STATUS_OK;
}

EngineStatus deleteDevSets(std::string_view method, const IDs& setIDs)
{
    return runAtomically(method, [&](Db& db) {
        insertDevSetSOMapTmp(db, setIDs);
        deleteBulk(db, "tbl_DeviceSet", "device_set_id", setIDs);
        deleteBulk(db, "tbl_SOG2SOG", "SOGID", setIDs);
        deleteBulk(db, "tbl_SOG2SOG", "SubSOGID", setIDs);
        deleteStaged(db, "tbl_DevSetSOMap", "device_set_id", "tbl_DevSetSOMapTmp");
        deleteBulk(db, "tbl_GroupOprDevMap", "device_set_id", setIDs);
        db.execute(
            "delete from tbl_AccessRec where SOID in (select cast(device_set_id as text) from tbl_DevSetSOMapTmp)");
    });
}

EngineStatus deleteOprSets(std::string_view method, const IDs& setIDs)
{
    return runAtomically(method, [&](Db& db) {
        insertOptSetAccessIDMapTmp(db, setIDs);
        deleteBulk(db, "tbl_OperationSet", "operation_set_id", setIDs);
        deleteStaged(db, "tbl_OptSetAccessIDMap", "operation_set_id", "tbl_OptSetAccessIDMapTmp");
        deleteBulk(db, "tbl_OPG2OPG", "SubOPGID", setIDs);
        deleteBulk(db, "tbl_OPG2OPG", "OPGID", setIDs);
        deleteBulk(db, "tbl_GroupOprDevMap", "operation_set_id", setIDs);
        db.execute(
            "delete from tbl_AccessRec where SOID in (select cast(operation_set_id as text) from "
            "tbl_OptSetAccessIDMapTmp)");
    });
}

} // namespace

EngineStatus SMDBEngine::createDevSet(S_DeviceSet& set)
{
    set.ID = newRowID();
    return insertDevSets("SMDBEngine::createDevSet", {set});
}

bool SMDBEngine::BulkCreateDevSet(const std::vector<S_DeviceSet>& sets)
{
    return insertDevSets("SMDBEngine::BulkCreateDevSet", sets) == STATUS_OK;
}

EngineStatus SMDBEngine::SSACreateDevSet(const std::vector<DBContentOfAccess>& grants, const S_DeviceSet& set)
{
    constexpr std::string_view kMethod = "SMDBEngine::SSACreateDevSet";
    return runAtomically(kMethod, [&](Db& db) {
        insertGrants(db, grants);
        return insertDevSets(kMethod, {set});
    });
}

EngineStatus SMDBEngine::deleteDevSet(ID setID)
{
    return deleteDevSets("SMDBEngine::deleteDevSet", {setID});
}

EngineStatus SMDBEngine::deleteDevSetBulk(const IDs& setIDs)
{
    return deleteDevSets("SMDBEngine::deleteDevSetBulk", setIDs);
}

EngineStatus SMDBEngine::modifyDevSetName(ID setID, const std::wstring& name)
{
    return update("SMDBEngine::modifyDevSetName", STATUS_UNKNOWN_DEVICE_SET,
                  "update tbl_DeviceSet set device_set_name = :1 where device_set_id = :2", name, setID);
}

EngineStatus SMDBEngine::modifyDevSetDsc(ID setID, const std::wstring& description)
{
    return update("SMDBEngine::modifyDevSetDsc", STATUS_UNKNOWN_DEVICE_SET,
                  "update tbl_DeviceSet set device_set_desc = :1 where device_set_id = :2", description, setID);
}

bool SMDBEngine::getDevSets(std::map<ID, S_DeviceSet>& ordinarySets, std::map<ID, S_DeviceSet>& eamSets)
{
    ordinarySets.clear();
    eamSets.clear();
    std::vector<S_DeviceSet> sets;
    if (SMDBDeviceSetEngine::queryDeviceSetAll(sets) != STATUS_OK) {
        SM_TRACE(Failure, "SMDBDeviceSetEngine::queryDeviceSetAll>>database error connection invalid");
        return false;
    }
    for (const S_DeviceSet& set : sets) {
        (DevOprSetManager::isEamDevSet(set) ? eamSets : ordinarySets).emplace(set.ID, set);
    }
    return true;
}

EngineStatus SMDBEngine::getDevSetIDByOriginalID(const std::string& originalID, ID& setID)
{
    return readValue(
        "SMDBEngine::getDevSetIDByOriginalID", setID,
        "select device_set_id from tbl_DeviceSet where OriginalID = :1 order by device_set_id desc limit 1",
        originalID);
}

EngineStatus SMDBEngine::getAllDevSetSORelations(std::map<ID, std::set<std::string>>& members)
{
    return readContents("SMDBEngine::getAllDevSetSORelations", members,
                        "select device_set_id, so_id from tbl_DevSetSOMap");
}

EngineStatus SMDBEngine::insertDevSetSORelation(ID setID, const std::vector<std::string>& oids)
{
    SM_TRACE(Progress, "SMDBEngine::insertDevSetSORelation>> oids.size() = %d", oids.size());
    return insertAll("SMDBEngine::insertDevSetSORelation", "tbl_DevSetSOMap", oids,
                     [&](const std::string& oid) { return arguments(setID, oid); });
}

EngineStatus SMDBEngine::deleteDevSetSORelation(ID setID, const std::vector<std::string>& oids)
{
    SM_TRACE(Progress, "SMDBEngine::deleteDevSetSORelation>> oids.size() = %d", oids.size());
    if (oids.empty()) {
        return STATUS_OK;
    }
    return runAtomically("SMDBEngine::deleteDevSetSORelation", [&](Db& db) {
        insertDevSetSOMapTmp(db, oids, setID);
        deleteStaged(db, "tbl_DevSetSOMap", setID == kEverySet ? "so_id" : "device_set_id, so_id",
                     "tbl_DevSetSOMapTmp");
    });
}

EngineStatus SMDBEngine::loadSOGSOGRel(IDsBySet& subSets)
{
    return tracingFailure(readContents("SMDBEngine::loadSOGSOGRel", subSets, "select SOGID,SubSOGID from tbl_SOG2SOG"),
                          "SMDBEngine::loadSOGSOGRel>>read tbl_SOG2SOG fail");
}

EngineStatus SMDBEngine::createOprSet(ID& setID, SMGlobalInfo::SOClassType type, const std::wstring& name,
                                      const std::wstring& description, ID seriesID)
{
    setID = newRowID();
    SM_TRACE(Progress, "SMDBEngine::createOprSet>>return new oprID: %ld", setID);
    return execute(
        "SMDBEngine::createOprSet",
        "insert into tbl_OperationSet (operation_set_id, operation_set_type, operation_set_name, operation_set_desc, "
        "SeriesID) values (:1, :2, :3, :4, :5)",
        setID, type, name, description, seriesID);
}

EngineStatus SMDBEngine::deleteOprSet(ID setID)
{
    return deleteOprSets("SMDBEngine::deleteOprSet", {setID});
}

EngineStatus SMDBEngine::deleteOprSetBulk(const IDs& setIDs)
{
    return deleteOprSets("SMDBEngine::deleteOprSetBulk", setIDs);
}

EngineStatus SMDBEngine::modifyOprSetName(ID setID, const std::wstring& name)
{
    return update("SMDBEngine::modifyOprSetName", STATUS_UNKNOWN_OPERATION_SET,
                  "update tbl_OperationSet set operation_set_name = :1 where operation_set_id = :2", name, setID);
}

EngineStatus SMDBEngine::modifyOprSetDsc(ID setID, const std::wstring& description)
{
    return update("SMDBEngine::modifyOprSetDsc", STATUS_UNKNOWN_OPERATION_SET,
                  "update tbl_OperationSet set operation_set_desc = :1 where operation_set_id = :2", description,
                  setID);
}

EngineStatus SMDBEngine::getOprSets(std::vector<SMOperationSetBasicInfo>& sets)
{
    sets.clear();
    const EngineStatus status = run("SMDBEngine::getOprSets", [&](Db& db) {
        for (const auto row :
             db.query("select operation_set_id, operation_set_type, operation_set_name, operation_set_desc, "
                      "SeriesID from tbl_OperationSet order by operation_set_id")) {
            SMOperationSetBasicInfo& set = sets.emplace_back();
            row.into(set.ID, set.type, set.Name, set.Desc, set.SeriesID);
        }
    });
    return tracingFailure(status, "SMDBEngine::getOprSets>>read m_tblOprSet fail");
}

EngineStatus SMDBEngine::GetOprSetIDByName(const std::string& name, ID& setID)
{
    if (name.empty()) {
        SM_TRACE(Detail, "SMDBEngine::GetOprSetIDByName>> name invalid.");
        return STATUS_OK;
    }
    return readValue("SMDBEngine::GetOprSetIDByName", setID,
                     "select operation_set_id from tbl_OperationSet where operation_set_name = :1 "
                     "order by operation_set_id desc limit 1",
                     name);
}

EngineStatus SMDBEngine::getAllOprSetAccessIDRelations(IDsBySet& accessIDs)
{
    return readContents("SMDBEngine::getAllOprSetAccessIDRelations", accessIDs,
                        "select operation_set_id, access_id from tbl_OptSetAccessIDMap");
}

EngineStatus SMDBEngine::getAccessIDsByOprSet(ID setID, IDs& accessIDs)
{
    accessIDs.clear();
    return run("SMDBEngine::getAccessIDsByOprSet", [&](Db& db) {
        db.appendColumn(accessIDs,
                        "select access_id from tbl_OptSetAccessIDMap where operation_set_id = :1 order by access_id",
                        setID);
    });
}

EngineStatus SMDBEngine::insertOprSetACCIDRelation(ID setID, const IDs& accessIDs)
{
    SM_TRACE(Progress, "SMDBEngine::insertOprSetACCIDRelation>> accessIDs.size() = %d", accessIDs.size());
    return insertAll("SMDBEngine::insertOprSetACCIDRelation", "tbl_OptSetAccessIDMap", accessIDs,
                     [&](ID accessID) { return arguments(setID, 0, accessID); });
}

EngineStatus SMDBEngine::deleteOprSetAccIDRelation(ID setID, const IDs& accessIDs)
{
    SM_TRACE(Progress, "SMDBEngine::deleteOprSetAccIDRelation>> accessIDs.size() = %d", accessIDs.size());
    if (accessIDs.empty()) {
        return STATUS_OK;
    }
    return runAtomically("SMDBEngine::deleteOprSetAccIDRelation", [&](Db& db) {
        insertOptSetAccessIDMapTmp(db, accessIDs, setID);
        deleteStaged(db, "tbl_OptSetAccessIDMap",
                     setID == kEverySet ? "access_id" : "operation_set_id, so_type_id, access_id",
                     "tbl_OptSetAccessIDMapTmp");
    });
}

EngineStatus SMDBEngine::loadOPGOPGRel(IDsBySet& subSets)
{
    return tracingFailure(readContents("SMDBEngine::loadOPGOPGRel", subSets, "select OPGID,SubOPGID from tbl_OPG2OPG"),
                          "SMDBEngine::loadOPGOPGRel>>read tbl_OPG2OPG fail");
}

EngineStatus SMDBEngine::addOPGAndOPGRels(ID parentID, const IDs& subSetIDs)
{
    SM_TRACE(Progress, "SMDBEngine::addOPGAndOPGRels>>begin to insert rels into tbl_OPG2OPG");
    return insertAll("SMDBEngine::addOPGAndOPGRels", "tbl_OPG2OPG", subSetIDs,
                     [&](ID subSetID) { return arguments(parentID, subSetID); });
}

EngineStatus SMDBEngine::delOPGAndOPGRels(ID parentID, const IDs& subSetIDs)
{
    SM_TRACE(Progress, "SMDBEngine::delOPGAndOPGRels>>begin");
    return execute("SMDBEngine::delOPGAndOPGRels", "delete from tbl_OPG2OPG where OPGID = :1 and SubOPGID in (:2)",
                   parentID, subSetIDs);
}

EngineStatus SMDBEngine::getAllGroupOprSetRelations(std::vector<SMGroupDevOprRelation>& grants)
{
    grants.clear();
    return run("SMDBEngine::getAllGroupOprSetRelations", [&](Db& db) {
        for (const auto row : db.query("select GroupID, device_set_id, operation_set_id from tbl_GroupOprDevMap "
                                       "order by GroupID, device_set_id, operation_set_id")) {
            grants.push_back({row.int32(0), row.int32(1), row.int32(2)});
        }
    });
}

EngineStatus SMDBEngine::insertGroupDevOprRelation(ID groupID, const SetGrantList& grants)
{
    SM_TRACE(Progress, "SMDBEngine::insertGroupDevOprRelation>> devIDAndOprID.size() = %d", grants.size());
    return insertAll("SMDBEngine::insertGroupDevOprRelation",
                     "tbl_GroupOprDevMap (GroupID, device_set_id, operation_set_id)", grants,
                     [&](const auto& grant) { return arguments(groupID, grant.first, grant.second); });
}

EngineStatus SMDBEngine::deleteGroupDevOprRelation(ID groupID, const SetGrantList& grants)
{
    SM_TRACE(Progress, "SMDBEngine::deleteGroupDevOprRelation>> devIDAndOprID.size() = %d", grants.size());
    if (grants.empty()) {
        return STATUS_OK;
    }
    return run("SMDBEngine::deleteGroupDevOprRelation", [&](Db& db) {
        db.executeAll(
            "delete from tbl_GroupOprDevMap where GroupID = :1 and device_set_id = :2 and (operation_set_id = :3 or :3 "
            "= 0)",
            grants, [&](const auto& grant) { return arguments(groupID, grant.first, grant.second); });
    });
}

} // namespace Nerbsm
