/*
 * Maintains the tables beside the grant rows: sub-resource rights, the map from modules to access
 * ids, and the access policy items. Writers go through runForList with their list, while the two
 * readers use run and append to their output. Each method works on one table only, so clearing an
 * access id from both the module map and the policy items takes two calls.
 */
#include "db/mappers/SMDBAccessManager.h"

namespace Nerbsm {

using Nerb::Sql::arguments;

SMDBResult SMDBAccessManager::deleteSubSORightBySOID(const std::vector<std::string>& oids, short transID)
{
    // Selects by object alone and so removes the rights of every group on it, whereas
    // deleteGroupAccess removes them for given pairs of group and object.
    return runForList("SMDBAccessManager::deleteSubSORightBySOID", transID, oids,
                      [&](Db& db) { db.execute("delete from tbl_SubSORight where SOOID in (:1)", oids); });
}

SMDBResult SMDBAccessManager::readAccessModuleMapAll(std::vector<S_AccessModuleMap>& entries, short transID)
{
    return run("SMDBAccessManager::readAccessModuleMapAll", transID, [&](Db& db) {
        for (const auto row : db.query("select ModuleName, AccessID from tbl_AccessModuleMap")) {
            // The positions follow the select list, so a change to one needs the same change in
            // the other.
            entries.push_back({row.string(0), row.int32(1)});
        }
    });
}

SMDBResult SMDBAccessManager::insertAccessModuleMap(const std::vector<S_AccessModuleMap>& entries, short transID)
{
    return runForList("SMDBAccessManager::insertAccessModuleMap", transID, entries, [&](Db& db) {
        // Naming the columns ties the values to this list and not to the table's own column order.
        db.insertAll("tbl_AccessModuleMap (ModuleName, AccessID)", entries,
                     [](const auto& entry) { return arguments(entry.ModuleName, entry.AccessID); });
    });
}

SMDBResult SMDBAccessManager::deleteAccessModuleMap(const std::vector<S_AccessModuleMap>& entries,
                                                    DELETE_CRITERIA criteria, short transID)
{
    return runForList("SMDBAccessManager::deleteAccessModuleMap", transID, entries, [&](Db& db) {
        // Each entry is matched by one field and its other field is ignored. For an entry with
        // module "M" and id 7, ByAccessID deletes the rows with id 7 of all modules; any other
        // criterion deletes every row of "M", whatever the id.
        if (criteria == DELETE_CRITERIA::ByAccessID) {
            db.executeAll("delete from tbl_AccessModuleMap where AccessID = :1", entries,
                          [](const auto& entry) { return arguments(entry.AccessID); });
        } else {
            db.executeAll("delete from tbl_AccessModuleMap where ModuleName = :1", entries,
                          [](const auto& entry) { return arguments(entry.ModuleName); });
        }
    });
}

SMDBResult SMDBAccessManager::readAccessPolicyItemAll(std::vector<S_SMAccessPolicyItem>& items, short transID)
{
    return run("SMDBAccessManager::readAccessPolicyItemAll", transID, [&](Db& db) {
        for (const auto row : db.query("select UserGroupID, AccesstypeID, PolicyType from tbl_SMAccessPolicyItem")) {
            // Fills the members in declaration order, so the select list must keep to the order of
            // S_SMAccessPolicyItem.
            items.push_back({row.int32(0), row.int32(1), row.int32(2)});
        }
    });
}

SMDBResult SMDBAccessManager::insertAccessPolicyItemBulk(const std::vector<S_SMAccessPolicyItem>& items, short transID)
{
    return runForList("SMDBAccessManager::insertAccessPolicyItemBulk", transID, items, [&](Db& db) {
        db.insertAll("tbl_SMAccessPolicyItem (UserGroupID, AccesstypeID, PolicyType)", items,
                     [](const auto& item) { return arguments(item.UserGroupID, item.AccesstypeID, item.PolicyType); });
    });
}

SMDBResult SMDBAccessManager::deleteAccessPolicyItem(const std::vector<std::int32_t>& accessIDs, short transID)
{
    return runForList("SMDBAccessManager::deleteAccessPolicyItem", transID, accessIDs, [&](Db& db) {
        // One statement takes the whole list and removes the items of all user groups and policy
        // types for these ids.
        db.execute("delete from tbl_SMAccessPolicyItem where AccesstypeID in (:1)", accessIDs);
    });
}

} // namespace Nerbsm
