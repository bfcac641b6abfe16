#include <libpq-fe.h>
#include <poll.h>

#include <cstdlib>
#include <unordered_map>

#include "platform/sql/ConnectionString.h"
#include "platform/sql/Driver.h"
#include "platform/sql/SAException.h"

namespace Nerb::Sql {
namespace {

using Handle = std::unique_ptr<PGconn, decltype([](PGconn* connection) { PQfinish(connection); })>;
using Result = std::unique_ptr<PGresult, decltype([](PGresult* result) { PQclear(result); })>;
using Buffer = std::unique_ptr<void, decltype([](void* memory) { PQfreemem(memory); })>;

constexpr Oid kInferredType = 0;
constexpr Oid kBoolType = 16;
constexpr Oid kByteaType = 17;
constexpr Oid kBigintType = 20;
constexpr Oid kTextArrayType = 1009;
constexpr Oid kBigintArrayType = 1016;

/// By the alternatives of `Value`.
constexpr Oid kValueTypes[] = {kBigintType, kInferredType, kByteaType, kBigintArrayType, kTextArrayType};

constexpr int kTextFormat = 0;
constexpr int kBinaryFormat = 1;

std::string spellParameter(std::size_t position, const Value& value)
{
    const auto parameter = "$" + std::to_string(position);
    return isList(value) ? "select unnest(" + parameter + ")" : parameter;
}

void escapeForArray(std::string& out, char character)
{
    if (character == '"' || character == '\\') {
        out += '\\';
    }
    out += character;
}

std::string encode(const Value& value)
{
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return storable(*text);
    }
    if (const auto* bytes = std::get_if<Bytes>(&value)) {
        return {bytes->begin(), bytes->end()};
    }
    return "{" + joinList(value, escapeForArray) + "}";
}

void appendCell(const PGresult* source, int row, int column, Rows& result)
{
    const char* text = PQgetvalue(source, row, column);
    if (PQgetisnull(source, row, column) != 0) {
        result.appendNull();
    } else if (PQftype(source, column) == kBoolType) {
        result.appendNumber(*text == 't' ? 1 : 0);
    } else if (PQftype(source, column) == kByteaType) {
        std::size_t size = 0;
        const Buffer bytes(PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size));
        result.appendText({static_cast<const char*>(bytes.get()), size});
    } else {
        result.appendText(text);
    }
}

void appendRows(const PGresult* source, Rows& result)
{
    result.setColumnCount(static_cast<std::size_t>(PQnfields(source)));
    for (int row = 0; row < PQntuples(source); ++row) {
        for (int column = 0; column < PQnfields(source); ++column) {
            appendCell(source, row, column, result);
        }
    }
}

std::string fieldOf(const PGresult* result, int field)
{
    const char* text = PQresultErrorField(result, field);
    return text == nullptr ? "" : text;
}

/// Serialization failure, deadlock, lock time-out.
bool isConflict(const std::string& state)
{
    return state == "40001" || state == "40P01" || state == "55P03";
}

class PostgresDriver final : public Driver {
public:
    PostgresDriver(const Address& address, const std::string& database)
    {
        // libpq expands a connection string given as the first "dbname"; what follows overrides it unless empty.
        const bool isConnectionString = Sql::isConnectionString(address.server);
        checkServer(address.server);
        const char* const keys[] = {"connect_timeout",
                                    isConnectionString ? "dbname" : "host",
                                    "dbname",
                                    "user",
                                    "password",
                                    "client_encoding",
                                    nullptr};
        const char* const values[] = {
            "10",   address.server.c_str(), database.c_str(), address.user.c_str(), address.password.c_str(), "UTF8",
            nullptr};
        m_connection.reset(PQconnectdbParams(keys, values, isConnectionString ? 1 : 0));
        if (PQstatus(handle()) != CONNECTION_OK) {
            throw SAException(withoutSecrets(PQerrorMessage(handle()), address));
        }
        PQsetNoticeProcessor(
            handle(), [](void*, const char*) {}, nullptr);
        runScript("set standard_conforming_strings = on; set jit = off; set lock_timeout = '" +
                  std::to_string(address.lockTimeout.count()) + "ms'");
    }

    /// An error would spoil the whole transaction, so the statement runs under a savepoint of its own.
    int run(std::string_view sql, std::span<const Arguments> runs, Rows* result) override
    {
        const bool guarded = inTransaction();
        try {
            if (guarded) {
                runScript("savepoint one_statement");
            }
            const int matched = runPipelined(prepared(sql, runs.front()), runs, result);
            if (guarded) {
                runScript("release savepoint one_statement");
            }
            return matched;
        } catch (...) {
            recover(guarded);
            throw;
        }
    }

    void runScript(const std::string& script) override { check(Result(PQexec(handle(), script.c_str()))); }

    void begin() override { runScript("begin; select pg_advisory_xact_lock(hashtext('nerb write lock'))"); }
    bool inTransaction() const override { return PQtransactionStatus(handle()) == PQTRANS_INTRANS; }

