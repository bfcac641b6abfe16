#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/sql/Database.h"
#include "platform/sql/Rows.h"
#include "platform/sql/Value.h"

namespace Nerb::Sql {

/// How long a thread waits for a free connection.
inline constexpr std::chrono::seconds kPatience{30};
/// A connection that has prepared this many statements forgets them and starts anew.
inline constexpr std::size_t kMaxPreparedStatements = 512;

/// A commit whose reply did not come and whose outcome this side could not learn in time: the server's process that
/// ran it, and its transaction.
struct UnansweredCommit {
    int backend = 0;
    std::string transaction;
};

/// An open connection to one kind of database. Every failure is an `SAException`.
class Driver {
public:
    virtual ~Driver() = default;

    /// Runs one statement once for each element of `runs`, which is not empty, and gives the number of rows matched.
    /// Rows go to `result` unless it is null. A failure leaves an open transaction usable, unless the server did not
    /// answer in time (`SAException::kNoAnswer`): then the connection is dropped, and the transaction with it.
    virtual int run(std::string_view sql, std::span<const Arguments> runs, Rows* result) = 0;
    /// Runs statements without parameters. After a failure the caller rolls back.
    virtual void runScript(const std::string& script) = 0;
    /// Opens a transaction that holds the database's write lock. Its waits for a lock, the write lock's included, last
    /// at most `lockWait`, and at most the address's `lockTimeout`.
    virtual void begin(std::chrono::milliseconds lockWait) = 0;
    /// Ends the transaction that `begin` opened. A commit that fails is not carried out later either, also when it
    /// fails because the server did not answer in time. When the reply does not come, the outcome is learnt from the
    /// server as `settle` does: the commit returns when the transaction committed, and throws
    /// `SAException::kNoAnswer` when it did not; `SAException::kUnknownOutcome` when the server could not tell in time,
    /// and `unansweredCommit` then names the commit. Answers whether the transaction wrote: only such a commit makes
    /// a change, and only it proves the claim's fence.
    virtual bool commit() = 0;
    /// After `commit` threw `SAException::kUnknownOutcome`, the commit in question; otherwise nothing.
    virtual std::optional<UnansweredCommit> unansweredCommit() const { return std::nullopt; }
    /// Ends the server's process that ran `commit`, unless it has ended or runs another transaction, waiting for that
    /// until `deadline`, and answers whether its transaction committed; nothing when the server cannot tell by then.
    virtual std::optional<bool> settle(const UnansweredCommit& commit, std::chrono::steady_clock::time_point deadline)
    {
        static_cast<void>(commit);
        static_cast<void>(deadline);
        return std::nullopt;
    }
    virtual bool inTransaction() const = 0;
    /// False when the server has gone away since the last use.
    virtual bool isAlive() = 0;
};

/// What the layer needs of one kind of database.
struct Backend {
    std::unique_ptr<Driver> (*open)(const Address&);
    void (*create)(const Address&);
    void (*drop)(const Address&);
};

extern const Backend kSqliteBackend;
extern const Backend kPostgresBackend;

bool isKnownType(std::string_view type);
/// A failure to connect is noted for `firstError`.
std::unique_ptr<Driver> openDriver(const Address& address);
/// Keeps the text of a failed statement for `firstError`, unless an earlier failure is kept.
void noteError(const std::exception& error);

/// Tells prepared statements apart: by their text and by the kinds of their values.
std::string statementKey(std::string_view sql, const Arguments& values);

/// Replaces each ":n" outside quotes and comments by what `spell` makes of its position (from 1) and its value.
/// Throws unless parameters and values correspond.
std::string spellParameters(std::string_view sql, const Arguments& values,
                            const std::function<std::string(std::size_t, const Value&)>& spell);

bool isList(const Value& value);

/// Whether the statement is a query, which changes nothing even when a frozen server carries it out late.
bool onlyReads(std::string_view sql);

/// A list as "1,2" or as "\"a\",\"b\"", with `escape` appending each character of a text.
std::string joinList(const Value& list, void (*escape)(std::string& out, char character));

/// Throws for a text with a NUL character, at which a database would cut it short.
const std::string& storable(const std::string& text);

} // namespace Nerb::Sql
