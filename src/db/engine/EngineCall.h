#pragma once

// The frame of an engine method: the connection, the trace and the status of a failure.

#include <string_view>
#include <type_traits>

#include "db/engine/EngineStatus.h"
#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbAutoTransaction.h"

namespace Nerbsm {
using Db = SAPooledConnection;
}

namespace Nerbsm::Engine {

template <class Work>
EngineStatus statusOf(Work& work, Db& db)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, Db&>>) {
        work(db);
        return STATUS_OK;
    } else {
        return work(db);
    }
}

/// Runs `work(Db&)` on the thread's connection, traced under the qualified name `method`. Work that returns no status
/// answers `STATUS_OK`. A database error answers `STATUS_ERR`; other exceptions pass.
template <class Work>
EngineStatus run(std::string_view method, Work&& work)
{
    try {
        const NerbAutoTransaction db(SMDBEngine::GetDBSource(), method);
        if (!db->isConnected()) {
            SM_TRACE(Failure, "%s>>database error connection invalid", method);
            return STATUS_ERR;
        }
        return statusOf(work, *db);
    } catch (const SAException& error) {
        SMDBEngine::ErrorMessage(method, error);
        return STATUS_ERR;
    }
}

/// Like `run`, for statements that stand or fall together: only `STATUS_OK` keeps their changes.
template <class Work>
EngineStatus runAtomically(std::string_view method, Work&& work)
{
    return run(method, [&](Db& db) {
        Nerb::Sql::Transaction transaction(db);
        const EngineStatus status = statusOf(work, db);
        if (status == STATUS_OK) {
            transaction.commit();
        }
        return status;
    });
}

/// A method that is one statement.
template <class... Args>
EngineStatus execute(std::string_view method, std::string_view sql, const Args&... args)
{
    return run(method, [&](Db& db) { db.execute(sql, args...); });
}

/// A method that is one update, and answers `whenMissing` when that matches no row.
template <class... Args>
EngineStatus update(std::string_view method, EngineStatus whenMissing, std::string_view sql, const Args&... args)
{
    return run(method, [&](Db& db) { return db.execute(sql, args...) > 0 ? STATUS_OK : whenMissing; });
}

/// A method that inserts one row for each item, all or nothing. Without items it needs no connection.
template <class Items, class ToArguments>
EngineStatus insertAll(std::string_view method, std::string_view table, const Items& items, ToArguments toArguments)
{
    return items.empty() ? STATUS_OK : run(method, [&](Db& db) { db.insertAll(table, items, toArguments); });
}

/// A method that reads one value, and leaves `value` alone when there is no row.
template <class Value, class... Args>
EngineStatus readValue(std::string_view method, Value& value, std::string_view sql, const Args&... args)
{
    return run(method, [&](Db& db) { value = db.value<Value>(sql, args...).value_or(value); });
}

/// A method that appends the pairs of ids that a query gives.
template <class... Args>
EngineStatus readRelations(std::string_view method, SMDBEngine::Relations& relations, std::string_view sql,
                           const Args&... args)
{
    return run(method, [&](Db& db) {
        for (const auto row : db.query(sql, args...)) {
            relations.push_back({row.int32(0), row.int32(1)});
        }
    });
}

/// Gives `status` back, and traces `line` first when it is a failure.
inline EngineStatus tracingFailure(EngineStatus status, std::string_view line)
{
    if (status != STATUS_OK) {
        SM_TRACE(Failure, "%s", line);
    }
    return status;
}

} // namespace Nerbsm::Engine
