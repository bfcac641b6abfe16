#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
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
    /// Opens a transaction that holds the database's write lock.
    virtual void begin() = 0;
    /// Ends the transaction that `begin` opened. A commit that fails is not carried out later either, also when it
    /// fails because the server did not answer in time.
    virtual void commit() = 0;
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

/// A list as "1,2" or as "\"a\",\"b\"", with `escape` appending each character of a text.
std::string joinList(const Value& list, void (*escape)(std::string& out, char character));

/// Throws for a text with a NUL character, at which a database would cut it short.
const std::string& storable(const std::string& text);

} // namespace Nerb::Sql
