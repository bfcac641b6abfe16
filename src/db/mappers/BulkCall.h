/*
 * Gives the engines' bulk reads, inserts and deletes one way to report their outcome, as the
 * EngineStatus of a run or execute call. The two writers answer an empty list with STATUS_OK
 * before any database call.
 */
#pragma once

// The three shapes of the bulk engines' methods.

#include <string_view>
#include <vector>

#include "db/engine/EngineCall.h"

namespace Nerbsm::Engine {

/// Replaces `records` by one for each row, filled in by `read(row, record)`.
template <class Record, class Read, class... Args>
EngineStatus readAll(std::string_view method, std::vector<Record>& records, Read read, std::string_view sql,
                     const Args&... args)
{
    return run(method, [&](Db& db) {
        // Clearing first makes a query without rows leave an empty vector. The old content is not
        // restored if the query fails.
        records.clear();
        for (const auto row : db.query(sql, args...)) {
            read(row, records.emplace_back());
        }
    });
}

template <class Record, class ToRow>
EngineStatus insertBulk(std::string_view method, std::string_view table, const std::vector<Record>& records,
                        ToRow toRow)
{
    if (records.empty()) {
        SM_TRACE(Failure, "%s>>Insert data list is empty!", method);
        return STATUS_OK;
    }
    return run(method, [&](Db& db) { db.insertAll(table, records, toRow); });
}

template <class Key>
EngineStatus deleteByKeys(std::string_view method, std::string_view sql, const std::vector<Key>& keys)
{
    if (keys.empty()) {
        SM_TRACE(Warning, "%s>>there are no records to delete !", method);
        return STATUS_OK;
    }
    // The whole list is one argument of one statement, so sql must be written for a list.
    return execute(method, sql, keys);
}

} // namespace Nerbsm::Engine
