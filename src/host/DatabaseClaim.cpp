#include "host/DatabaseClaim.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "host/DataFiles.h"
#include "host/OutageNotice.h"
#include "platform/log/OperatorWarnings.h"
#include "platform/log/Trace.h"
#include "platform/sql/ClaimLease.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"

namespace Nerb {
namespace {

constexpr std::int64_t kServiceLockKey = DatabaseClaim::kLockKey;

/// How long a start waits for the claim of a service that has just ended: its server frees the claim a moment after
/// the service's connection has gone, and a supervisor may start the next at once.
constexpr std::chrono::milliseconds kEndingHolderGrace{1000};
/// Between two tries of that wait, and of the watcher's while the claim is not held.
constexpr std::chrono::milliseconds kClaimRetryPause{20};
/// How long the last sentence of a service that lost its claim may wait for standard error.
constexpr int kConsolePatienceMillis = 100;

/// The locks of the claim in this database, or of another advisory lock on the bigint :1, as pg_locks shows them.
constexpr char kClaimLocks[] =
    "from pg_locks where locktype = 'advisory' and granted and objsubid = 1 and "
    "((classid::bigint << 32) | objid::bigint) = :1 and "
    "database = (select oid from pg_database where datname = current_database())";

/// What the server said of the claim.
enum class Hold {
    Kept = 1,  ///< this session holds it still
    Taken = 2, ///< this session has just taken it
    Other = 0, ///< another session holds it
};

/// A session of the server, as its process id and the moment that process started: after a restart the server may
/// give an id that a lost session had to another one. The server shows no start of another role's session.
constexpr char kSessionOf[] =
    "(select pid::text || ' ' || coalesce(backend_start::text, '') from pg_stat_activity where pid = {})";

struct Answer {
    std::string session; ///< this session, as `kSessionOf` names it
    Hold hold = Hold::Other;
};

/// Keeps the claim, or takes it when this session lacks it and nobody holds it, in one question.
Answer holdOrTake(SAPooledConnection& db)
{
    const auto [session, hold] = db.rows<std::string, int>(
        fmt::format("select {}, case when exists (select 1 {} and pid = pg_backend_pid()) then 1 "
                    "when pg_try_advisory_lock(:1) then 2 else 0 end",
                    fmt::format(kSessionOf, "pg_backend_pid()"), kClaimLocks),
        kServiceLockKey)[0];
    return {session, static_cast<Hold>(hold)};
}

/// The session that holds the claim, as `kSessionOf` names it; nothing when none does.
std::optional<std::string> holderOf(SAPooledConnection& db)
{
    return db.value<std::string>(fmt::format("select {} {}", fmt::format(kSessionOf, "pg_locks.pid"), kClaimLocks),
                                 kServiceLockKey);
}

/// Ends the sessions of others that hold the writers' lock of the database, and traces each with what the server shows
/// of it. Once a start has taken the claim, only a superseded service's can, which its server keeps open, with their
/// transactions, for a network that no longer carries them. A session that only waits for the lock holds none.
void endSupersededWriters(NerbDBConnPool& connection, const std::string& database)
{
    try {
        const NerbAutoTransaction db(&connection, "DatabaseClaim");
        const auto key = db->value<std::int64_t>(fmt::format("select {}::bigint", Sql::kWritersLockKey));
        const auto ended = db->rows<int, int, std::string, std::string, std::string, std::string>(
            fmt::format("select pid, pg_terminate_backend(pid, {}), coalesce(host(client_addr) || ':' || client_port, "
                        "'a local socket'), coalesce(application_name, ''), coalesce(state, 'unknown'), "
                        "coalesce(state_change::text, 'unknown') from pg_stat_activity where pid <> pg_backend_pid() "
                        "and pid in (select pid {})",
                        kEndingHolderGrace.count(), kClaimLocks),
            key.value_or(0));
        for (const auto& [pid, isEnded, client, application, state, since] : ended) {
            SM_TRACE(Failure,
                     "DatabaseClaim>>%s the session %d on the database %s, which held the writers' lock: a service "
                     "that this start superseded left it open (client %s, application \"%s\", %s since %s)",
                     isEnded == 1 ? "ended" : "asked the server to end", pid, database, client, application, state,
                     since);
        }
    } catch (const SAException& error) {
        SM_TRACE(Failure,
                 "DatabaseClaim>>cannot end the sessions that hold the writers' lock of the database %s: %s; the "
                 "server ends them once they have been idle or silent for long enough",
                 database, error.what());
    }
}

/// What the holders of the claim note in the database under it.
struct Note {
    bool isReleased = false;     ///< the last holder stopped in order
    std::int64_t generation = 0; ///< counts the starts that took the claim
};

/// 1 when the database has the note's table, else 0.
constexpr char kNoteExists[] = "select case when to_regclass('tbl_serviceclaim') is null then 0 else 1 end";

/// The note; nothing in an installation made before it existed.
std::optional<Note> noteOf(SAPooledConnection& db)
{
    if (db.value<int>(kNoteExists) != 1) {
        return std::nullopt;
    }
    const auto rows = db.rows<int, std::int64_t>("select Released, Generation from tbl_ServiceClaim where ID = 1");
    return rows.empty() ? Note{} : Note{std::get<0>(rows[0]) == 1, std::get<1>(rows[0])};
}

/// The statement of the installation's schema that makes the note's table, on one line.
std::string noteTable()
{
    constexpr std::string_view kStart = "create table tbl_ServiceClaim (";
    const std::string schema = readData(dataPath() / "schema.sql");
    const std::size_t start = schema.find(kStart);
    const std::size_t end = schema.find(';', start);
    if (start == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("the installation's schema.sql does not make tbl_ServiceClaim");
    }
    std::string statement;
    for (const char character : std::string_view(schema).substr(start, end - start)) {
        const bool isSpace = std::isspace(static_cast<unsigned char>(character)) != 0;
        if (isSpace && (statement.empty() || statement.back() == ' ' || statement.back() == '(')) {
            continue;
        }
        if (character == ')' && statement.back() == ' ') {
            statement.pop_back();
        }
        statement += isSpace ? ' ' : character;
    }
    return statement;
}

/// Makes the note's table in a database made before it existed, as an install does; the start that makes it waits the
/// lease, as after a holder that did not stop in order. Throws std::runtime_error, with the statement that its owner
/// may run, when the database's user may not.
void makeNote(SAPooledConnection& db, const std::string& database)
{
    if (db.value<int>(kNoteExists) == 1) {
        return;
    }
    const std::string statement = noteTable();
    if (const SchemaRights rights = schemaRights(db); !rights.mayCreate) {
        throw std::runtime_error(fmt::format(
            "the service did not start: the database {0} has no table tbl_ServiceClaim, through which a service keeps "
            "others from serving its database beside it, and the user {1} may not create it in the schema {2}: have "
            "the schema's owner run {3}; GRANT SELECT, INSERT, UPDATE ON tbl_ServiceClaim TO {1}",
            database, rights.user, rights.schema, statement));
    }
    db.execute(statement);
    SM_TRACE(Progress, "DatabaseClaim>>the database %s, made before tbl_ServiceClaim existed, has it now", database);
}

/// Notes that the holder of `generation` serves.
void noteServing(SAPooledConnection& db, std::int64_t generation)
{
    db.execute(
        "insert into tbl_ServiceClaim (ID, Released, Generation) values (1, 0, :1) "
        "on conflict (ID) do update set Released = 0, Generation = :1",
        generation);
}

/// The refusal of a start whose database another process serves.
std::runtime_error servedElsewhere(const std::string& database)
{
    return std::runtime_error(fmt::format(
        "another process already serves the database {}: stop it, or give this installation a database of its own",
        database));
}

/// The refusal of a start that another session kept from the note for the lock time-out, naming the server's processes
/// that hold a lock on its table where the server shows them.
std::runtime_error noteHeldElsewhere(SAPooledConnection& db, const std::string& database)
{
    std::string holders;
    try {
        holders = db.value<std::string>(
                        "select coalesce(string_agg(distinct pid::text, ', '), '') from pg_locks where granted and "
                        "relation = to_regclass('tbl_serviceclaim') and pid <> pg_backend_pid()")
                      .value_or("");
    } catch (const SAException&) {
        // The refusal names no process.
    }
    return std::runtime_error(fmt::format(
        "another session of the database {} holds the note of its claim, the row of tbl_ServiceClaim: end that "
        "session{}, or its transaction, and start again",
        database, holders.empty() ? "" : fmt::format(" (the server's process {})", holders)));
}

/// An open descriptor of the SQLite file of `address` that holds an `flock` on it. Linux keeps such locks apart from
/// the record locks that SQLite takes, so SQLite, in this process and in others, goes on as before.
int lockSqliteFile(const Sql::Address& address)
{
    const std::filesystem::path file = Sql::sqliteFile(address);
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error(
            fmt::format("cannot open the database file {}: {}", file.string(), std::generic_category().message(errno)));
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        throw servedElsewhere(file.string());
    }
    return descriptor;
}

/// Ends the process at once: it must not answer beside the process that holds its database, nor write to it.
[[noreturn]] void stopServing(const std::string& database)
{
    const std::string sentence = fmt::format("another process took the database {}: this service stopped", database);
    SM_TRACE(Failure, "DatabaseClaim>>%s", sentence);
    const std::string line = "nerb-sm: " + sentence + "\n";
    // A console that nobody reads must not keep the process alive.
    pollfd console{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&console, 1, kConsolePatienceMillis) == 1 && (console.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    }
    ::_exit(EXIT_FAILURE);
}

} // namespace

