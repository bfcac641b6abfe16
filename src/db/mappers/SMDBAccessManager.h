#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/core/SMDBManager.h"
#include "runtime/records/AccessRecords.h"

namespace Nerbsm {

struct S_AccessModuleMap {
    std::string ModuleName;
    std::int32_t AccessID = 0;
};

struct S_SMAccessPolicyItem {
    std::int32_t UserGroupID = 0;
    std::int32_t AccesstypeID = 0;
    std::int32_t PolicyType = 0;
};

enum class DELETE_CRITERIA { ByModuleName, ByAccessID = 5 };

/// Keeps the grants of user groups on security objects (tbl_AccessRec) and the tables beside them. A grant row is
/// identified by OID, group and segment. Each operation is all or nothing and needs no open transaction; an empty
/// list is a success without a statement. Readers add to what their output holds.
class SMDBAccessManager : public SMDBManager {
public:
    using SMDBManager::SMDBManager;

    SMDBResult insertGroupAccess(short transID, const std::vector<DBContentOfAccess>& records);
    /// Replaces the words of the rows that exist. A deadlock (`SAException::kDeadlock`) leaves as the exception, with
    /// this call undone and the transaction still usable, so that the caller can try again.
    SMDBResult updateGroupAccess(short transID, const std::vector<DBContentOfAccess>& records);
    /// Deletes the rows, and every sub-resource right of the same group on the same object. A deadlock leaves as for
    /// `updateGroupAccess`.
    SMDBResult deleteGroupAccess(short transID, const std::vector<DBContentOfAccess>& records);
    SMDBResult insertAccessRecBulk(const std::vector<S_AccessRec>& rows, short transID);
    /// Copies what `TemporaryTableMgr::addAccess` has staged.
    SMDBResult addAccFromTmpTable(short transID);

    SMDBResult deleteAccessByGrp(std::int32_t groupID, short transID);
    SMDBResult deleteAccessBySO(const std::string& oid, short transID);
    SMDBResult deleteAccessBySOType(std::int32_t soTypeID, short transID);
    SMDBResult deleteAccessRecBySOID(const std::vector<std::string>& oids, short transID);
    SMDBResult deleteSubSORightBySOID(const std::vector<std::string>& oids, short transID);

    /// Fills `grants[OID][group]`.
    SMDBResult readAllAccess(std::map<std::string, std::map<std::int32_t, AccessBitStruct>>& grants, short transID);
    /// These four give one record for each segment, ordered by OID, group and segment.
    SMDBResult readAccessByGroup(const std::vector<std::int32_t>& groupIDs, std::vector<DBContentOfAccess>& records,
                                 short transID);
    SMDBResult readAccessBySO(const std::string& oid, std::vector<DBContentOfAccess>& records, short transID);
    SMDBResult readAccessBySOType(std::int32_t soTypeID, std::vector<DBContentOfAccess>& records, short transID);
    SMDBResult readAccessRecBySOID(const std::vector<std::string>& oids, std::vector<DBContentOfAccess>& records,
                                   short transID);
    /// Leaves the whole of `groupIDs` sorted and free of repeats.
    SMDBResult readUserGroupIDsBySOOID(const std::string& oid, std::vector<std::int32_t>& groupIDs, short transID);

    SMDBResult readAccessModuleMapAll(std::vector<S_AccessModuleMap>& entries, short transID);
    SMDBResult insertAccessModuleMap(const std::vector<S_AccessModuleMap>& entries, short transID);
    SMDBResult deleteAccessModuleMap(const std::vector<S_AccessModuleMap>& entries, DELETE_CRITERIA criteria,
                                     short transID);

    SMDBResult readAccessPolicyItemAll(std::vector<S_SMAccessPolicyItem>& items, short transID);
    SMDBResult insertAccessPolicyItemBulk(const std::vector<S_SMAccessPolicyItem>& items, short transID);
    SMDBResult deleteAccessPolicyItem(const std::vector<std::int32_t>& accessIDs, short transID);
    SMDBResult deleteAccessPolicyItemByID(const std::vector<std::int32_t>& accessIDs, short transID)
    {
        return deleteAccessPolicyItem(accessIDs, transID);
    }

private:
    /// Stages the records and lets `apply` use the staging table, in one transaction.
    SMDBResult applyStaged(const Operation& operation, short transID, const std::vector<DBContentOfAccess>& records,
                           const std::function<void(Db&)>& apply);
    /// Like `applyStaged`, but a deadlock in `step` leaves as the exception once the staged write is undone.
    SMDBResult applyStagedOrPassDeadlocks(const Operation& operation, const char* step, short transID,
                                          const std::vector<DBContentOfAccess>& records,
                                          const std::function<void(Db&)>& apply);
    SMDBResult deleteAccessByCond(const std::string& condition, const Nerb::Sql::Value& value, short transID);
    SMDBResult readAccessByCond(const std::string& condition, const Nerb::Sql::Value& value,
                                std::vector<DBContentOfAccess>& records, short transID);
};

struct SMDBAccessManagerSingleton : preinit_Singleton<SMDBAccessManager> {};

} // namespace Nerbsm
