#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/os/CallBudget.h"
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

int nativeCodeOf(const std::string& state)
{
    const bool isConflict = state == "40001" || state == "40P01"; // serialization failure, deadlock
    return isConflict ? SAException::kDeadlock : state == "55P03" ? SAException::kLockTimeout : SAException::kNone;
}

/// The machine's own clock, which a test that moves the service's time leaves alone: the waits are real.
using Deadline = std::chrono::steady_clock::time_point;

/// A connection sends TCP keepalives after 5 idle seconds, then each second, and 3 unanswered end it.
constexpr const char* kKeepalivesOn = "1";
constexpr const char* kKeepaliveIdleSeconds = "5";
constexpr const char* kKeepaliveIntervalSeconds = "1";
constexpr const char* kKeepaliveProbes = "3";

/// Of the time that the server lets a session sit idle inside a transaction, what lies beyond the longest that the
/// service leaves one of its transactions so: for a loaded machine.
constexpr std::chrono::milliseconds kIdleInTransactionMargin{1000};

/// How long the server lets a session sit idle inside a transaction before it ends it, and with it the transaction and
/// the writers' lock: just longer than the service ever leaves a transaction of its own idle. Between two statements of
/// a transaction a thread of the service waits at most for what is left of its call's budget, one lockTimeout (for a
/// cache's lock or room in the worker's queue); the server counts idle time from when it sent its answer, which reaches
/// the service within that statement's deadline, until the next statement reaches it, within that one's. A statement,
/// a commit awaiting its reply and the learning of its outcome keep the server busy, not idle. So a session idle for
/// longer belongs to a service that will not go on: one cut off, frozen or superseded, whose lock would keep every
/// writer out.
std::chrono::milliseconds idleInTransactionTimeout(const Address& address)
{
    return address.lockTimeout + 2 * address.statementTimeout + kIdleInTransactionMargin;
}

/// What a session asks its server as it opens, besides its lock waits: to end it within `kSilenceBound` of this
/// side's silence, and once it has sat idle inside a transaction for longer than this side ever leaves one.
std::string sessionSettings(const Address& address)
{
    return "set tcp_keepalives_idle = " + std::to_string(kServerKeepaliveIdle.count()) +
           "; set tcp_keepalives_interval = " + std::to_string(kServerKeepaliveInterval.count()) +
           "; set tcp_keepalives_count = " + std::to_string(kServerKeepaliveProbes) +
           "; set tcp_user_timeout = " + std::to_string(kSilenceBound.count()) +
           "; set idle_in_transaction_session_timeout = " + std::to_string(idleInTransactionTimeout(address).count()) +
           "; ";
}

/// Where the server notes its clock's time for the checks below: when the connection or its last write outside a
/// transaction was made, and when the transaction took the write lock.
constexpr const char* kNotedSetting = "nerb.noted";
constexpr const char* kBeganSetting = "nerb.began";

/// Makes the server note its clock's time under `setting`, for the rest of the session.
std::string noting(const std::string& setting)
{
    return "set_config('" + setting + "', clock_timestamp()::text, false)";
}

/// A frozen server keeps what it was sent and carries it out when it thaws, long after this side has reported a
/// failure. So a write ends with this check, which fails unless the server's clock stands before `deadline`. It
/// measures from a moment that the server noted in `setting` and that this side learnt of at `noted`; the server
/// noted it earlier, so the check refuses too early rather than too late. It notes the moment anew when it passes.
std::string deadlineCheck(const std::string& setting, Deadline noted, Deadline deadline)
{
    const auto since = std::chrono::ceil<std::chrono::milliseconds>(deadline - noted).count();
    return "do $$ begin if clock_timestamp() > current_setting('" + setting + "')::timestamptz + interval '" +
           std::to_string(since) + " milliseconds' then raise exception 'too late for the client'; end if; perform " +
           noting(setting) + "; end $$";
}

/// The shortest wait for a lock that a transaction is given.
constexpr std::chrono::milliseconds kShortestLockWait{1};
/// How far the setting of a connection's waits for a lock may stand from the rest of its call's budget before a
/// statement sets it anew, which costs a round trip outside a transaction.
constexpr std::chrono::milliseconds kLockWaitSlack{200};