SchemaRights schemaRights(SAPooledConnection& db)
{
    const auto [user, schema, mayCreate] = db.rows<std::string, std::string, int>(
        "select current_user, coalesce(current_schema(), 'public'),"
        " case when current_schema() is not null and has_schema_privilege(current_schema(), 'USAGE')"
        " and has_schema_privilege(current_schema(), 'CREATE') then 1 else 0 end")[0];
    return {user, schema, mayCreate == 1};
}

void checkEncoding(SAPooledConnection& db, const std::string& name)
{
    const auto [encoding, user] =
        db.rows<std::string, std::string>("select current_setting('server_encoding'), current_user")[0];
    if (encoding != "UTF8") {
        throw std::runtime_error(
            fmt::format("the database {0} has the encoding {1}, and must have UTF8: "
                        "make it anew, as in createdb -E UTF8 -T template0 -O {2} {0}",
                        name, encoding, user));
    }
}

DatabaseClaim::DatabaseClaim(const Sql::Address& address) : m_name(address.name), m_user(address.user)
{
    if (address.type == Sql::kSqlite && !address.inMemory) {
        m_file.emplace(lockSqliteFile(address));
    }
    if (address.type != Sql::kPostgres) {
        return;
    }
    m_connection = std::make_unique<NerbDBConnPool>(address, 1, 1);
    {
        const NerbAutoTransaction db(m_connection.get(), "DatabaseClaim");
        checkEncoding(*db, address.name);
        const Sql::ClaimLease::Clock::time_point asked = take(*db);
        // A superseded write that proved its count holds the note's row until it commits, which a cut-off one never
        // does: the note below would wait for it.
        endSupersededWriters(*m_connection, m_name);
        makeNote(*db, address.name);
        countItself(*db);
        confirm(asked);
    }
    m_watcher = std::jthread([this](const std::stop_token& stop) { watch(stop); });
    if (m_waitedForLease) {
        noticeOperator(
            fmt::format("the last service of the database {} did not stop in order: waiting {:g} s at most, "
                        "so that it has stopped answering if it still runs",
                        m_name, std::chrono::duration<double>(kLease).count()));
        std::this_thread::sleep_for(kLease);
    }
    endSupersededWriters(*m_connection, m_name);
}

