/*
 * Runs statements through a driver that is opened on demand, and nests transactions by a depth
 * counter. Depth 1 is a real transaction, and deeper levels are savepoints inside it. A statement
 * goes from run through driver, which connects and checks the transaction, to the database call
 * under the pool's watched. Batches and scripts open a level of their own, so a failure undoes the
 * whole of them.
 */
#include "platform/sql/SAPooledConnection.h"

#include "platform/log/Trace.h"
#include "platform/log/TraceThrottle.h"
#include "platform/os/CallBudget.h"
#include "platform/os/LockOrder.h"
#include "platform/sql/Driver.h"
#include "platform/sql/NerbDBConnPool.h"

using namespace Nerb::Sql;

namespace {

/// What the statement hook sees for the start and the end of an outermost transaction.
constexpr std::string_view kBegin = "begin";
constexpr std::string_view kCommit = "commit";

/// How many writes of a transaction the trace names at most.
constexpr std::size_t kNamedWrites = 8;

std::string savepoint(int depth)
{
    // The result serves to set the savepoint and also follows "release" and "rollback to": depth 2
    // gives "savepoint level2".
    return "savepoint level" + std::to_string(depth);
}

} // namespace

SAPooledConnection::SAPooledConnection(NerbDBConnPool* pool) : m_pool(pool) {}

SAPooledConnection::~SAPooledConnection() = default;

void SAPooledConnection::insertAll(std::string_view table, const std::vector<Arguments>& rows)
{
    if (rows.empty()) {
        return;
    }
    // The first row's width decides the placeholders for all rows: three columns give "values (:1,
    // :2, :3)".
    std::string sql = "insert into " + std::string(table) + " values (";
    for (std::size_t column = 1; column <= rows.front().size(); ++column) {
        sql.append(column == 1 ? ":" : ", :").append(std::to_string(column));
    }
    runBatch(sql + ")", rows);
}

void SAPooledConnection::runScript(std::string_view script)
{
    transaction([&] { driver().runScript(std::string(script)); });
}

void SAPooledConnection::BeginTrans(std::optional<std::chrono::milliseconds> lockWait)
{
    Driver& database = driver();
    const std::string level = m_depth == 0 ? std::string(kBegin) : savepoint(m_depth + 1);
    m_pool->announce(level);
    try {
        // The depth rises before the database is asked, so that the Rollback in the handler undoes
        // this level and not the one around it.
        if (++m_depth == 1) {
            m_writes.clear();
            Nerb::LockOrder::enterDatabase();
            const auto wait = Nerb::CallBudget::limit(lockWait.value_or(m_pool->lockTimeout()));
            m_pool->watched([&] { database.begin(wait); });
        } else {
            database.runScript(level);
        }
    } catch (...) {
        Rollback();
        throw;
    }
}

void SAPooledConnection::Commit()
{
    if (m_depth == 0) {
        throw SAException("no transaction to commit");
    }
    try {
        if (m_depth == 1) {
            m_pool->announce(kCommit);
            Driver& database = driver();
            // The driver tells whether the transaction changed anything; one that only read is not
            // noted as done.
            if (m_pool->watched([&] { return database.commit(); })) {
                Nerb::CallBudget::noteDone();
            }
        } else {
            driver().runScript("release " + savepoint(m_depth));
        }
        leaveLevel();
    } catch (const SAException& error) {
        // This comes before Rollback, which may close the driver that still knows the unanswered
        // commit.
        noteIfUnknown(error, m_writes);
        Rollback();
        throw;
    } catch (...) {
        Rollback();
        throw;
    }
}

void SAPooledConnection::Rollback() noexcept
{
    if (m_depth == 0) {
        return;
    }
    try {
        if (m_driver) {
            // Rolling back to a savepoint leaves it in place, so it is released as well.
            m_driver->runScript(m_depth == 1 ? "rollback"
                                             : "rollback to " + savepoint(m_depth) + "; release " + savepoint(m_depth));
        }
    } catch (const std::exception& error) {
        SM_TRACE(Failure, "SAPooledConnection::Rollback>>closing the connection: %s", error.what());
        // If outer levels remain, connect does not reopen while they are counted, so their later
        // statements fail instead of running outside the lost transaction.
        m_driver.reset();
    }
    leaveLevel();
}

void SAPooledConnection::noteIfUnknown(const SAException& error, const std::vector<std::string>& writes)
{
    if (error.ErrNativeCode() == SAException::kUnknownOutcome && m_driver) {
        if (const auto commit = m_driver->unansweredCommit()) {
            m_pool->noteUnknownOutcome(*commit, error, writes);
        }
    }
}

void SAPooledConnection::leaveLevel() noexcept
{
    if (--m_depth == 0) {
        Nerb::LockOrder::leaveDatabase();
    }
}

void SAPooledConnection::connect()
{
    // Inside a transaction a new connection would lack the earlier writes, so none is opened.
    if (m_depth > 0 || m_pool == nullptr || m_connectFailure || (m_driver && m_driver->isAlive())) {
        return;
    }
    m_driver.reset();
    try {
        m_pool->refuseWhileUnanswered();
        m_driver = m_pool->watched([&] { return openDriver(m_pool->m_address); });
    } catch (const SAException& error) {
        m_connectFailure = error;
        throw;
    }
}

Driver& SAPooledConnection::driver()
{
    if (m_pool != nullptr) {
        m_pool->refuseWhileUnanswered();
    }
    connect();
    if (!m_driver) {
        throw m_connectFailure.value_or(SAException("not connected to the database"));
    }
    // The database may end a transaction by itself; what followed would then be committed piece by piece.
    if (m_depth > 0 && !m_driver->inTransaction()) {
        throw SAException("the transaction was lost");
    }
    return *m_driver;
}

int SAPooledConnection::run(std::string_view sql, std::span<const Arguments> runs, Rows* result)
{
    SM_TRACE(Progress, "%s>> SQL: %s", m_caller, sql);
    // A connection that has failed in this scope has named this try already.
    const bool isNamed = m_connectFailure.has_value();
    // Stays false when driver throws, which tells traceFailure that the statement never reached
    // the database.
    bool isSent = false;
    try {
        Driver& database = driver();
        isSent = true;
        if (m_depth > 0 && m_writes.size() < kNamedWrites && !onlyReads(sql)) {
            m_writes.push_back(std::string(m_caller).append(": ").append(sql));
        }
        m_pool->announce(sql);
        return m_pool->watched([&] { return database.run(sql, runs, result); });
    } catch (SAException& error) {
        // Outside a transaction the statement is its own commit, so its unknown outcome is noted
        // here; otherwise Commit does that.
        if (m_depth == 0) {
            noteIfUnknown(error, {std::string(m_caller).append(": ").append(sql)});
        }
        traceFailure(sql, isSent, isNamed);
        noteError(error);
        // The exception is caught by reference, so the rethrown one carries the statement.
        error.setCommandText(std::string(sql));
        throw;
    }
}

void SAPooledConnection::traceFailure(std::string_view sql, bool isSent, bool isNamed) const
{
    // Without a connection, or refused by the pool, it is one more failed try of the server.
    if (isSent || (!isNamed && Nerb::TraceThrottle::failedTries().due(m_caller))) {
        SM_TRACE(Failure, "%s>>error, SQL: %s", m_caller, sql);
    }
}

int SAPooledConnection::runBatch(std::string_view sql, const std::vector<Arguments>& runs)
{
    return runs.empty() ? 0 : transaction([&] { return run(sql, runs, nullptr); });
}
