/*
 * Implements the SQL driver on SQLite, with one database file for each address or a database in
 * memory. A statement's parameters and collations are respelt for SQLite, then it is prepared once
 * and kept for later runs. Each run binds its values, steps through the rows and copies them into
 * the result. Lock waits go through a busy handler, whose state also decides whether a busy error
 * is reported as a time-out or as a conflict. Creating and dropping the files is separate from
 * opening them.
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/os/CallBudget.h"
#include "platform/os/Root.h"
#include "platform/sql/Driver.h"
#include "platform/sql/SAException.h"

namespace Nerb::Sql {
namespace {

using Handle = std::unique_ptr<sqlite3, decltype([](sqlite3* db) { sqlite3_close_v2(db); })>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype([](sqlite3_stmt* statement) { sqlite3_finalize(statement); })>;

/// Makes a statement ready for its next run, and lets it forget the values that it points to.
using StatementRun = std::unique_ptr<sqlite3_stmt, decltype([](sqlite3_stmt* statement) {
                                         // The statement is not finalized here, because the cache
                                         // of prepared statements owns it.
                                         sqlite3_reset(statement);
                                         sqlite3_clear_bindings(statement);
                                     })>;

std::filesystem::path fileOf(const Address& address)
{
    const std::filesystem::path directory = address.server;
    // A relative directory "data" and the name "main" give data/main.db under the root path.
    return (directory.is_absolute() ? directory : rootPath() / directory) / (address.name + ".db");
}

/// One connection's waits for a lock, by the machine's own clock: the waits are real.
struct LockWait {
    std::chrono::milliseconds patience;
    std::chrono::steady_clock::time_point since;
    std::chrono::milliseconds allowed{}; ///< `patience`, or what is left of the call's budget when that is less
    bool gaveUp = false;                 ///< the last wait lasted `allowed`
};

/// SQLite's own handler backs off to 100 ms, which lets a busy writer starve the others. `wait` is a `LockWait`.
int waitForWriteLock(void* wait, int attempts)
{
    constexpr std::chrono::milliseconds kPause{1};
    auto& lockWait = *static_cast<LockWait*>(wait);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the attempts from 0 for each lock it waits for, so 0 starts the clock and
    // reads the budget afresh.
    if (attempts == 0) {
        lockWait.since = now;
        lockWait.allowed = CallBudget::limit(lockWait.patience);
    }
    lockWait.gaveUp = now - lockWait.since >= lockWait.allowed;
    if (lockWait.gaveUp) {
        // Zero makes SQLite give up and report busy; any other value makes it try the lock again.
        return 0;
    }
    std::this_thread::sleep_for(kPause);
    return 1;
}

/// SQLite calls a write that a full disk refuses a "disk I/O error" unless the system said ENOSPC; a file that may grow
/// no further (EFBIG) is as full.
std::string errorText(sqlite3* db, int code)
{
    const int system = sqlite3_system_errno(db);
    constexpr int kPrimary = 0xFF;
    // An extended code keeps its primary code in the low byte: 778, a failed write, masks to 10,
    // which is SQLITE_IOERR.
    if (code == SQLITE_FULL || ((code & kPrimary) == SQLITE_IOERR && (system == ENOSPC || system == EFBIG))) {
        return std::string("the disk is full (") + sqlite3_errmsg(db) + ")";
    }
    return sqlite3_errmsg(db);
}

std::string withSqliteCollation(std::string sql)
{
    for (const std::string_view spelling : {"collate \"C\"", "COLLATE \"C\""}) {
        // The search goes on from the replacement, which does not contain the spelling, so the
        // loop ends.
        for (auto at = sql.find(spelling); at != std::string::npos; at = sql.find(spelling, at)) {
            sql.replace(at, spelling.size(), "collate binary");
        }
    }
    return sql;
}

std::string spellParameter(std::size_t position, const Value& value)
{
    const auto parameter = "?" + std::to_string(position);
    // A list is bound as one JSON parameter: "in (?1)" becomes "in (select value from
    // json_each(?1))", whatever the list's length.
    return isList(value) ? "select value from json_each(" + parameter + ")" : parameter;
}

void escapeForJson(std::string& out, char character)
{
    const auto code = static_cast<unsigned char>(character);
    if (code < ' ' || character == '"' || character == '\\') {
        constexpr std::string_view kHex = "0123456789abcdef";
        out.append("\\u00").append({kHex[code / 16], kHex[code % 16]});
    } else {
        out += character;
    }
}

int bindValue(sqlite3_stmt* statement, int position, const Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return sqlite3_bind_int64(statement, position, *number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive
        // the run.
        return sqlite3_bind_text64(statement, position, storable(*text).data(), text->size(), SQLITE_STATIC,
                                   SQLITE_UTF8);
    }
    if (const auto* bytes = std::get_if<Bytes>(&value)) {
        // An empty vector may have a null data pointer, which SQLite would bind as NULL instead of
        // an empty blob.
        return bytes->empty() ? sqlite3_bind_zeroblob(statement, position, 0)
                              : sqlite3_bind_blob64(statement, position, bytes->data(), bytes->size(), SQLITE_STATIC);
    }
    const auto json = "[" + joinList(value, escapeForJson) + "]";
    // The JSON text is local to this function, so SQLite must take its own copy.
    return sqlite3_bind_text64(statement, position, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void appendRow(sqlite3_stmt* statement, Rows& result)
{
    const int columns = sqlite3_data_count(statement);
    // Set with each row, so a result without rows keeps a column count of 0.
    result.setColumnCount(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        const int type = sqlite3_column_type(statement, column);
        if (type == SQLITE_NULL) {
            result.appendNull();
        } else if (type == SQLITE_INTEGER) {
            result.appendNumber(sqlite3_column_int64(statement, column));
        } else {
            // A real number arrives here as its text. The content is fetched before its length,
            // because the fetch may convert the value and change the length.
            const auto* content = static_cast<const char*>(sqlite3_column_blob(statement, column));
            result.appendText({content, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))});
        }
    }
}

class SqliteDriver final : public Driver {
public:
    SqliteDriver(const std::filesystem::path& file, std::chrono::milliseconds lockTimeout) : m_lockWait{lockTimeout, {}}
    {
        sqlite3* db = nullptr;
        // Without the create flag a missing file is an error, not a new empty database.
        const int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite usually gives a handle even when opening fails; it must be closed, and check
        // reads the error text from it.
        m_db.reset(db);
        check(code);
        sqlite3_busy_handler(db, waitForWriteLock, &m_lockWait);
        runScript("pragma journal_mode = wal; pragma synchronous = full; pragma case_sensitive_like = on");
    }

    int run(std::string_view sql, std::span<const Arguments> runs, Rows* result) override
    {
        // The difference of the running totals adds up all runs, including rows changed by
        // triggers; a query gives 0.
        const auto changesBefore = sqlite3_total_changes64(m_db.get());
        for (const Arguments& values : runs) {
            const StatementRun statement(prepared(sql, values));
            int position = 0;
            for (const Value& value : values) {
                check(bindValue(statement.get(), ++position, value));
            }
            // Even without a result to fill, the statement is stepped to its end, since a write
            // may return rows before it is done.
            while (check(sqlite3_step(statement.get())) == SQLITE_ROW) {
                if (result != nullptr) {
                    appendRow(statement.get(), *result);
                }
            }
        }
        return static_cast<int>(sqlite3_total_changes64(m_db.get()) - changesBefore);
    }

    void runScript(const std::string& script) override
    {
        check(sqlite3_exec(m_db.get(), withSqliteCollation(script).c_str(), nullptr, nullptr, nullptr));
    }

    /// Only the begin waits for the write lock, which the transaction holds from then on.
    void begin(std::chrono::milliseconds lockWait) override
    {
        // A wait of 200 ms on a connection with 5000 ms holds for the begin alone; 5000 is put
        // back whether it succeeds or fails.
        const auto patience = std::exchange(m_lockWait.patience, std::min(lockWait, m_lockWait.patience));
        try {
            // A plain begin would take the write lock only at the first write, when a snapshot
            // read before could already be stale.
            runScript("begin immediate");
        } catch (...) {
            m_lockWait.patience = patience;
            throw;
        }
        m_lockWait.patience = patience;
        m_changesAtBegin = sqlite3_total_changes64(m_db.get());
    }
    bool commit() override
    {
        runScript("commit");
        return sqlite3_total_changes64(m_db.get()) != m_changesAtBegin;
    }
    // Autocommit is off only inside a transaction. SQLite turns it on again when an error makes it
    // roll back by itself.
    bool inTransaction() const override { return sqlite3_get_autocommit(m_db.get()) == 0; }
    bool isAlive() override { return true; }

private:
    int check(int code)
    {
        if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) {
            return code;
        }
        // The error offset is -1 when no place in the statement is to blame, the same value as
        // kNone.
        throw SAException(SA_DBMS_API_Error, nativeCodeOf(code), sqlite3_error_offset(m_db.get()),
                          errorText(m_db.get(), code));
    }

    /// A busy database after the handler has waited its time is a lock time-out. Busy without a wait is a conflict
    /// that another try resolves: a transaction that read a snapshot which a writer has since made stale.
    int nativeCodeOf(int code)
    {
        // Reading the flag also clears it, so an earlier time-out does not colour a later busy
        // error.
        const bool waited = std::exchange(m_lockWait.gaveUp, false);
        if (code != SQLITE_BUSY) {
            return code;
        }
        return waited ? SAException::kLockTimeout : SAException::kDeadlock;
    }

    sqlite3_stmt* prepared(std::string_view sql, const Arguments& values)
    {
        // The values are part of the key because a list is spelt differently from a single value.
        auto key = statementKey(sql, values);
        if (const auto known = m_statements.find(key); known != m_statements.end()) {
            return known->second.get();
        }
        if (m_statements.size() >= kMaxPreparedStatements) {
            // Pointers handed out earlier die here. None is in use, because run ends one
            // statement's run before it asks for the next.
            m_statements.clear();
        }
        const auto text = withSqliteCollation(spellParameters(sql, values, spellParameter));
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v3(m_db.get(), text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
        return m_statements.emplace(std::move(key), Statement(statement)).first->second.get();
    }

    LockWait m_lockWait; ///< kept by the busy handler
    Handle m_db;
    // Declared after the connection, so the statements are finalized before it is closed.
    std::unordered_map<std::string, Statement> m_statements;
    sqlite3_int64 m_changesAtBegin = 0; ///< the rows changed on this connection before the open transaction
};

std::unique_ptr<Driver> openFile(const Address& address)
{
    return std::make_unique<SqliteDriver>(address.inMemory ? ":memory:" : fileOf(address), address.lockTimeout);
}

void createFile(const Address& address)
{
    const auto file = fileOf(address);
    std::error_code ignored;
    // The error can be ignored because the open below then fails and gives the reason.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // O_EXCL refuses a file that exists already, and only the owner may read or write the new one.
    // SQLite takes an empty file as an empty database.
    const int descriptor = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        const auto reason = std::generic_category().message(errno);
        throw SAException("cannot create " + file.string() + ": " + reason);
    }
    ::close(descriptor);
}

void dropFile(const Address& address)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto file = fileOf(address) += suffix;
        std::error_code error;
        // Removing a file that does not exist is no error, so the two side files may be absent.
        std::filesystem::remove(file, error);
        if (error) {
            throw SAException("cannot remove " + file.string() + ": " + error.message());
        }
    }
}

} // namespace

std::filesystem::path sqliteFile(const Address& address)
{
    return fileOf(address);
}

const Backend kSqliteBackend{openFile, createFile, dropFile};

} // namespace Nerb::Sql