Sql::ClaimLease::Clock::time_point DatabaseClaim::take(SAPooledConnection& db)
{
    const auto deadline = std::chrono::steady_clock::now() + kEndingHolderGrace;
    auto asked = Sql::ClaimLease::Clock::now();
    Answer answer = holdOrTake(db);
    while (answer.hold == Hold::Other) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw servedElsewhere(m_name);
        }
        std::this_thread::sleep_for(kClaimRetryPause);
        asked = Sql::ClaimLease::Clock::now();
        answer = holdOrTake(db);
    }
    m_holder = answer.session;
    return asked;
}

void DatabaseClaim::countItself(SAPooledConnection& db)
{
    try {
        if (const std::optional<Note> note = noteOf(db)) {
            m_generation = note->generation + 1;
            noteServing(db, *m_generation);
            m_waitedForLease = !note->isReleased;
        } else {
            m_waitedForLease = true;
        }
    } catch (const SAException& error) {
        if (error.ErrNativeCode() == SAException::kLockTimeout) {
            throw noteHeldElsewhere(db, m_name);
        }
        throw;
    }
}

DatabaseClaim::~DatabaseClaim()
{
    if (!m_connection) {
        return;
    }
    m_watcher.request_stop();
    m_watcher.join();
    if (m_standing != Standing::Confirmed) {
        // The server did not answer a moment ago, and would hold up the stop, or refused; the next start waits.
        Sql::ClaimLease::lift();
        return;
    }
    try {
        // Outside a session that holds the claim, as after a loss, the note stays as it is.
        NerbAutoTransaction(m_connection.get(), "DatabaseClaim")
            ->execute(fmt::format("update tbl_ServiceClaim set Released = 1 where ID = 1 and exists (select 1 {} and "
                                  "pid = pg_backend_pid())",
                                  kClaimLocks),
                      kServiceLockKey);
    } catch (const SAException& error) {
        // The next start waits.
        SM_TRACE(Progress, "DatabaseClaim>>cannot note that the service of %s stopped in order: %s", m_name,
                 error.what());
    }
    Sql::ClaimLease::lift();
}