/// A connection's options as libpq took them, its password included, which is wiped when they go.
using Options = std::unique_ptr<PQconninfoOption, decltype([](PQconninfoOption* options) {
                                    for (auto* option = options; option->keyword != nullptr; ++option) {
                                        if (option->val != nullptr && std::strcmp(option->keyword, "password") == 0) {
                                            ::explicit_bzero(option->val, std::strlen(option->val));
                                        }
                                    }
                                    PQconninfoFree(options);
                                })>;

/// Of the time that a commit may take, this much, and at most half, is kept for learning its outcome when its reply
/// does not come: opening a connection, ending the commit's server process and reading its transaction's status.
constexpr std::chrono::milliseconds kSettlingTime{2000};
/// How long a commit waits for its reply before it learns its outcome so. A healthy server commits in milliseconds;
/// one that waits for a standby or a stalled disk would otherwise hold the commit, its locks and every change queued
/// behind it until the deadline.
constexpr std::chrono::milliseconds kCommitReplyTime{1000};
/// Of the time to settle a commit, this much is kept for reading the status once the process has ended.
constexpr std::chrono::milliseconds kStatusReadTime{200};

/// The id of the open transaction, which only a transaction that wrote has.
constexpr const char* kTransactionId = "pg_current_xact_id_if_assigned()";

/// In libpq's verbose words about a failure that the server reported, what stands between the severity and the
/// SQLSTATE, and the SQLSTATE's length.
constexpr const char* kStateMark = ":  ";
constexpr std::size_t kStateLength = 5;
/// The server is starting, stopping or recovering, and takes no connection yet.
constexpr const char* kCannotConnectNow = "57P03";

/// Gives the id of the open transaction as `kTransactionId` does, and, when it has one, proves `fence`: it divides by
/// the number of claim rows that still count the fence's start, by zero once another start has counted itself. It
/// keeps that row from changing until the transaction ends, so a start that counts itself later waits for the commit.
/// The lock is a shared one, for which writers do not wait for one another. A prepared statement: planned once a
/// connection, it costs no more than the question of the id alone.
std::string provenTransactionId(const WriteFence& fence)
{
    return "select id, case when id is null then 1 else 1 / (select count(*)::integer from (select 1 from "
           "tbl_ServiceClaim where ID = 1 and Generation = " +
           std::to_string(fence.generation) + " for share) as held) end from " + kTransactionId + " as id";
}

/// What the server answers to a division by zero.
constexpr const char* kDivisionByZero = "22012";

bool isNumber(const std::string& text)
{
    return !text.empty() && std::ranges::all_of(text, [](char digit) { return digit >= '0' && digit <= '9'; });
}

class PostgresDriver final : public Driver {
public:
    /// A server that vanishes shows on an idle connection within about 8 s, by keepalives, and data that it does not
    /// acknowledge fails the connection as a statement's deadline would; a connection string may say otherwise.
    PostgresDriver(const Address& address, const std::string& database)
        : m_lockTimeout(address.lockTimeout),
          m_statementTimeout(address.statementTimeout),
          m_sessionLockWait(address.lockTimeout),
          m_fence(address.fence),
          m_provenTransactionId(m_fence ? provenTransactionId(*m_fence) : "")
    {
        // libpq expands a connection string given as the first "dbname"; what follows overrides it unless empty.
        const bool isConnectionString = Sql::isConnectionString(address.server);
        checkServer(address.server);
        const auto userTimeout = std::to_string(m_statementTimeout.count());
        const char* const keys[] = {"keepalives",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "tcp_user_timeout",
                                    isConnectionString ? "dbname" : "host",
                                    "dbname",
                                    "user",
                                    "password",
                                    "client_encoding",
                                    nullptr};
        const char* const values[] = {kKeepalivesOn,
                                      kKeepaliveIdleSeconds,
                                      kKeepaliveIntervalSeconds,
                                      kKeepaliveProbes,
                                      userTimeout.c_str(),
                                      address.server.c_str(),
                                      database.c_str(),
                                      address.user.c_str(),
                                      address.password.c_str(),
                                      "UTF8",
                                      nullptr};
        const Deadline deadline = fromNow();
        try {
            connect(keys, values, isConnectionString, deadline);
        } catch (const SAException& refusal) {
            // libpq's complaints about a connection quote pieces of its options, which may hold a password.
            throw SAException(refusal.ErrClass(), refusal.ErrNativeCode(), SAException::kNone,
                              withoutSecrets(refusal.ErrText(), address));
        }
        execute("set standard_conforming_strings = on; set jit = off; " + sessionSettings(address) +
                    "set lock_timeout = '" + std::to_string(address.lockTimeout.count()) + "ms'; select " +
                    noting(kNotedSetting),
                deadline);
        m_noted = std::chrono::steady_clock::now();
    }

