#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sql/Rows.h"
#include "platform/sql/SAException.h"
#include "platform/sql/Value.h"

class NerbDBConnPool;

namespace Nerb::Sql {
class Driver;
}

/// One connection of the pool, used by one thread at a time through a `NerbAutoTransaction`.
///
/// Statements are written in SQL that SQLite and PostgreSQL both accept. Parameters are ":n", counted from 1 (or from
/// 0 when ":0" occurs), and a number may be used more than once. `collate "C"` orders by bytes, `like` respects case,
/// and binary columns are `bytea`, on both. Every failure is an `SAException`; a failed statement changes nothing and
/// leaves the open transaction usable, unless the server did not answer in time (`SAException::kNoAnswer`), which ends
/// the transaction. Outside a transaction each call commits by itself.
///
///     db.execute("delete from tbl_SMACL where ID in (:1)", ids);
///     for (const auto& [id, name] : db.rows<std::int32_t, std::wstring>("select UserID, UserName from tbl_SMUser"))
///     db.insertAll("tbl_DevSetSOMap", oids, [&](const auto& oid) { return Sql::arguments(setID, oid); });
class SAPooledConnection {
public:
    explicit SAPooledConnection(NerbDBConnPool* pool);
    ~SAPooledConnection();

    bool isConnected() const { return m_driver != nullptr; }

    /// Runs a statement and gives the number of rows that it matched.
    template <class... Args>
    int execute(std::string_view sql, const Args&... args)
    {
        const auto values = Nerb::Sql::arguments(args...);
        return run(sql, {&values, 1}, nullptr);
    }

    template <class... Args>
    Nerb::Sql::Rows query(std::string_view sql, const Args&... args)
    {
        const auto values = Nerb::Sql::arguments(args...);
        Nerb::Sql::Rows result;
        run(sql, {&values, 1}, &result);
        return result;
    }

    /// The rows as tuples of the given column types.
    template <class... Columns, class... Args>
    std::vector<std::tuple<Columns...>> rows(std::string_view sql, const Args&... args)
    {
        const auto result = query(sql, args...);
        std::vector<std::tuple<Columns...>> tuples(result.size());
        for (std::size_t i = 0; i < tuples.size(); ++i) {
            std::apply([&](auto&... columns) { result[i].into(columns...); }, tuples[i]);
        }
        return tuples;
    }

    /// The first column of every row.
    template <class T, class... Args>
    std::vector<T> column(std::string_view sql, const Args&... args)
    {
        std::vector<T> values;
        appendColumn(values, sql, args...);
        return values;
    }

    template <class T, class... Args>
    void appendColumn(std::vector<T>& values, std::string_view sql, const Args&... args)
    {
        for (const Nerb::Sql::Row row : query(sql, args...)) {
            values.push_back(row.get<T>(0));
        }
    }

    /// The first column of the first row; nothing when there is no row.
    template <class T, class... Args>
    std::optional<T> value(std::string_view sql, const Args&... args)
    {
        const Nerb::Sql::Rows result = query(sql, args...);
        return result.empty() ? std::nullopt : std::optional<T>(result[0].get<T>(0));
    }

    /// Whether the query gives any row.
    template <class... Args>
    bool exists(std::string_view sql, const Args&... args)
    {
        return !query(sql, args...).empty();
    }

    /// Runs one statement for each item, all or nothing, and gives the number of rows matched. `toArguments` turns an
    /// item into `Sql::arguments(...)`. No items, no statement.
    template <class Range, class ToArguments>
    int executeAll(std::string_view sql, const Range& items, ToArguments toArguments)
    {
        return runBatch(sql, collect(items, toArguments));
    }

    /// Inserts one row for each item, all or nothing. `table` may carry a column list: "tbl_X (a, b)".
    template <class Range, class ToArguments>
    void insertAll(std::string_view table, const Range& items, ToArguments toArguments)
    {
        insertAll(table, collect(items, toArguments));
    }

    void insertAll(std::string_view table, const std::vector<Nerb::Sql::Arguments>& rows);

    /// Runs statements separated by ";", without parameters, all or nothing.
    void runScript(std::string_view script);

    /// Runs `work` in a transaction and gives its result: committed when it returns, rolled back when it throws.
    template <class Work>
    auto transaction(Work&& work);

    /// Opens a transaction and takes the database's write lock, which one transaction holds at a time; its waits for a
    /// lock last at most `lockWait`, and at most the address's `lockTimeout`. Inside a transaction it sets a savepoint.
    /// Prefer `transaction` and `Sql::Transaction`.
    void BeginTrans(std::optional<std::chrono::milliseconds> lockWait = std::nullopt);
    /// Ends the innermost transaction. When it throws, that transaction has been rolled back. The outermost one, once
    /// committed, makes the call's change (`Nerb::CallBudget::noteDone`) only when it wrote.
    void Commit();
    /// Undoes the innermost transaction, if there is one. A connection that cannot is closed, which undoes it all.
    void Rollback() noexcept;

private:
    friend class NerbDBConnPool;
    friend class NerbAutoTransaction;

    template <class Range, class ToArguments>
    static std::vector<Nerb::Sql::Arguments> collect(const Range& items, ToArguments& toArguments)
    {
        std::vector<Nerb::Sql::Arguments> runs;
        for (const auto& item : items) {
            runs.push_back(toArguments(item));
        }
        return runs;
    }

    void connect();
    void leaveLevel() noexcept;
    /// Hands a commit of unknown outcome to the pool, which settles it later.
    void noteIfUnknown(const SAException& error, const std::vector<std::string>& writes);
    Nerb::Sql::Driver& driver();
    int run(std::string_view sql, std::span<const Nerb::Sql::Arguments> runs, Nerb::Sql::Rows* result);
    /// Traces that `sql` failed: each that reached the driver; one that did not, for want of a connection or refused by
    /// the pool, as a failed try of `TraceThrottle::failedTries`, and not at all when the connection's failure in this
    /// scope `isNamed` that try.
    void traceFailure(std::string_view sql, bool isSent, bool isNamed) const;
    int runBatch(std::string_view sql, const std::vector<Nerb::Sql::Arguments>& runs);

    NerbDBConnPool* m_pool;
    std::unique_ptr<Nerb::Sql::Driver> m_driver;
    int m_depth = 0; ///< open transactions, the outermost and its savepoints
    /// A scope tries to connect once, and its statements fail as that try did: a server that does not answer would
    /// make each of them wait its deadline.
    std::optional<SAException> m_connectFailure;
    std::string_view m_caller; ///< the name under which statements are traced
    /// What the outermost transaction wrote, by caller and statement, at most `kNamedWrites` of them: the trace names
    /// them when the commit's outcome is unknown.
    std::vector<std::string> m_writes;
};

namespace Nerb::Sql {

/// A transaction, or a savepoint inside one, that is rolled back unless `commit` succeeds.
class Transaction {
public:
    explicit Transaction(SAPooledConnection& db) : m_db(&db) { db.BeginTrans(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    ~Transaction()
    {
        if (m_db != nullptr) {
            m_db->Rollback();
        }
    }

    /// Throws `SAException` when the commit fails. Call it once.
    void commit() { std::exchange(m_db, nullptr)->Commit(); }

private:
    SAPooledConnection* m_db;
};

} // namespace Nerb::Sql

template <class Work>
auto SAPooledConnection::transaction(Work&& work)
{
    Nerb::Sql::Transaction scope(*this);
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        scope.commit();
    } else {
        auto result = work();
        scope.commit();
        return result;
    }
}
