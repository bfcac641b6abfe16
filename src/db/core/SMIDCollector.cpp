/*
 * Works out the id from which new rows are numbered, and moves ids into and out of an id table.
 * The search happens inside the constructor, which appends its result to the caller's vector;
 * `nextRowIDs` builds a collector just for that effect, turns a database error into no value and
 * applies the lower bound. `getID` and `putID` do not depend on the result of the search.
 */
#include "db/core/SMIDCollector.h"

#include <algorithm>
#include <set>

#include "db/core/SMDBManager.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbAutoTransaction.h"

namespace Nerbsm {

std::optional<std::vector<std::int32_t>> SMIDCollector::nextRowIDs(NerbDBConnPool* pool)
{
    const std::map<std::string, std::string> idColumns{
        {"tbl_StaticTypeTable", "ID"},      {"tbl_SecurityObjectTable", "IndexID"},
        {"tbl_SMUser", "UserID"},           {"tbl_SMGroup", "GroupID"},
        {"tbl_SMNEUser", "NEUserID"},       {"tbl_SMACL", "ID"},
        {"tbl_DeviceSet", "device_set_id"}, {"tbl_OperationSet", "operation_set_id"},
    };
    std::vector<std::int32_t> ids;
    try {
        const SMIDCollector collector(pool, idColumns, "tbl_IDTable", SMGlobalInfo::getMaxIDLimit(), ids);
    } catch (const SAException& error) {
        traceDBError("SMIDCollector::SMIDCollector", error, "get id failed, SQL:" + error.CommandText());
        return std::nullopt;
    }
    // An empty vector means that the limit was passed, and stays empty. A largest id of 57 gives
    // 58, raised here to 100000000; 100000041 gives 100000042, which is kept.
    if (!ids.empty()) {
        ids.front() = std::max(ids.front(), kFirstRowID);
    }
    return ids;
}

SMIDCollector::SMIDCollector(NerbDBConnPool* pool, const std::map<std::string, std::string>& idColumns,
                             std::string idTable, std::int32_t idLimit, std::vector<std::int32_t>& ids)
    : m_pool(pool), m_idTable(std::move(idTable))
{
    SM_TRACE(Progress, "SMIDCollector::SMIDCollector>>tblNameAndIDMap size is %d", idColumns.size());
    const NerbAutoTransaction db(pool, "SMIDCollector::SMIDCollector");
    std::set<std::int64_t> used;
    for (const auto& [table, column] : idColumns) {
        SM_TRACE(Progress, "SMIDCollector::SMIDCollector>>read table %s IDKey %s", table, column);
        // The maximum of a table without rows is null and counts as 0.
        used.insert(db->value<std::int64_t>("select max(" + column + ") from " + table).value_or(0));
    }
    SM_TRACE(Progress, "SMIDCollector::SMIDCollector>>used id size%d ", used.size());

    // 64 bits keep the step past the largest 32-bit id from overflowing before the limit check,
    // after which the narrowing below is in range. The set is sorted, so its last element is the
    // largest.
    const std::int64_t next = used.empty() ? 1 : *used.rbegin() + 1;
    if (next > idLimit) {
        SM_TRACE(Failure, "SMIDCollector::SMIDCollector>>collect id %d over max id limit", next);
        return;
    }
    SM_TRACE(Progress, "SMIDCollector::SMIDCollector>>currentid %d ", next);
    ids.push_back(static_cast<std::int32_t>(next));
    SM_TRACE(Progress, "SMIDCollector::collect>>the number of collected ID is %d", ids.size());
}

short SMIDCollector::getID(std::vector<std::int32_t>& ids) const
{
    const NerbAutoTransaction db(m_pool, "SMIDCollector::getID");
    // Reading and deleting in one statement leaves no gap in which a row could be deleted without
    // being returned.
    db->appendColumn(ids, "delete from " + m_idTable + " returning ID");
    return SMGlobalInfo::SUCCESS;
}

short SMIDCollector::putID(NerbDBConnPool* pool, const std::string& table, const std::vector<std::int32_t>& ids)
{
    const NerbAutoTransaction db(pool, "SMIDCollector::putID");
    db->insertAll(table, ids, Nerb::Sql::arguments<std::int32_t>);
    return SMGlobalInfo::SUCCESS;
}

} // namespace Nerbsm
