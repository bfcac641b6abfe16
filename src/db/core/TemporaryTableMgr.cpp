/*
 * Replaces the content of a staging table with access records, flattened to one row per segment;
 * `addAccess` wraps `stage` with a connection of its own and a status.
 */
#include "db/core/TemporaryTableMgr.h"

#include "db/core/SMDBManager.h"
#include "db/engine/EngineStatus.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbAutoTransaction.h"

namespace Nerbsm {

int TemporaryTableMgr::addAccess(const std::vector<DBContentOfAccess>& addAccs) const
{
    SM_TRACE(Progress, "TemporaryTableMgr::addAccess>> addAccs.size() = %d", addAccs.size());
    try {
        stage(*NerbAutoTransaction(m_pool, "TemporaryTableMgr::addAccess"), addAccs);
    } catch (const SAException& error) {
        traceDBError("TemporaryTableMgr::addAccess", error);
        return STATUS_ERR;
    }
    return STATUS_OK;
}

void TemporaryTableMgr::stage(SAPooledConnection& db, const std::vector<DBContentOfAccess>& records)
{
    std::vector<Nerb::Sql::Arguments> rows;
    for (const DBContentOfAccess& record : records) {
        // A record with segments 0 and 2 gives two rows, one without segments gives none.
        for (const auto& [segment, words] : record.ACC) {
            rows.push_back(Nerb::Sql::arguments(record.SOTypeID, record.SOID, record.GroupID, words[0], words[1],
                                                words[2], words[3], segment, record.insertFlag));
        }
    }
    // One transaction, so a failed insert also undoes the delete. The delete runs for an empty
    // list too, so no earlier rows stay behind.
    db.transaction([&] {
        db.execute("delete from tbl_AccessRecTmp");
        db.insertAll("tbl_AccessRecTmp", rows);
    });
}

} // namespace Nerbsm