void DatabaseClaim::supersede()
{
    Sql::ClaimLease::withdraw();
    const std::lock_guard lock(m_mutex);
    if (m_stopper.joinable()) {
        return;
    }
    try {
        m_stopper = std::jthread([name = m_name] { stopServing(name); });
    } catch (const std::system_error&) {
        stopServing(m_name); // no thread to spare: the caller gets no answer
    }
}

bool DatabaseClaim::rest(const std::stop_token& stop, std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, stop, pause, [] { return false; });
    return !stop.stop_requested();
}

void DatabaseClaim::watch(const std::stop_token& stop)
{
    bool isCheckDue = false; // whether another start took the claim before this one took it back
    OutageNotice outage(m_name, m_user);
    std::chrono::milliseconds pause{};
    do {
        pause = kWatchPeriod;
        const auto asked = Sql::ClaimLease::Clock::now();
        try {
            const NerbAutoTransaction db(m_connection.get(), "DatabaseClaim");
            const Answer answer = holdOrTake(*db);
            outage.answered();
            if (answer.hold == Hold::Other) {
                if (const std::optional<std::string> holder = holderOf(*db); holder && *holder != m_holder) {
                    stopServing(m_name);
                }
                // The server is still ending the session that held the claim, or has just ended it.
                pause = kClaimRetryPause;
                continue;
            }
            if (answer.hold == Hold::Taken) {
                SM_TRACE(Failure, "DatabaseClaim>>the server had ended the claim on the database %s: taken back",
                         m_name);
                m_holder = answer.session;
                isCheckDue = m_generation.has_value();
            }
            if (isCheckDue) {
                // It may have served meanwhile and changed the database under this service's caches.
                if (const std::optional<Note> note = noteOf(*db); !note || note->generation != *m_generation) {
                    stopServing(m_name);
                }
                isCheckDue = false;
            }
            confirm(asked);
        } catch (const SAException& error) {
            outage.failed(error.what());
            doubt(error);
        }
    } while (rest(stop, pause));
}

void DatabaseClaim::confirm(Sql::ClaimLease::Clock::time_point asked)
{
    Sql::ClaimLease::holdUntil(asked + kLeaseTerm);
    if (m_standing != Standing::Confirmed) {
        SM_TRACE(Failure, "DatabaseClaim>>the server of the database %s confirms the claim again: the service answers",
                 m_name);
        m_standing = Standing::Confirmed;
    }
}

void DatabaseClaim::doubt(const SAException& error)
{
    // What the server says, it says to a service that reaches it: it will not confirm the claim, which another
    // process may take meanwhile.
    const bool isRefused = error.ErrClass() == SA_DBMS_API_Error || m_standing == Standing::Refused;
    if (isRefused) {
        Sql::ClaimLease::withdraw();
    }
    const Standing standing = isRefused                   ? Standing::Refused
                              : Sql::ClaimLease::isHeld() ? Standing::Unanswered
                                                          : Standing::Lapsed;
    if (standing == m_standing) {
        return;
    }
    m_standing = standing;
    if (standing == Standing::Refused) {
        SM_TRACE(Failure,
                 "DatabaseClaim>>the server of the database %s refuses to confirm the claim: %s; the service "
                 "answers no call until it has taken the claim back, asking every %d ms",
                 m_name, error.what(), kWatchPeriod.count());
    } else if (standing == Standing::Unanswered) {
        SM_TRACE(Failure,
                 "DatabaseClaim>>cannot ask the server of the database %s about the claim: %s; asking again every %d "
                 "ms, and answering calls for %d ms after the claim was last confirmed",
                 m_name, error.what(), kWatchPeriod.count(), kLeaseTerm.count());
    } else {
        SM_TRACE(Failure,
                 "DatabaseClaim>>the claim on the database %s has gone unconfirmed for %d ms: the service answers "
                 "no call until the server confirms it (%s)",
                 m_name, kLeaseTerm.count(), error.what());
    }
}

} // namespace Nerb