    /// An idle connection has something to read when the server has said farewell.
    bool isAlive() override
    {
        pollfd socket{PQsocket(handle()), POLLIN, 0};
        return PQstatus(handle()) == CONNECTION_OK && ::poll(&socket, 1, 0) == 0;
    }

    std::string quoted(const std::string& name)
    {
        const Buffer text(PQescapeIdentifier(handle(), name.data(), name.size()));
        require(text != nullptr);
        return static_cast<const char*>(text.get());
    }

private:
    PGconn* handle() const { return m_connection.get(); }

    void require(bool succeeded) const
    {
        if (!succeeded) {
            const std::string text = PQerrorMessage(handle());
            throw SAException(text.substr(0, text.find('\n')));
        }
    }

    void check(const Result& result) const
    {
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
            return;
        }
        const auto state = fieldOf(result.get(), PG_DIAG_SQLSTATE);
        require(!state.empty());
        // The messages of class 22 quote the offending value.
        const auto text = state.starts_with("22") ? "invalid value" : fieldOf(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        throw SAException(SA_DBMS_API_Error, isConflict(state) ? SAException::kDeadlock : SAException::kNone,
                          std::atoi(fieldOf(result.get(), PG_DIAG_STATEMENT_POSITION).c_str()) - 1,
                          text + " (SQLSTATE " + state + ")");
    }

    const std::string& prepared(std::string_view sql, const Arguments& values)
    {
        auto key = statementKey(sql, values);
        if (const auto known = m_statements.find(key); known != m_statements.end()) {
            return known->second;
        }
        if (m_statements.size() >= kMaxPreparedStatements) {
            runScript("deallocate all");
            m_statements.clear();
        }
        std::vector<Oid> types;
        for (const Value& value : values) {
            types.push_back(kValueTypes[value.index()]);
        }
        const auto name = "s" + std::to_string(m_statements.size());
        const auto text = spellParameters(sql, values, spellParameter);
        check(Result(PQprepare(handle(), name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data())));
        return m_statements.emplace(std::move(key), name).first->second;
    }

    /// Sends all runs before it reads the first answer, so that a batch costs one round trip.
    int runPipelined(const std::string& name, std::span<const Arguments> runs, Rows* result)
    {
        require(PQenterPipelineMode(handle()) == 1);
        for (const Arguments& values : runs) {
            send(name, values);
        }
        require(PQpipelineSync(handle()) == 1);

        int matched = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Result answer(PQgetResult(handle()));
            check(answer);
            if (PQresultStatus(answer.get()) == PGRES_COMMAND_OK) {
                matched += std::atoi(PQcmdTuples(answer.get()));
            } else if (result != nullptr) {
                appendRows(answer.get(), *result);
            }
            const Result endOfAnswer(PQgetResult(handle()));
        }
        // Outside a transaction the commit happens at the synchronisation point, and can fail there.
        if (const Result last(PQgetResult(handle())); PQresultStatus(last.get()) != PGRES_PIPELINE_SYNC) {
            check(last);
        }
        require(PQexitPipelineMode(handle()) == 1);
        return matched;
    }

    void send(const std::string& name, const Arguments& values)
    {
        std::vector<std::string> encoded;
        std::vector<const char*> contents;
        std::vector<int> lengths;
        std::vector<int> formats;
        encoded.reserve(values.size());
        for (const Value& value : values) {
            const std::string& content = encoded.emplace_back(encode(value));
            contents.push_back(content.c_str());
            lengths.push_back(static_cast<int>(content.size()));
            formats.push_back(std::holds_alternative<Bytes>(value) ? kBinaryFormat : kTextFormat);
        }
        require(PQsendQueryPrepared(handle(), name.c_str(), static_cast<int>(values.size()), contents.data(),
                                    lengths.data(), formats.data(), kTextFormat) == 1);
    }

    /// Discards the answers still under way and undoes the failed statement.
    void recover(bool guarded)
    {
        if (PQpipelineStatus(handle()) != PQ_PIPELINE_OFF) {
            PQpipelineSync(handle());
            while (PQstatus(handle()) == CONNECTION_OK && PQexitPipelineMode(handle()) == 0) {
                PQclear(PQgetResult(handle()));
            }
        }
        if (guarded) {
            PQclear(PQexec(handle(), "rollback to savepoint one_statement; release savepoint one_statement"));
        }
    }

    Handle m_connection;
    std::unordered_map<std::string, std::string> m_statements; ///< the server's names, by `statementKey`
};

constexpr const char* kMaintenanceDatabase = "postgres";

std::unique_ptr<Driver> openOnServer(const Address& address)
{
    return std::make_unique<PostgresDriver>(address, address.name);
}

void createOnServer(const Address& address)
{
    PostgresDriver server(address, kMaintenanceDatabase);
    server.runScript("create database " + server.quoted(address.name) +
                     " template template0 encoding 'UTF8' locale 'C'");
}

void dropOnServer(const Address& address)
{
    PostgresDriver server(address, kMaintenanceDatabase);
    server.runScript("drop database if exists " + server.quoted(address.name) + " with (force)");
}

} // namespace

const Backend kPostgresBackend{openOnServer, createOnServer, dropOnServer};

} // namespace Nerb::Sql
