// Policies, address lists, and the tables that the installation fills.

#include "db/engine/EngineSteps.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

using namespace Engine;
using Nerb::Sql::arguments;

EngineStatus SMDBEngine::UpdateSMPolicy(std::vector<PolicyPair>& inserts, const std::vector<PolicyPair>& updates)
{
    return runAtomically("SMDBEngine::UpdateSMPolicy", [&](Db& db) {
        for (const PolicyPair& policy : updates) {
            if (db.execute("update tbl_SMSecurityPolicy set PolicyValue=:0 where PolicyName=:1", policy.value,
                           policy.name.in()) == 0) {
                SM_TRACE(Progress, "SMDBEngine::UpdateSMPolicy>>Other add policy name :%s", policy.name);
                inserts.push_back(policy);
            }
        }
        db.insertAll("tbl_SMSecurityPolicy (PolicyName, PolicyValue, PolicyType)", inserts,
                     [](const PolicyPair& policy) { return arguments(policy.name.in(), policy.value, policy.type); });
    });
}

EngineStatus SMDBEngine::getAllSMPolicys(std::map<std::string, PolicyPair>& policies)
{
    policies.clear();
    return run("SMDBEngine::getAllSMPolicys", [&](Db& db) {
        for (const auto& [name, value, type] : db.rows<std::string, std::int16_t, PolicyType>(
                 "select PolicyName,PolicyValue,PolicyType from tbl_SMSecurityPolicy")) {
            policies[name] = PolicyPair{type, name.c_str(), value};
            SM_TRACE(Progress, "SMDBEngine::getAllSMPolicys>>Load policy:%d, %s, %d", type, name, value);
        }
        SM_TRACE(Progress, "SMDBEngine::getAllSMPolicys>>Get policy count :%d", policies.size());
    });
}

EngineStatus SMDBEngine::getSysACLs(ACLRecordSeq& acls)
{
    acls.length(0);
    return run("SMDBEngine::getSysACLs", [&](Db& db) {
        for (const auto row : db.query("select ID,type,IP,nerb_description from tbl_SMACL order by ID")) {
            append(acls, ACLRecord{row.int32(0), row.get<ACLType>(1), row.string(2).c_str(), row.wstring(3).c_str()});
        }
    });
}

EngineStatus SMDBEngine::getIPByACLID(ID aclID, std::string& ip)
{
    return readValue("SMDBEngine::getIPByACLID", ip, "select IP from tbl_SMACL where ID=:1", aclID);
}

EngineStatus SMDBEngine::addSysACL(int type, const std::string& ip, const std::wstring& description, ID& aclID)
{
    const ID newID = newRowID();
    return run("SMDBEngine::addSysACL", [&](Db& db) {
        SM_TRACE(Progress, "SMDBEngine::addSysACL>>return new ACL id :%ld", newID);
        db.execute("insert into tbl_SMACL (ID, type, IP, nerb_description) values (:1, :2, :3, :4)", newID, type, ip,
                   description);
        aclID = newID;
    });
}

EngineStatus SMDBEngine::modifySysACL(const std::string& oldIP, int type, const std::string& ip,
                                      const std::wstring& description)
{
    return update("SMDBEngine::modifySysACL", STATUS_UNKNOWN_ACL,
                  "update tbl_SMACL set type = :1, IP = :2, nerb_description = :3 where IP = :4", type, ip, description,
                  oldIP);
}

EngineStatus SMDBEngine::delSysACL(ID aclID)
{
    return runAtomically("SMDBEngine::delSysACL", [&](Db& db) {
        db.execute("delete from tbl_SMUserACLMap where ACLID = :1", aclID);
        db.execute("delete from tbl_SMACL where ID = :1", aclID);
    });
}

EngineStatus SMDBEngine::setUserACLs(ID userID, IDs& aclIDs)
{
    return runAtomically("SMDBEngine::setUserACLs", [&](Db& db) {
        db.execute("delete from tbl_SMUserACLMap where UserID = :1", userID);
        if (aclIDs.empty()) {
            SM_TRACE(Progress, "SMDBEngine::setUserACLs>>No user ACL relation to create");
        } else if (aclIDs.front() == kAllACLs) {
            aclIDs.resize(1);
        }
        db.insertAll("tbl_SMUserACLMap", aclIDs, [&](ID aclID) { return arguments(userID, aclID); });
    });
}

EngineStatus SMDBEngine::getAllUserACLRels(Relations& bindings)
{
    bindings.clear();
    return tracingFailure(readRelations("SMDBEngine::getAllUserACLRels", bindings,
                                        "select UserID, ACLID from tbl_SMUserACLMap order by UserID, ACLID"),
                          "SMDBEngine::getAllUserACLRels>>read tbl_SMUserACLMap fail");
}

EngineStatus SMDBEngine::getAllClientTypeInfo(std::vector<SMClientType>& types)
{
    return run("SMDBEngine::getAllClientTypeInfo", [&](Db& db) {
        for (const auto row :
             db.query("select ClientType, ClientName, ClientDesc from tbl_ClientType order by ClientType")) {
            types.push_back({row.get<std::int16_t>(0), row.string(1), row.string(2)});
        }
    });
}

EngineStatus SMDBEngine::getAccessModuleMap(std::vector<SMAccessModuleMap>& entries)
{
    return run("SMDBEngine::getAccessModuleMap", [&](Db& db) {
        const auto rows = db.query("select ModuleName,AccessID from tbl_AccessModuleMap order by AccessID");
        entries.clear();
        for (const auto row : rows) {
            entries.push_back({row.string(0), row.int32(1)});
        }
    });
}

} // namespace Nerbsm
