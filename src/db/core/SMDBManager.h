#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "db/core/SMDBResult.h"
#include "db/core/SMDBTransactionManager.h"
#include "platform/sql/SAPooledConnection.h"

namespace Nerbsm {

using Db = SAPooledConnection;

/// Traces a database error of `method`, after the line "<method>>><failedStep>" when a step is named.
void traceDBError(std::string_view method, const SAException& error, std::string_view failedStep = {});

/// Base of the record mappers. Every operation takes a transaction id (see `SMDBTransactionManager`), and answers a
/// database error, or an id that the calling thread has not opened, with `DBERROR` and the error's text.
class SMDBManager {
public:
    SMDBManager(std::string name, SMDBTransactionManager& transactionManager);
    virtual ~SMDBManager() = default;

    const std::string& getName() const { return m_name; }

protected:
    /// How an operation appears in the trace: its qualified name, and what to say first when it fails.
    struct Operation {
        Operation(const char* qualifiedName, const char* failureText = "") : name(qualifiedName), failure(failureText)
        {
        }

        std::string_view name;
        std::string_view failure;
    };

    /// Runs `work(Db&)` on the connection of `transID`. Work that returns nothing answers `SMDBResult::success()`.
    template <class Work>
    SMDBResult run(const Operation& operation, short transID, Work&& work) const;

    /// Like `run`, for several statements that stand or fall together: only a `SUCCESS` keeps their changes.
    template <class Work>
    SMDBResult runAtomically(const Operation& operation, short transID, Work&& work) const;

    /// Like `runAtomically`, but answers `NEEDTRANSACTION` for `kNoTransaction`.
    template <class Work>
    SMDBResult runInTransaction(const Operation& operation, short transID, Work&& work) const
    {
        return transID == kNoTransaction ? SMDBResult::needTransaction() : runAtomically(operation, transID, work);
    }

    /// Like `run`, but succeeds without touching the database when the list is empty.
    template <class List, class Work>
    SMDBResult runForList(const Operation& operation, short transID, const List& list, Work&& work) const
    {
        return list.empty() ? noRecords(operation.name) : run(operation, transID, work);
    }

    /// The answer to an empty list.
    static SMDBResult noRecords(std::string_view operation);

    /// A new row id, noted in the open transaction if there is one. Throws `std::overflow_error` at the limit.
    std::int32_t newRowID(short transID) const;

    /// Throws `SAException`. Give the connection to an `auto_connection` at once.
    SAPooledConnection* acquireConnection(short transID, std::string_view caller = {}) const;
    /// Gives back the connection acquired last.
    short releaseConnection() const;

    SMDBTransactionManager& m_transactionManager;

private:
    friend class auto_connection;

    template <class Work>
    static SMDBResult resultOf(Work& work, Db& db)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, Db&>>) {
            work(db);
            return SMDBResult::success();
        } else {
            return work(db);
        }
    }

    std::string m_name;
};

/// Gives a mapper's connection back at the end of the scope.
class auto_connection {
public:
    auto_connection(const SMDBManager* manager, SAPooledConnection* connection)
        : m_manager(manager), m_connection(connection)
    {
    }
    ~auto_connection() { m_manager->releaseConnection(); }
    auto_connection(const auto_connection&) = delete;
    auto_connection& operator=(const auto_connection&) = delete;

    SAPooledConnection& operator*() const { return *m_connection; }

private:
    const SMDBManager* m_manager;
    SAPooledConnection* m_connection;
};

template <class Work>
SMDBResult SMDBManager::run(const Operation& operation, short transID, Work&& work) const
{
    try {
        const auto_connection connection(this, acquireConnection(transID, operation.name));
        return resultOf(work, *connection);
    } catch (const SAException& error) {
        traceDBError(operation.name, error, operation.failure);
        return SMDBResult::dbError(error.ErrText());
    }
}

template <class Work>
SMDBResult SMDBManager::runAtomically(const Operation& operation, short transID, Work&& work) const
{
    return run(operation, transID, [&](Db& db) {
        Nerb::Sql::Transaction transaction(db);
        SMDBResult result = resultOf(work, db);
        if (result.succeeded()) {
            transaction.commit();
        }
        return result;
    });
}

} // namespace Nerbsm
