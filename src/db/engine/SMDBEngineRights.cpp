// The groups' rights on sub-resources and on whole classes.

#include <algorithm>
#include <ranges>

#include "db/engine/EngineSteps.h"

namespace Nerbsm {

using namespace Engine;
using Nerb::Sql::arguments;

namespace {

void insertResListIntoTbl_SubSoRight_TMP(Db& db, const std::vector<SMGroupSubResAccRel>& rights)
{
    SM_TRACE(Progress, "SMDBEngine::insertResListIntoTbl_SubSoRight_TMP>> resList.size() = %d", rights.size());
    stage(db, "tbl_SubSORight_TMP", rights, [](const SMGroupSubResAccRel& right) {
        return arguments(right.groupID, right.soOID, right.subResOID, right.accessID, right.subResType);
    });
}

void insertMOTypeAccesses(Db& db, std::string_view method, ID groupID, const std::set<ID>& accessIDs,
                          std::int32_t policyType)
{
    if (accessIDs.empty()) {
        SM_TRACE(Progress, "%s>>Set no access", method);
    }
    db.insertAll("tbl_SMAccessPolicyItem", accessIDs,
                 [&](ID accessID) { return arguments(groupID, accessID, policyType); });
}

EngineStatus readMOTypeAccesses(std::string_view method, SMDBEngine::Relations& accesses, std::int32_t policyType)
{
    accesses.clear();
    return readRelations(method, accesses,
                         "select UserGroupID, AccesstypeID from tbl_SMAccessPolicyItem where PolicyType = :1 "
                         "order by UserGroupID, AccesstypeID",
                         policyType);
}

} // namespace

EngineStatus SMDBEngine::getSubResByUsergroupID(ID groupID, std::vector<SMGroupSubResAccRel>& rights)
{
    rights.clear();
    const EngineStatus status = run("SMDBEngine::getSubResByUsergroupID", [&](Db& db) {
        for (const auto row :
             db.query("select SOOID,SubResOID,AccessID,SubResType from tbl_SubSORight where GroupID = :1", groupID)) {
            rights.push_back({groupID, row.string(0), row.string(1), row.int32(2), row.int32(3)});
        }
    });
    std::ranges::sort(rights);
    return tracingFailure(status, "SMDBEngine::getAllGroupSubResAcc>>read fail");
}

EngineStatus SMDBEngine::allocateGroupSubRes(const std::vector<SMGroupSubResAccRel>& added,
                                             const std::vector<SMGroupSubResAccRel>& removed)
{
    const EngineStatus status = runAtomically("SMDBEngine::allocateGroupSubRes", [&](Db& db) {
        if (added.empty()) {
            SM_TRACE(Progress, "SMDBEngine::allocateGroupSubRes>>No Group SubRes acc need to be insert");
        } else {
            insertResListIntoTbl_SubSoRight_TMP(db, added);
            db.execute("insert into tbl_SubSORight select * from tbl_SubSORight_TMP");
        }
        if (removed.empty()) {
            SM_TRACE(Progress, "SMDBEngine::allocateGroupSubRes>>No Group SubRes acc need to be delete");
        } else {
            insertResListIntoTbl_SubSoRight_TMP(db, removed);
            // Not by access id: a copied right carries one, and an allocation does not know it.
            deleteStaged(db, "tbl_SubSORight", "GroupID, SOOID, SubResOID", "tbl_SubSORight_TMP");
        }
    });
    return tracingFailure(status, "SMDBEngine::allocateGroupSubRes>>database err");
}

EngineStatus SMDBEngine::deleteSubRes(const std::string& oid, const std::vector<std::string>& subResOIDs)
{
    if (subResOIDs.empty()) {
        return STATUS_OK;
    }
    return tracingFailure(execute("SMDBEngine::deleteSubRes",
                                  "delete from tbl_SubSORight where SOOID = :1 and SubResOID in (:2)", oid, subResOIDs),
                          "SMDBEngine::deleteSubRes>>database err");
}

EngineStatus SMDBEngine::deleteSubResWithType(const std::string& oid, const std::vector<std::string>& subResOIDs,
                                              const std::vector<std::int32_t>& subResTypes)
{
    SM_TRACE(Detail, "SMDBEngine::deleteSubResWithType>>begin");
    const auto pairs = std::views::iota(std::size_t{0}, std::min(subResOIDs.size(), subResTypes.size()));
    return run("SMDBEngine::deleteSubResWithType", [&](Db& db) {
        db.executeAll("delete from tbl_SubSORight where SOOID = :1 and SubResOID = :2 and SubResType = :3", pairs,
                      [&](std::size_t i) { return arguments(oid, subResOIDs[i], subResTypes[i]); });
    });
}

EngineStatus SMDBEngine::updateSubRes(const std::string& oid, const SMSubResAccInfo& from, const SMSubResAccInfo& to)
{
    SM_TRACE(Detail, "SMDBEngine::updateSubRes>>begin");
    return execute("SMDBEngine::updateSubRes",
                   "update tbl_SubSORight set SubResOID = :1, SubResType = :2 where SOOID = :3 and SubResOID = :4 and "
                   "SubResType = :5",
                   to.subResOID, to.subResType, oid, from.subResOID, from.subResType);
}

EngineStatus SMDBEngine::setGroupMOTypeAccess(ID groupID, const std::set<ID>& accessIDs, std::int32_t policyType)
{
    constexpr std::string_view kMethod = "SMDBEngine::setGroupMOTypeAccess";
    return runAtomically(kMethod, [&](Db& db) {
        db.execute("delete from tbl_SMAccessPolicyItem where UserGroupID = :1", groupID);
        insertMOTypeAccesses(db, kMethod, groupID, accessIDs, policyType);
    });
}

EngineStatus SMDBEngine::addGroupMOTypeAccess(ID groupID, const std::set<ID>& accessIDs, std::int32_t policyType)
{
    constexpr std::string_view kMethod = "SMDBEngine::addGroupMOTypeAccess";
    return run(kMethod, [&](Db& db) { insertMOTypeAccesses(db, kMethod, groupID, accessIDs, policyType); });
}

EngineStatus SMDBEngine::addGroupMOTypeAccess(ID groupID, const std::map<ID, ID>& managedAccessByAccess)
{
    if (managedAccessByAccess.empty()) {
        SM_TRACE(Progress, "SMDBEngine::addGroupMOTypeAccess(map)>>Set no access");
        return STATUS_OK;
    }
    return runAtomically("SMDBEngine::addGroupMOTypeAccessSameAsManaged", [&](Db& db) {
        for (const auto& [accessID, managedID] : managedAccessByAccess) {
            const auto policyType = db.value<std::int32_t>(
                "select PolicyType from tbl_SMAccessPolicyItem where UserGroupID = :1 and AccesstypeID = :2", groupID,
                managedID);
            db.execute("insert into tbl_SMAccessPolicyItem values (:1, :2, :3)", groupID, accessID,
                       policyType.value_or(MOTypePolicy::kOld));
        }
    });
}

EngineStatus SMDBEngine::removeMOTypeAcc(ID groupID, const std::set<ID>& accessIDs)
{
    if (accessIDs.empty()) {
        SM_TRACE(Progress, "SMDBEngine::removeMOTypeAcc>> No access to delete");
        return STATUS_OK;
    }
    return execute("SMDBEngine::removeMOTypeAcc",
                   "delete from tbl_SMAccessPolicyItem where UserGroupID = :1 and AccesstypeID in (:2)", groupID,
                   accessIDs);
}

EngineStatus SMDBEngine::delMOTypeAcc(const std::set<ID>& accessIDs)
{
    return execute("SMDBEngine::delMOTypeAcc", "delete from tbl_SMAccessPolicyItem where AccesstypeID in (:1)",
                   accessIDs);
}

EngineStatus SMDBEngine::delMOTypeAcc(ID accessID)
{
    return delMOTypeAcc(std::set{accessID});
}

EngineStatus SMDBEngine::getAllGroupMOTypeAccess(Relations& accesses)
{
    return readMOTypeAccesses("SMDBEngine::getAllGroupMOTypeAccess", accesses, MOTypePolicy::kOld);
}

EngineStatus SMDBEngine::getAllGroupNewMOTypeAccess(Relations& accesses)
{
    return readMOTypeAccesses("SMDBEngine::getAllGroupNewMOTypeAccess", accesses, MOTypePolicy::kNew);
}

EngineStatus SMDBEngine::getAllGroupNewMOTypeRelation(Relations& groups)
{
    groups.clear();
    return readRelations("SMDBEngine::getAllGroupNewMOTypeRelation", groups,
                         "select distinct UserGroupID, PolicyType from tbl_SMAccessPolicyItem where PolicyType = :1 "
                         "order by UserGroupID",
                         MOTypePolicy::kNew);
}

} // namespace Nerbsm