    /// An error would spoil the whole transaction, so the statement runs under a savepoint of its own.
    int run(std::string_view sql, std::span<const Arguments> runs, Rows* result) override
    {
        const bool guarded = inTransaction();
        const Deadline deadline = fromNow();
        try {
            if (const auto lockWait = lockWaitOfCall(guarded); guarded) {
                execute(lockWait.setting + "savepoint one_statement", deadline);
                m_transactionLockWait = lockWait.wait;
            } else if (!lockWait.setting.empty()) {
                execute(lockWait.setting, deadline);
                m_sessionLockWait = lockWait.wait;
            }
            const auto& name = prepared(sql, runs.front(), deadline);
            const int matched = runPipelined(name, runs, result, !guarded && !onlyReads(sql), deadline);
            if (guarded) {
                execute("release savepoint one_statement", deadline);
            }
            return matched;
        } catch (...) {
            recover(guarded);
            throw;
        }
    }

    void runScript(const std::string& script) override { execute(script, fromNow()); }

    void begin(std::chrono::milliseconds lockWait) override
    {
        // A lock_timeout of 0 would wait without end.
        const auto wait = std::max(std::min(lockWait, m_lockTimeout), kShortestLockWait);
        runScript("begin; set local lock_timeout = '" + std::to_string(wait.count()) +
                  "ms'; select pg_advisory_xact_lock(" + kWritersLockKey + "); select " + noting(kBeganSetting));
        m_began = std::chrono::steady_clock::now();
        m_transactionLockWait = wait;
    }

    /// Only a transaction that wrote has an id, and only its outcome matters. Its reply is awaited `kCommitReplyTime`
    /// at most, and never into the settling time before the deadline, so that the outcome can still be learnt then.
    bool commit() override
    {
        const Deadline end = fromNow();
        m_unanswered.reset();
        std::optional<std::string> transaction;
        if (m_fence) {
            send(proof(end), {});
            transaction = awaitTransactionId(end);
        } else {
            transaction = execute("select " + std::string(kTransactionId), end);
        }
        const Deadline replyBy = replyDeadline(std::chrono::steady_clock::now(), end);
        awaitCommit(transaction, end,
                    [&] { execute(deadlineCheck(kBeganSetting, m_began, replyBy) + "; commit", replyBy); });
        return transaction.has_value();
    }

    std::optional<UnansweredCommit> unansweredCommit() const override { return m_unanswered; }

