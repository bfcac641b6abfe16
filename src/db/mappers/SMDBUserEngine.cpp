/*
 * Reads and deletes NE user rows by the OID of their network element, and deletes bindings by NE
 * user id. Each method passes one statement with a list placeholder, together with its keys, to
 * the shared bulk helpers and returns their result unchanged. Bindings are keyed by NEUserID, so a
 * caller that also removes them must have read the ids before it deletes the accounts by OID.
 */
#include "db/mappers/SMDBUserEngine.h"

#include "db/mappers/BulkCall.h"

namespace Nerbsm {

int SMDBUserEngine::queryNEUserByOID(const std::vector<std::string>& oids, std::vector<S_SMNEUser>& neUsers)
{
    const auto read = [](auto row, auto& user) {
        // Columns are taken by position, so this order must match the select list below.
        row.into(user.NEUserID, user.name, user.parentDomainName, user.description, user.neClass, user.neOID,
                 user.neUserName, user.password, user.IndexID);
    };
    return Engine::readAll("SMDBUserEngine::queryNEUserByOID", neUsers, read,
                           "select NEUserID, nerb_name, nerb_parentdomainname, nerb_description, nerb_neclass, "
                           "nerb_neoid, nerb_neusername, nerb_neuserpwd, IndexID from tbl_SMNEUser "
                           "where nerb_neoid in (:1) order by NEUserID",
                           oids);
}

int SMDBUserEngine::deleteNEUserByOID(const std::vector<std::string>& oids)
{
    return Engine::deleteByKeys("SMDBUserEngine::deleteNEUserByOID",
                                "delete from tbl_SMNEUser where nerb_neoid in (:1)", oids);
}

int SMDBUserEngine::deleteNEUserMapByUserID(const std::vector<std::int32_t>& neUserIDs)
{
    return Engine::deleteByKeys("SMDBUserEngine::deleteNEUserMapByUserID",
                                "delete from tbl_SMUserNEUserMap where NEUserID in (:1)", neUserIDs);
}

} // namespace Nerbsm
