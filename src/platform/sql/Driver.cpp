/*
 * Chooses a backend from an address's type, and opens, creates or drops a database through that
 * backend's function pointers. A failure to open is also kept as the process's first error, which
 * stays until it is cleared. The rest prepares statements for a driver: one scan finds the
 * parameters, which are checked against the values and respelled in the driver's own syntax, while
 * the other helpers build statement keys, write lists as text and recognise queries.
 */
#include "platform/sql/Driver.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sql/SAException.h"

namespace Nerb::Sql {
namespace {

const Backend& backendOf(const Address& address)
{
    if (!isKnownType(address.type)) {
        throw SAException("unknown database type " + address.type);
    }
    // The check above leaves two types, so whatever is not `kSqlite` is `kPostgres`.
    return address.type == kSqlite ? kSqliteBackend : kPostgresBackend;
}

struct Parameter {
    std::size_t begin;
    std::size_t end;
    std::size_t number;
};

std::vector<Parameter> findParameters(std::string_view sql)
{
    std::vector<Parameter> found;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        if (sql[at] == '\'' || sql[at] == '"') {
            // Jumps to the closing quote, which the loop then steps over. A doubled quote, as in
            // 'it''s', reads as two adjacent texts. Without the `min`, an unclosed quote would
            // give `npos`, which `++at` wraps to 0, and the scan would never end.
            at = std::min(sql.find(sql[at], at + 1), sql.size());
        } else if (sql.substr(at, 2) == "--") {
            at = std::min(sql.find('\n', at), sql.size());
        } else if (sql[at] == ':') {
            std::size_t number = 0;
            const auto [end, error] = std::from_chars(sql.data() + at + 1, sql.data() + sql.size(), number);
            // A colon without a number after it is left alone, so the cast in "x::text" is no
            // parameter. For ":12" at offset 5, `begin` is 5, `end` is 8 and `number` is 12.
            if (error == std::errc()) {
                found.push_back({at, static_cast<std::size_t>(end - sql.data()), number});
            }
        }
    }
    return found;
}

std::mutex firstErrorMutex;
// Guarded by `firstErrorMutex`; empty means that no failure is kept.
std::string firstErrorText;

} // namespace

bool isKnownType(std::string_view type)
{
    return type == kSqlite || type == kPostgres;
}

std::unique_ptr<Driver> openDriver(const Address& address)
{
    try {
        // An unknown type throws inside the `try` too, so it is noted like a failed connection.
        return backendOf(address).open(address);
    } catch (const SAException& error) {
        noteError(error);
        throw;
    }
}

void noteError(const std::exception& error)
{
    const std::lock_guard lock(firstErrorMutex);
    if (firstErrorText.empty()) {
        firstErrorText = error.what();
    }
}

std::string firstError()
{
    const std::lock_guard lock(firstErrorMutex);
    return firstErrorText;
}

void forgetFirstError()
{
    const std::lock_guard lock(firstErrorMutex);
    firstErrorText.clear();
}

void createDatabase(const Address& address)
{
    backendOf(address).create(address);
}

void dropDatabase(const Address& address)
{
    backendOf(address).drop(address);
}

std::string statementKey(std::string_view sql, const Arguments& values)
{
    std::string key;
    key.reserve(values.size() + 1 + sql.size());
    for (const Value& value : values) {
        // One digit for the kind of each value: a number and a text before "select 1" give "01
        // select 1". The space ends the digits, so they cannot run into the statement.
        key += static_cast<char>('0' + value.index());
    }
    return key.append(" ").append(sql);
}

std::string spellParameters(std::string_view sql, const Arguments& values,
                            const std::function<std::string(std::size_t, const Value&)>& spell)
{
    const auto parameters = findParameters(sql);
    std::set<std::size_t> numbers;
    for (const Parameter& parameter : parameters) {
        numbers.insert(parameter.number);
    }
    // Parameters may count from 0 or from 1; a ":0" anywhere decides it.
    const std::size_t first = numbers.contains(0) ? 0 : 1;
    // As many distinct numbers as values, with the largest in range, leaves no gap. ":1" and ":3"
    // with two values fail, since 3 - 1 >= 2; a repeated ":1" counts once.
    if (numbers.size() != values.size() || (!numbers.empty() && *numbers.rbegin() - first >= values.size())) {
        throw SAException("the statement's parameters do not match its values");
    }

    std::string spelled;
    std::size_t copied = 0;
    for (const Parameter& parameter : parameters) {
        const std::size_t index = parameter.number - first;
        spelled.append(sql.substr(copied, parameter.begin - copied)).append(spell(index + 1, values[index]));
        copied = parameter.end;
    }
    return spelled.append(sql.substr(copied));
}

bool isList(const Value& value)
{
    return std::holds_alternative<std::vector<std::int64_t>>(value) ||
           std::holds_alternative<std::vector<std::string>>(value);
}

std::string joinList(const Value& list, void (*escape)(std::string& out, char character))
{
    std::string joined;
    if (const auto* numbers = std::get_if<std::vector<std::int64_t>>(&list)) {
        for (const std::int64_t number : *numbers) {
            joined.append(std::to_string(number)).append(",");
        }
    } else {
        for (const std::string& text : std::get<std::vector<std::string>>(list)) {
            joined += '"';
            for (const char character : storable(text)) {
                escape(joined, character);
            }
            joined += "\",";
        }
    }
    // Takes off the last comma. An empty list has none and stays empty, whereas a list of one
    // empty text gives a pair of quotes.
    if (!joined.empty()) {
        joined.pop_back();
    }
    return joined;
}

bool onlyReads(std::string_view sql)
{
    const auto start = sql.find_first_not_of(" \t\n");
    // Lower case and one space are required. A query spelled otherwise counts as a write, which
    // costs it a deadline check but does no harm.
    return start != std::string_view::npos && sql.substr(start, 7) == "select ";
}

const std::string& storable(const std::string& text)
{
    if (text.find('\0') != std::string::npos) {
        throw SAException("a text value holds a NUL character");
    }
    // The caller's own text, not a copy, so the reference lasts no longer than the argument.
    return text;
}

} // namespace Nerb::Sql