    /// A process that waits in its commit, for a standby or a disk, finishes the commit when it is ended; until it
    /// has gone its transaction counts as in progress. Only a process that still runs the transaction is ended: once
    /// it has gone, its id may have come to another.
    std::optional<bool> settle(const UnansweredCommit& commit, Deadline deadline) override
    {
        if (!isNumber(commit.transaction)) {
            return std::nullopt;
        }
        const auto wait = std::chrono::floor<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) -
                          kStatusReadTime;
        execute("select pg_terminate_backend(pid, " + std::to_string(std::max(wait, kShortestLockWait).count()) +
                    ") from pg_stat_activity where pid = " + std::to_string(commit.backend) +
                    " and backend_xid = xid('" + commit.transaction + "'::xid8)",
                deadline);
        const auto status = execute("select pg_xact_status('" + commit.transaction + "')", deadline);
        return status == "committed" ? std::optional(true) : status == "aborted" ? std::optional(false) : std::nullopt;
    }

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

    /// The connection, unless a deadline has dropped it.
    PGconn* live() const
    {
        if (handle() == nullptr) {
            throw SAException("the connection to the database was dropped");
        }
        return handle();
    }

    Deadline fromNow() const { return std::chrono::steady_clock::now() + m_statementTimeout; }

    /// A second connection as `like` was made, for asking about the first, which waits until `deadline` at most.
    PostgresDriver(const PQconninfoOption* like, std::chrono::milliseconds statementTimeout, Deadline deadline)
        : m_lockTimeout(kDefaultLockTimeout), m_statementTimeout(statementTimeout)
    {
        std::vector<const char*> keys;
        std::vector<const char*> values;
        for (const auto* option = like; option->keyword != nullptr; ++option) {
            if (option->val != nullptr) {
                keys.push_back(option->keyword);
                values.push_back(option->val);
            }
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        connect(keys.data(), values.data(), false, deadline);
    }

    /// A refusal that the server sends is reported by the database; see `connectionFailure`.
    void connect(const char* const* keys, const char* const* values, bool expand, Deadline deadline)
    {
        m_connection.reset(PQconnectStartParams(keys, values, expand ? 1 : 0));
        require(handle() != nullptr && PQstatus(handle()) != CONNECTION_BAD);
        PQsetErrorVerbosity(handle(), PQERRORS_VERBOSE);
        for (auto state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK; state = PQconnectPoll(handle())) {
            if (state == PGRES_POLLING_FAILED) {
                throw connectionFailure();
            }
            awaitSocket(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
        }
        PQsetErrorVerbosity(handle(), PQERRORS_DEFAULT);
        require(PQsetnonblocking(handle(), 1) == 0);
        PQsetNoticeProcessor(
            handle(), [](void*, const char*) {}, nullptr);
    }

    std::chrono::milliseconds settlingTime() const { return std::min(kSettlingTime, m_statementTimeout / 2); }

    /// Until when a commit sent at `sent` waits for its reply, leaving the settling time before `end`.
    Deadline replyDeadline(Deadline sent, Deadline end) const
    {
        return std::min(sent + kCommitReplyTime, end - settlingTime());
    }

    /// Whether a write that failed so may have committed all the same: the server did not report the failure on a
    /// connection that it keeps.
    bool mayHaveCommitted(const SAException& failure) const
    {
        return failure.ErrClass() == SA_Library_Error || (handle() != nullptr && PQstatus(handle()) != CONNECTION_OK);
    }

    /// Runs `awaitReply`, which waits for the reply to the commit of `transaction` until its `replyDeadline`. When
    /// the reply does not come or the connection breaks, learns the outcome by `end` as `learnOutcome` does; the
    /// connection is then gone.
    void awaitCommit(const std::optional<std::string>& transaction, Deadline end,
                     const std::function<void()>& awaitReply)
    {
        const Options connection(transaction ? PQconninfo(live()) : nullptr);
        const UnansweredCommit unanswered{PQbackendPID(live()), transaction.value_or("")};
        try {
            awaitReply();
        } catch (const SAException& failure) {
            if (connection == nullptr || !mayHaveCommitted(failure)) {
                throw;
            }
            learnOutcome(unanswered, connection, end, failure);
        }
    }

    /// After the reply to the commit of `commit` did not come in time, or the connection broke first: asks the server,
    /// from a connection of its own, how the transaction ended. Returns when it committed, and throws `failure` when it
    /// did not.
    void learnOutcome(const UnansweredCommit& commit, const Options& connection, Deadline end,
                      const SAException& failure)
    {
        m_connection.reset();
        std::optional<bool> committed;
        try {
            PostgresDriver asking(connection.get(), m_statementTimeout, end);
            committed = asking.settle(commit, end);
        } catch (const SAException&) {
        }
        if (committed == true) {
            return;
        }
        if (committed == false) {
            throw failure;
        }
        m_unanswered = commit;
        throw SAException(SA_Library_Error, SAException::kUnknownOutcome, SAException::kNone,
                          "the commit of transaction " + commit.transaction + " failed (" + failure.ErrText() +
                              "), and the database server did not say in time whether it committed");
    }

    /// Waits until the socket is ready for one of `events`, and gives those that it is ready for. When the deadline
    /// passes first, the connection is dropped: a frozen server might answer at any later time, or never.
    short awaitSocket(short events, Deadline deadline)
    {
        pollfd socket{PQsocket(live()), events, 0};
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            const int ready = left > 0 ? ::poll(&socket, 1, static_cast<int>(left)) : 0;
            if (ready > 0) {
                return socket.revents;
            }
            if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
                m_connection.reset();
                throw SAException(
                    SA_Library_Error, SAException::kNoAnswer, SAException::kNone,
                    "the database server did not answer within " + std::to_string(m_statementTimeout.count()) + " ms");
            }
            if (ready < 0 && errno != EINTR) {
                throw SAException(std::string("cannot wait for the database server: ") + std::strerror(errno));
            }
        }
    }

    /// Sends what libpq holds, reading meanwhile what the server sends so that neither side waits for the other.
    void flush(Deadline deadline)
    {
        int unsent = 0;
        while ((unsent = PQflush(live())) == 1) {
            if ((awaitSocket(POLLIN | POLLOUT, deadline) & POLLIN) != 0) {
                require(PQconsumeInput(handle()) == 1);
            }
        }
        require(unsent == 0);
    }

    /// The next answer; null after the last answer of a command.
    Result nextResult(Deadline deadline)
    {
        flush(deadline);
        while (PQisBusy(live()) == 1) {
            awaitSocket(POLLIN, deadline);
            require(PQconsumeInput(handle()) == 1);
        }
        return Result(PQgetResult(handle()));
    }

    /// Runs statements without parameters, and throws the first failure among their answers once all have come.
    /// Gives the first value of the last answer with rows; nothing when there is none or it is null.
    std::optional<std::string> execute(const std::string& script, Deadline deadline)
    {
        require(PQsendQuery(live(), script.c_str()) == 1);
        return awaitAnswers(deadline);
    }

    std::optional<std::string> awaitAnswers(Deadline deadline)
    {
        std::optional<SAException> failure;
        std::optional<std::string> value;
        for (Result answer = nextResult(deadline); answer != nullptr; answer = nextResult(deadline)) {
            if (auto error = failureOf(answer); error && !failure) {
                failure = std::move(error);
            } else if (PQresultStatus(answer.get()) == PGRES_TUPLES_OK) {
                value = firstValueOf(answer);
            }
        }
        if (failure) {
            throw *failure;
        }
        return value;
    }

    void require(bool succeeded) const
    {
        if (!succeeded) {
            throw libraryError();
        }
    }

    SAException libraryError() const
    {
        const std::string text = PQerrorMessage(handle());
        return SAException(text.substr(0, text.find('\n')));
    }

    /// Why a connection failed, in libpq's words. When the server refused it (its rules for clients, a password, its
    /// limits, a database that it lacks), libpq's verbose words carry the server's SQLSTATE, which this takes out
    /// again, and the failure counts as reported by the database; unless the server said that it is starting or
    /// stopping, which is as a server that cannot be reached.
    SAException connectionFailure() const
    {
        std::string text = PQerrorMessage(handle());
        text.erase(std::min(text.find('\n'), text.size()));
        for (std::size_t mark = text.find(kStateMark); mark != text.npos; mark = text.find(kStateMark, mark + 1)) {
            const std::size_t start = mark + std::strlen(kStateMark);
            const std::string state = text.substr(start, kStateLength);
            const bool isState =
                state.size() == kStateLength && text.compare(start + kStateLength, 2, ": ") == 0 &&
                std::ranges::all_of(state, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
            if (isState) {
                text.erase(start, kStateLength + 2);
                return SAException(state == kCannotConnectNow ? SA_Library_Error : SA_DBMS_API_Error,
                                   SAException::kNone, SAException::kNone, text);
            }
        }
        return SAException(text);
    }

    void check(const Result& result) const
    {
        if (auto error = failureOf(result)) {
            throw *error;
        }
    }

    std::optional<SAException> failureOf(const Result& result) const
    {
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
            return std::nullopt;
        }
        const auto state = fieldOf(result.get(), PG_DIAG_SQLSTATE);
        if (state.empty()) {
            return libraryError();
        }
        // The messages of class 22 quote the offending value.
        const auto text = state.starts_with("22") ? "invalid value" : fieldOf(result.get(), PG_DIAG_MESSAGE_PRIMARY);
        return SAException(SA_DBMS_API_Error, nativeCodeOf(state),
                           std::atoi(fieldOf(result.get(), PG_DIAG_STATEMENT_POSITION).c_str()) - 1,
                           text + " (SQLSTATE " + state + ")");
    }

    /// The name of the prepared `provenTransactionId`, which the emptying of the other prepared statements takes too:
    /// it is prepared again at the next write.
    static constexpr const char* kProof = "proof";

    /// Prepares `kProof` unless it is.
    const char* proof(Deadline deadline)
    {
        if (!m_isProofPrepared) {
            require(PQsendPrepare(live(), kProof, m_provenTransactionId.c_str(), 0, nullptr) == 1);
            awaitAnswers(deadline);
            m_isProofPrepared = true;
        }
        return kProof;
    }

    const std::string& prepared(std::string_view sql, const Arguments& values, Deadline deadline)
    {
        auto key = statementKey(sql, values);
        if (const auto known = m_statements.find(key); known != m_statements.end()) {
            return known->second;
        }
        if (m_statements.size() >= kMaxPreparedStatements) {
            execute("deallocate all", deadline);
            m_statements.clear();
            m_isProofPrepared = false;
        }
        std::vector<Oid> types;
        for (const Value& value : values) {
            types.push_back(kValueTypes[value.index()]);
        }
        const auto name = "s" + std::to_string(m_statements.size());
        const auto text = spellParameters(sql, values, spellParameter);
        require(PQsendPrepare(live(), name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()) == 1);
        awaitAnswers(deadline);
        return m_statements.emplace(std::move(key), name).first->second;
    }

    /// Sends all runs before it reads the first answer, so that a batch costs one round trip. Outside a transaction
    /// the runs and the `checked` deadline check form one, which commits at the synchronisation point; the fence's
    /// proof comes between the runs and that check.
    int runPipelined(const std::string& name, std::span<const Arguments> runs, Rows* result, bool checked,
                     Deadline deadline)
    {
        const bool proving = checked && m_fence;
        if (proving) {
            proof(deadline);
        }
        require(PQenterPipelineMode(live()) == 1);
        for (const Arguments& values : runs) {
            send(name, values);
        }
        if (checked) {
            // The flush sends the transaction's id before the server commits.
            if (proving) {
                send(kProof, {});
            } else {
                sendQuery("select " + std::string(kTransactionId));
            }
            require(PQsendFlushRequest(handle()) == 1);
            sendQuery(deadlineCheck(kNotedSetting, m_noted, deadline - settlingTime()));
        }
        require(PQpipelineSync(handle()) == 1);

        int matched = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Result answer = nextResult(deadline);
            check(answer);
            if (PQresultStatus(answer.get()) == PGRES_COMMAND_OK) {
                matched += std::atoi(PQcmdTuples(answer.get()));
            } else if (result != nullptr) {
                appendRows(answer.get(), *result);
            }
            const Result endOfAnswer = nextResult(deadline);
        }
        if (!checked) {
            awaitSync(deadline);
        } else {
            m_unanswered.reset();
            const auto transaction = awaitTransactionId(deadline);
            const Deadline replyBy = replyDeadline(std::chrono::steady_clock::now(), deadline);
            awaitCommit(transaction, deadline, [&] {
                awaitCheck(replyBy);
                awaitSync(replyBy);
            });
            if (handle() == nullptr) {
                return matched; // the server said that it committed
            }
            m_noted = std::chrono::steady_clock::now();
        }
        require(PQexitPipelineMode(handle()) == 1);
        return matched;
    }

    void sendQuery(const std::string& query)
    {
        require(PQsendQueryParams(handle(), query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, kTextFormat) == 1);
    }

    /// Outside a transaction the commit happens at the synchronisation point, and can fail there.
    void awaitSync(Deadline deadline)
    {
        if (const Result last = nextResult(deadline); PQresultStatus(last.get()) != PGRES_PIPELINE_SYNC) {
            check(last);
        }
    }

    /// The next answer, to `kTransactionId` or `provenTransactionId`: the id; nothing when it is null. Throws
    /// `SAException::kSuperseded` when the fence failed.
    std::optional<std::string> awaitTransactionId(Deadline deadline)
    {
        const Result answer = nextResult(deadline);
        const Result endOfAnswer = nextResult(deadline);
        if (PQresultStatus(answer.get()) == PGRES_FATAL_ERROR &&
            fieldOf(answer.get(), PG_DIAG_SQLSTATE) == kDivisionByZero) {
            throw SAException(SA_DBMS_API_Error, SAException::kSuperseded, SAException::kNone,
                              "another start has taken the claim on this database since this service's");
        }
        check(answer);
        return firstValueOf(answer);
    }

    static std::optional<std::string> firstValueOf(const Result& answer)
    {
        const bool given = PQntuples(answer.get()) > 0 && PQgetisnull(answer.get(), 0, 0) == 0;
        return given ? std::optional<std::string>(PQgetvalue(answer.get(), 0, 0)) : std::nullopt;
    }

    /// A check that fails while this side still waits says that the two clocks have drifted apart: the connection is
    /// dropped, so that the next one notes them anew.
    void awaitCheck(Deadline deadline)
    {
        const Result answer = nextResult(deadline);
        if (auto error = failureOf(answer)) {
            m_connection.reset();
            throw *error;
        }
        const Result endOfAnswer = nextResult(deadline);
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

    /// Discards the answers still under way and undoes the failed statement, in a time of its own. What fails here
    /// shows at the next use: a dropped connection, or a transaction that is no longer usable.
    void recover(bool guarded)
    {
        try {
            const Deadline deadline = fromNow();
            if (PQpipelineStatus(live()) != PQ_PIPELINE_OFF) {
                PQpipelineSync(handle());
                while (PQstatus(live()) == CONNECTION_OK && PQexitPipelineMode(handle()) == 0) {
                    nextResult(deadline);
                }
            }
            if (guarded) {
                execute("rollback to savepoint one_statement; release savepoint one_statement", deadline);
            }
        } catch (const SAException&) {
        }
    }

    struct LockWait {
        std::chrono::milliseconds wait;
        std::string setting; ///< what sets it, ended by "; "; empty when the setting in force may stay
    };

    /// The waits for a lock that the calling thread's next statement may have: the rest of its call's budget. Inside a
    /// transaction the setting is only ever lowered, since a transaction without a budget waits one lockTimeout in all.
    LockWait lockWaitOfCall(bool inTransaction) const
    {
        const auto wait = std::max(CallBudget::limit(m_lockTimeout), kShortestLockWait);
        const auto inForce = inTransaction ? m_transactionLockWait : m_sessionLockWait;
        if (inTransaction ? wait + kLockWaitSlack >= inForce : std::chrono::abs(wait - inForce) <= kLockWaitSlack) {
            return {inForce, ""};
        }
        return {wait, std::string(inTransaction ? "set local" : "set") + " lock_timeout = '" +
                          std::to_string(wait.count()) + "ms'; "};
    }

    std::chrono::milliseconds m_lockTimeout;
    std::chrono::milliseconds m_statementTimeout;
    std::chrono::milliseconds m_sessionLockWait;       ///< what the connection's statements wait for a lock
    std::chrono::milliseconds m_transactionLockWait{}; ///< likewise inside the open transaction
    Deadline m_noted; ///< when this side learnt of what the server noted under `kNotedSetting`
    Deadline m_began; ///< likewise for `kBeganSetting`
    std::optional<UnansweredCommit> m_unanswered; ///< the last commit, when its outcome is unknown
    std::shared_ptr<const WriteFence> m_fence;    ///< what each write proves; none on a connection for asking
    std::string m_provenTransactionId;            ///< `provenTransactionId` of the fence
    bool m_isProofPrepared = false;               ///< as `kProof`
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
