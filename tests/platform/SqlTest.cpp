/*
 * Checks the database layer against SQLite, or against the PostgreSQL server that
 * NERB_TEST_POSTGRES names. Most tests share a fixture that creates a database, opens a pool on it
 * and keeps one scope on the test's thread; work sent to another thread gets another connection
 * and sees only what was committed. Tests of waiting run a call through outcomeOf and judge its
 * native error code and its duration. The last group starts a PostgreSQL server of its own and
 * freezes, stops or delays it, to see what becomes of statements and commits that get no answer.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>

#include "platform/os/CallBudget.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/OutsideClient.h"
#include "support/OwnPostgres.h"
#include "support/SqlFault.h"

namespace {

using namespace Nerb::Sql;
using namespace std::chrono_literals;
using Nerbsm::Testing::OutsideClient;
using Ids = std::vector<int>;

/// What a call threw, by its native code, or nothing when it succeeded; and how long it took.
struct Outcome {
    std::optional<int> failure;
    std::chrono::milliseconds took;
};

Outcome outcomeOf(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    try {
        call();
    } catch (const SAException& error) {
        outcome.failure = error.ErrNativeCode();
    }
    // Cutting to whole milliseconds keeps a lower bound valid: a wait of 300.7 ms counts as 300,
    // which still reaches a bound of 300.
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return outcome;
}

/// What scheduling and round trips may add to a wait of the database on a busy machine.
constexpr auto kSlack = 1500ms;

class Sql : public testing::Test {
protected:
    /// What another process runs to hold the row of id 1 against this one's writes.
    std::vector<std::string> outsideHolds() const
    {
        // PostgreSQL can block a write by the row alone or by the whole table, and both must end
        // alike. SQLite locks the whole database, so one way is enough.
        return m_address.type == kPostgres
                   ? std::vector<std::string>{"begin; select id from t where id = 1 for update;",
                                              "begin; lock table t in access exclusive mode;"}
                   : std::vector<std::string>{"begin exclusive;"};
    }

    void SetUp() override
    {
        // The process id keeps runs at the same time apart, and the drop below clears what a run
        // with the same id left behind.
        const auto name = "nerb_sql_" + std::to_string(::getpid());
        const char* server = std::getenv("NERB_TEST_POSTGRES");
        m_address = server != nullptr && *server != '\0'
                        ? Address{kPostgres, server, name, "", ""}
                        : Address{kSqlite, std::filesystem::temp_directory_path(), name, "", ""};
        dropDatabase(m_address);
        createDatabase(m_address);
        m_pool = std::make_unique<NerbDBConnPool>(m_address, 3, 0);
        // Ties this thread to one connection of the pool for the whole test, but opens no
        // transaction: a statement run through db commits by itself.
        m_scope = std::make_unique<NerbAutoTransaction>(m_pool.get());
        db().runScript(
            "create table t (id integer primary key, name text, secret bytea, big bigint); -- a comment\n"
            "create index t_name on t (name)");
    }

    void TearDown() override
    {
        // The scope must hand back its connection before the pool ends, and the pool must close
        // its connections before the database is dropped.
        m_scope.reset();
        m_pool.reset();
        dropDatabase(m_address);
    }

    SAPooledConnection& db() { return **m_scope; }
    void add(int id, const std::string& name = "")
    {
        db().execute("insert into t (id, name) values (:1, :2)", id, name);
    }
    Ids ids() { return db().column<int>("select id from t order by id"); }

    /// Runs `work` on another thread, and so on another connection.
    template <class Work>
    auto elsewhere(Work work)
    {
        // The scope is a temporary that lives until work has returned, so the result must not
        // refer to the connection. The async policy forces a new thread, which is needed because a
        // scope on the same thread would join the connection already in use there.
        return std::async(std::launch::async, [this, work] { return work(*NerbAutoTransaction(m_pool.get())); });
    }

    // Sees the table as any other client does, so rows of a transaction still open on this thread
    // are missing.
    Ids committedIds()
    {
        return elsewhere([](auto& other) { return other.template column<int>("select id from t order by id"); }).get();
    }

    Address m_address;
    std::unique_ptr<NerbDBConnPool> m_pool;
    std::unique_ptr<NerbAutoTransaction> m_scope;
};

TEST_F(Sql, ValuesComeBackAsTheyWereBound)
{
    enum class Colour : short { Red = -7 };
    // Quotes, a percent sign, a backslash, a placeholder and a character outside the Basic
    // Multilingual Plane would show it if the value were pasted into the statement's text or
    // converted on a narrower path.
    const std::wstring name = L"it's \"50%\" \\ :1 网络 \U0001F600";
    // The zero bytes reveal a length taken from a terminator, and a backslash followed by x is how
    // PostgreSQL's hex form of bytea begins.
    const Bytes secret{0, 255, '\\', 'x', 0};
    const auto big = std::numeric_limits<std::int64_t>::min();

    db().execute("insert into t values (:0, :1, :2, :3)", Colour::Red, name, secret, big);

    EXPECT_EQ((db().rows<Colour, std::wstring, Bytes, std::int64_t>("select * from t")),
              (std::vector{std::tuple{Colour::Red, name, secret, big}}));
    EXPECT_EQ(db().value<std::string>("select id from t where secret = :1", secret), "-7");
    EXPECT_EQ(db().value<bool>("select id < 0 from t"), true);
    // The smallest 64-bit number does not fit a PostgreSQL integer column, yet comparing with it
    // has to find no row rather than fail; no row reads as nullopt.
    EXPECT_EQ(db().value<int>("select id from t where id = :1", big), std::nullopt);
}

TEST_F(Sql, NullReadsAsEmptyButEmptyIsNotNull)
{
    db().execute("insert into t (id) values (1)");
    db().execute("insert into t (id, name, secret) values (2, :1, :2)", "", Bytes{});

    const auto rows = db().query("select name, secret, big from t order by id");
    // A null reads as the empty value of the type asked for, so only isNull tells it from a stored
    // empty string or 0.
    EXPECT_TRUE(rows[0].isNull(0) && rows[0].string(0).empty() && rows[0].bytes(1).empty() && rows[0].int32(2) == 0);
    EXPECT_FALSE(rows[1].isNull(0) || rows[1].isNull(1));
    EXPECT_THROW(rows[0].int32(3), SAException);
}

TEST_F(Sql, ParametersAreBoundByNumberOutsideQuotes)
{
    // The quoted :1 stays text, the other two take 5, :2 takes x, and :3 in the comment is
    // ignored. That gives the name ":1x" with id and big both 5.
    db().execute("insert into t (name, id, big) values (':1' || :2, :1, :1) -- :3", 5, "x");

    EXPECT_EQ(db().value<std::string>("select name from t where big = 5"), ":1x");
    // Placeholders and values must match: a missing value, a number beyond the values given and a
    // value too many all throw.
    EXPECT_THROW(db().execute("delete from t where id = :1"), SAException);
    EXPECT_THROW(db().execute("delete from t where id = :2", 5), SAException);
    EXPECT_THROW(db().execute("delete from t where id = :1", 5, 6), SAException);
}

TEST_F(Sql, ExecuteCountsTheRowsMatched)
{
    add(1, "a");
    add(2, "a");

    // Both names are a already, so the count is of rows matched, not of rows altered.
    EXPECT_EQ(db().execute("update t set name = 'a'"), 2);
    EXPECT_EQ(db().execute("select * from t"), 0);
    EXPECT_EQ(db().execute("delete from t where id = 3"), 0);
    EXPECT_EQ(db().execute("delete from t"), 2);
}

TEST_F(Sql, ListsHaveAnyLengthAndAnyText)
{
    // The numbers 2 to 70001 are more than the 65535 parameters one PostgreSQL statement can
    // carry, so binding them one by one would not do. Of the ids 1 to 8 only 1 is not among them.
    Ids many(70000);
    std::iota(many.begin(), many.end(), 2);
    // Such names mean something in the text form of a PostgreSQL array or are easily lost there:
    // quotes, commas, braces, NULL, the empty string, outer blanks.
    const std::vector<std::string> names{"\"", "a,b", "\\", "{}", "NULL", "", "\n\t", " é "};
    for (int id = 0; const auto& name : names) {
        add(++id, name);
    }

    EXPECT_EQ(db().column<int>("select id from t where id not in (:1)", many), Ids{1});
    EXPECT_EQ(db().column<std::string>("select name from t where name in (:1) order by id", names), names);
    // An empty list is valid and matches nothing, although a bare "in ()" would be a syntax error
    // in PostgreSQL.
    EXPECT_FALSE(db().exists("select 1 from t where id in (:1) or name in (:2)", Ids{}, std::vector<std::wstring>{}));
}

TEST_F(Sql, TextWithANulCharacterIsRefusedAndNotCutShort)
{
    add(1, "admin");
    // The length is given because the literal would otherwise end at the NUL. Cut short there, the
    // name would be admin and the deletes would hit the row.
    const std::string name("admin\0x", 7);

    EXPECT_THROW(db().execute("delete from t where name = :1", name), SAException);
    EXPECT_THROW(db().execute("delete from t where name in (:1)", std::vector{name}), SAException);
    EXPECT_EQ(ids(), Ids{1});
}

TEST_F(Sql, TextIsMatchedAndOrderedByItsBytes)
{
    for (int id = 0; const char* name : {"a%_\\1", "A%_\\2", "ab_\\3", "a%b\\4", "B"}) {
        add(++id, name);
    }

    // likePrefix makes %, _ and the backslash stand for themselves, so of the five names only the
    // first begins with the prefix. Row 2 differs there in case alone, which SQLite's like ignores
    // by default.
    EXPECT_EQ(db().column<int>("select id from t where name like :1 escape '\\'", likePrefix("a%_\\")), Ids{1});
    // By bytes A (65) and B (66) come before a (97); after the a, % (37) comes before b (98), and
    // after "a%", _ (95) comes before b. That gives 2, 5, 1, 4, 3.
    EXPECT_EQ(db().column<int>("select id from t order by name collate \"C\""), (Ids{2, 5, 1, 4, 3}));
}

TEST_F(Sql, ABatchIsAllOrNothing)
{
    Ids batch(5000);
    std::iota(batch.begin(), batch.end(), 1);
    const auto insert = [&] { db().insertAll("t (id)", batch, [](int id) { return arguments(id); }); };
    // Stands in the way in the middle of the batch 1 to 5000. After the failure the delete finds 1
    // row, this one, which shows that no part of the batch stayed.
    add(2500);

    EXPECT_THROW(insert(), SAException);
    EXPECT_EQ(db().execute("delete from t"), 1);

    insert();
    EXPECT_EQ(committedIds(), batch);
    // The counts are summed over the batch: 2 rows up to id 2, then 3 more up to 5.
    EXPECT_EQ(db().executeAll("delete from t where id <= :1", Ids{2, 5}, [](int id) { return arguments(id); }), 5);
}

TEST_F(Sql, AFailureLeavesTheTransactionUsable)
{
    // PostgreSQL refuses further statements after an error until there is a rollback, so each
    // failure has to be undone on its own for row 2 to get in.
    db().transaction([&] {
        add(1);
        EXPECT_THROW(add(1), SAException);
        EXPECT_THROW(db().execute("select * from missing"), SAException);
        // The first statement of the script is sound, and its row 9 must go with the failure of
        // the second.
        EXPECT_THROW(db().runScript("insert into t (id) values (9); nonsense"), SAException);
        add(2);
    });

    EXPECT_EQ(committedIds(), (Ids{1, 2}));
}

TEST_F(Sql, AnErrorNamesTheStatementButNoValue)
{
    const std::string sql = "insert into t (id) values (:1)";
    try {
        // The text cannot become an integer id, and PostgreSQL's own message about that would
        // quote it.
        db().execute(sql, "hunter2");
        FAIL();
    } catch (const SAException& error) {
        EXPECT_EQ(error.CommandText(), sql);
        EXPECT_EQ(error.ErrText().find("hunter2"), std::string::npos);
        EXPECT_NE(error.ErrNativeCode(), SAException::kDeadlock);
    }
}

TEST_F(Sql, InnerScopesJoinTheTransactionAndNestAsSavepoints)
{
    Transaction outer(db());
    add(1);
    {
        // A second scope on this thread gets the same connection, so it sees row 1 before the
        // commit. Its BeginTrans is not followed by a Commit, so row 2 is undone when the scope
        // ends, while the outer transaction goes on.
        const NerbAutoTransaction leftOpen(m_pool.get());
        EXPECT_TRUE(leftOpen->exists("select 1 from t"));
        leftOpen->BeginTrans();
        add(2);
    }
    db().transaction([&] { add(3); });
    EXPECT_EQ(committedIds(), Ids{});

    outer.commit();

    EXPECT_EQ(committedIds(), (Ids{1, 3}));
}

/// Only a commit of a transaction that wrote makes the call's change, which its answer may then stand on: one that
/// wrote nothing, a read or a delete that matched no row, proves nothing of the claim, and its call stays undone.
TEST_F(Sql, OnlyACommitThatWroteMakesTheCallsChange)
{
    const auto doneBy = [&](const std::function<void()>& work) {
        const Nerb::CallBudget::Scope call(std::nullopt);
        db().transaction(work);
        return Nerb::CallBudget::isDone();
    };
    EXPECT_FALSE(doneBy([&] { ids(); })) << "a read";
    EXPECT_FALSE(doneBy([&] { db().execute("delete from t where id = 2"); })) << "a delete of no row";
    EXPECT_TRUE(doneBy([&] { add(1); })) << "an insert";
    EXPECT_TRUE(doneBy([&] { db().execute("delete from t where id = 1"); })) << "a delete";
}

TEST_F(Sql, AFailedCommitThrowsAndStoresNothing)
{
    const SqlFault fault(m_pool.get(), SqlFault::commit());

    EXPECT_THROW(db().transaction([&] { add(1); }), SAException);

    add(2);
    EXPECT_EQ(committedIds(), Ids{2});
}

TEST_F(Sql, ALostTransactionStoresNothingMoreAndTheConnectionIsReplaced)
{
    Transaction transaction(db());
    add(1);
    // Both statements end the whole transaction without a call to roll it back: SQLite does so on
    // the conflict with row 1, and PostgreSQL ends the session that runs it.
    EXPECT_THROW(db().execute(m_address.type == kSqlite ? "insert or rollback into t (id) values (1)"
                                                        : "select pg_terminate_backend(pg_backend_pid())"),
                 SAException);

    // With no transaction left, row 2 would commit by itself, so the statement has to fail as long
    // as the caller still believes in the transaction.
    EXPECT_THROW(add(2), SAException);
    EXPECT_THROW(transaction.commit(), SAException);

    add(3);
    EXPECT_EQ(committedIds(), Ids{3});
}

/// A client that goes silent inside a transaction, as one cut off or frozen, holds the writers' lock only until the
/// server has let its session sit idle for longer than a transaction of the service ever does: a lockTimeout, two
/// statementTimeouts and a second. Each session also asks the server to end it within S of the client's silence.
TEST_F(Sql, TheServerEndsASessionLeftIdleInATransactionAndFreesTheWritersLock)
{
    if (m_address.type != kPostgres) {
        GTEST_SKIP() << "a server's session";
    }
    Address quick = m_address;
    quick.lockTimeout = 200ms;
    quick.statementTimeout = 400ms;
    // 200 ms for a lock, two statements of 400 ms and a second make 2000 ms.
    constexpr auto kIdleTimeout = 2000ms;
    NerbDBConnPool silent(quick, 1, 0);
    NerbAutoTransaction left(&silent);
    Transaction transaction(*left);
    left->execute("insert into t (id) values (1)");
    // The keepalive probes add up to the same limit as the user time-out: 2 s of quiet and 3
    // probes 1 s apart are 5 s, or 5000 ms.
    EXPECT_EQ(left->value<std::string>(
                  "select string_agg(name || '=' || setting, ' ' order by name) from pg_settings where name in "
                  "('tcp_keepalives_idle', 'tcp_keepalives_interval', 'tcp_keepalives_count', 'tcp_user_timeout', "
                  "'idle_in_transaction_session_timeout')"),
              fmt::format("idle_in_transaction_session_timeout={} tcp_keepalives_count=3 tcp_keepalives_idle=2 "
                          "tcp_keepalives_interval=1 tcp_user_timeout=5000",
                          kIdleTimeout.count()));
    const int session = left->value<int>("select pg_backend_pid()").value_or(0);
    const auto silentSince = std::chrono::steady_clock::now();

    const auto isGone = [&] {
        return !elsewhere([&](auto& other) {
                    return other.exists("select 1 from pg_stat_activity where pid = :1", session);
                }).get();
    };
    const auto deadline = silentSince + kIdleTimeout + 10s;
    while (!isGone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(isGone()) << "the server kept the silent session";
    // The server starts counting at the end of its last statement, a little before silentSince, so
    // the lower bound allows for that.
    EXPECT_GE(ended - silentSince, kIdleTimeout - kSlack);
    EXPECT_EQ(elsewhere([](auto& other) {
                  return other.transaction([&] { return other.execute("insert into t (id) values (2)"); });
              }).get(),
              1);
    EXPECT_THROW(transaction.commit(), SAException);
    EXPECT_EQ(committedIds(), Ids{2});
}

TEST_F(Sql, TransactionsTakeTurnsAlsoWithMoreThreadsThanConnections)
{
    add(0);
    // Reading and writing in one transaction makes the result tell: two that read the same number
    // would both store the same next one, and the end would fall short of 6 times 10, or 60.
    const auto count = [](SAPooledConnection& other) {
        for (int i = 0; i < 10; ++i) {
            other.transaction(
                [&] { other.execute("update t set id = :1", *other.value<int>("select id from t") + 1); });
        }
    };
    std::vector<std::future<void>> threads;
    for (int i = 0; i < 6; ++i) {
        threads.push_back(elsewhere(count));
    }
    for (auto& thread : threads) {
        thread.get();
    }

    EXPECT_EQ(ids(), Ids{60});
}

TEST_F(Sql, StatementsKeepWorkingWhenTheCacheOverflows)
{
    // The first 550 texts all differ; the last 50 come round to 0 to 49 again, after hundreds of
    // others have been run.
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(db().value<int>("select " + std::to_string(i % 550)), i % 550);
    }
}

TEST_F(Sql, AnUnreachableDatabaseGivesAnUnconnectedScopeUntilItIsBack)
{
    // Asks on another thread, because this thread's scope holds a connection from before the drop.
    const auto connected = [&] { return elsewhere([](auto& other) { return other.isConnected(); }).get(); };
    dropDatabase(m_address);
    EXPECT_FALSE(connected());
    EXPECT_THROW(NerbDBConnPool(m_address, 1, 0), SAException);

    createDatabase(m_address);
    EXPECT_TRUE(connected());
    EXPECT_THROW(createDatabase(m_address), SAException);
    EXPECT_THROW(NerbAutoTransaction(nullptr)->execute("select 1"), SAException);
}

/// What the server sends to refuse a connection is the database's refusal, in libpq's words as they stand; a server
/// that cannot be reached is a failure of this side.
TEST_F(Sql, AConnectionThatTheServerRefusesFailsAsReportedByTheDatabase)
{
    if (m_address.type != kPostgres) {
        GTEST_SKIP() << "a PostgreSQL server";
    }
    const auto failureOf = [](const Address& address) {
        try {
            // The constructor itself connects, so the refusal comes out here. If none comes, the
            // exception returned at the end carries words that fail the checks below.
            NerbDBConnPool pool(address, 1, 1);
        } catch (const SAException& failure) {
            return failure;
        }
        return SAException("connected");
    };
    struct Case {
        std::string name;
        Address address;
        SAErrorClass_t errorClass;
        std::string words;
    };
    Address missing = m_address;
    missing.name += "_none";
    Address wrongPassword = m_address;
    wrongPassword.password = "not-the-password";
    Address unreachable = m_address;
    unreachable.server = "host=127.0.0.1 port=1";
    const std::vector<Case> cases = {
        {"a database that does not exist", missing, SA_DBMS_API_Error,
         "FATAL:  database \"" + missing.name + "\" does not exist"},
        {"a wrong password", wrongPassword, SA_DBMS_API_Error, "FATAL:  password authentication failed for user"},
        {"no server", unreachable, SA_Library_Error, "Connection refused"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        const SAException failure = failureOf(refused.address);
        EXPECT_EQ(failure.ErrClass(), refused.errorClass);
        EXPECT_NE(failure.ErrText().find(refused.words), std::string::npos) << failure.ErrText();
        // libpq ends its messages with a line break, but the error's text has to be a single line.
        EXPECT_EQ(failure.ErrText().find('\n'), std::string::npos) << failure.ErrText();
    }
}

// A lock that another process holds ends the wait after one lock time-out, as a failure of its own kind: another try
// would wait as long again.
TEST_F(Sql, ALockHeldByAnotherProcessEndsTheWaitAsALockTimeout)
{
    add(1);
    Address impatient = m_address;
    impatient.lockTimeout = 1s;
    NerbDBConnPool pool(impatient, 1, 0);
    const std::vector<std::function<void(SAPooledConnection&)>> meetings = {
        [](SAPooledConnection& other) { other.execute("update t set name = 'met' where id = 1"); },
        [](SAPooledConnection& other) {
            other.transaction([&] { other.execute("update t set name = 'met' where id = 1"); });
        },
    };
    for (const std::string& hold : outsideHolds()) {
        for (std::size_t meeting = 0; meeting < meetings.size(); ++meeting) {
            SCOPED_TRACE(hold + " meets " + std::to_string(meeting));
            const auto meet = [&] { meetings[meeting](*NerbAutoTransaction(&pool)); };
            {
                // The client's end closes its session and frees the lock, so this block must be
                // left before the write is tried again.
                OutsideClient holder(m_address);
                holder.run(hold);
                const Outcome outcome = outcomeOf(meet);
                EXPECT_EQ(outcome.failure, SAException::kLockTimeout);
                EXPECT_GE(outcome.took, impatient.lockTimeout);
                EXPECT_LT(outcome.took, impatient.lockTimeout + kSlack);
            }
            EXPECT_EQ(outcomeOf(meet).failure, std::nullopt);
        }
    }
}

TEST_F(Sql, ATransactionGivenAShorterWaitForLocksGivesUpSooner)
{
    add(1);
    constexpr auto kShortWait = 300ms;
    // Without this gap a wait of the ordinary length could pass for the short one, whose upper
    // bound is 300 + 1500 = 1800 ms.
    ASSERT_GT(m_address.lockTimeout, kShortWait + kSlack);
    for (const std::string& hold : outsideHolds()) {
        SCOPED_TRACE(hold);
        OutsideClient holder(m_address);
        holder.run(hold);
        const Outcome outcome = outcomeOf([&] {
            NerbAutoTransaction db(m_pool.get());
            db->BeginTrans(kShortWait);
            try {
                db->execute("update t set name = 'met' where id = 1");
            } catch (...) {
                db->Rollback();
                throw;
            }
            db->Commit();
        });
        EXPECT_EQ(outcome.failure, SAException::kLockTimeout);
        EXPECT_GE(outcome.took, kShortWait);
        EXPECT_LT(outcome.took, kShortWait + kSlack);
    }
}

TEST_F(Sql, ADeadlockWithAnotherClientStaysWorthAnotherTry)
{
    if (m_address.type != kPostgres) {
        GTEST_SKIP() << "SQLite lets one writer in at a time, which cannot deadlock";
    }
    add(1);
    add(2);
    std::optional<OutsideClient> other;
    Transaction ours(db());
    // Ours now holds row 1 and the other client takes row 2; each then asks for the row that the
    // other holds.
    db().execute("update t set name = 'ours' where id = 1");
    other.emplace(m_address);
    other->run("begin; update t set name = 'theirs' where id = 2;");
    // Ours waits first, and so finds the deadlock first and is the one that gives way.
    other->send("select pg_sleep(0.3); update t set name = 'theirs' where id = 1;");

    EXPECT_EQ(outcomeOf([&] { db().execute("update t set name = 'ours' where id = 2"); }).failure,
              SAException::kDeadlock);
}

/// The note of the claim on a database, in which a start counts itself, and a pool whose writes prove that no start
/// has counted itself since the seventh; gives how many writes found one.
class FencedPool {
public:
    static constexpr char kSchema[] =
        "create table tbl_ServiceClaim (ID integer primary key, Released smallint not null, Generation bigint not "
        "null); insert into tbl_ServiceClaim values (1, 0, 7)";
    static constexpr char kNextStart[] = "update tbl_ServiceClaim set Generation = 8 where ID = 1;";

    // The count is declared before the pool, so it is alive before the fence is used and until the
    // pool has ended.
    explicit FencedPool(const Address& address) : m_pool(fenced(address, m_superseded), 2, 0) {}

    NerbDBConnPool* operator&() { return &m_pool; }
    int superseded() const { return m_superseded; }

private:
    static Address fenced(Address address, std::atomic<int>& superseded)
    {
        // The 7 matches the generation that kSchema stores, so writes pass until kNextStart sets
        // 8; the callback does no more than count.
        address.fence = std::make_shared<const WriteFence>(WriteFence{7, [&superseded] { ++superseded; }});
        return address;
    }

    std::atomic<int> m_superseded = 0;
    NerbDBConnPool m_pool;
};

// Once another start has counted itself, a write fails and stores nothing, outside a transaction and inside one,
// also one that began before that start.
TEST_F(Sql, AWriteOfAStartThatAnotherSupersededFailsAndStoresNothing)
{
    if (m_address.type != kPostgres) {
        GTEST_SKIP() << "a SQLite file is held by one process for its life";
    }
    db().runScript(FencedPool::kSchema);
    FencedPool pool(m_address);
    const std::vector<std::function<void(SAPooledConnection&, int)>> writes = {
        [](SAPooledConnection& db, int id) { db.execute("insert into t (id) values (:1)", id); },
        [](SAPooledConnection& db, int id) {
            db.transaction([&] { db.execute("insert into t (id) values (:1)", id); });
        },
    };
    const auto write = [&](std::size_t kind, int id) {
        return outcomeOf([&] { writes[kind](*NerbAutoTransaction(&pool), id); }).failure;
    };
    EXPECT_EQ(write(0, 1), std::nullopt);
    EXPECT_EQ(write(1, 2), std::nullopt);
    {
        // The insert goes in while the claim still says 7. The number becomes 8 before the commit,
        // so a check made only at the start of the transaction would miss it.
        const NerbAutoTransaction early(&pool);
        Transaction begun(*early);
        early->execute("insert into t (id) values (3)");
        OutsideClient(m_address).run(FencedPool::kNextStart);
        EXPECT_EQ(outcomeOf([&] { begun.commit(); }).failure, SAException::kSuperseded);
    }
    EXPECT_EQ(write(0, 4), SAException::kSuperseded);
    EXPECT_EQ(write(1, 5), SAException::kSuperseded);
    // The commit of the early transaction and the two later writes.
    EXPECT_EQ(pool.superseded(), 3);
    EXPECT_EQ(ids(), (Ids{1, 2}));
}

// Only the program itself asks for a database in memory; a setting that names one gets a file like any other.
TEST(SqliteNames, ADatabaseNamedAsTheMemoryIsAFile)
{
    const auto directory = std::filesystem::temp_directory_path() / ("nerb_sql_names_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    const Address named{kSqlite, directory, ":memory:", "", ""};
    createDatabase(named);
    {
        // The pool ends with this block. A database in memory would be gone with it, and the count
        // below would fail for want of the table.
        NerbDBConnPool pool(named, 1, 1);
        NerbAutoTransaction(&pool)->runScript("create table t (id integer)");
    }

    NerbDBConnPool again(named, 1, 1);
    EXPECT_EQ(NerbAutoTransaction(&again)->value<int>("select count(*) from t"), 0);
    std::filesystem::remove_all(directory);
}

/// A PostgreSQL server of the test's own, which it freezes as a hung server would stand, and a pool that waits for it
/// only briefly. On the PostgreSQL run only.
class FrozenServer : public testing::Test {
protected:
    static constexpr auto kDeadline = 1500ms;

    void SetUp() override
    {
        const char* shared = std::getenv("NERB_TEST_POSTGRES");
        if (shared == nullptr || *shared == '\0') {
            GTEST_SKIP() << "a PostgreSQL server only";
        }
        m_server.emplace();
        m_address = Address{kPostgres, m_server->address(), "nerb_frozen", "", ""};
        m_address.lockTimeout = 500ms;
        m_address.statementTimeout = kDeadline;
        createDatabase(m_address);
        m_pool = std::make_unique<NerbDBConnPool>(m_address, 2, 1);
        NerbAutoTransaction(m_pool.get())
            ->runScript("create table t (id integer primary key); insert into t values (1)");
    }

    void TearDown() override
    {
        // SetUp may have skipped before a server was started. A frozen one has to run again before
        // the pool closes its connections to it.
        if (m_server) {
            m_server->thaw();
        }
        m_pool.reset();
    }

    Ids ids() { return NerbAutoTransaction(m_pool.get())->column<int>("select id from t order by id"); }

    /// The server's process for the connection of the calling thread.
    int backend() { return *NerbAutoTransaction(m_pool.get())->value<int>("select pg_backend_pid()"); }

    /// Waits until a server's process has ended, and with it whatever it was doing.
    void awaitEnd(int backend)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (NerbAutoTransaction(m_pool.get())->exists("select 1 from pg_stat_activity where pid = :1", backend)) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
            std::this_thread::sleep_for(10ms);
        }
    }

    /// Commits a new row on another thread, and gives how that went once it is over.
    std::future<Outcome> commitElsewhere(int id)
    {
        // Needs a thread of its own, and so a second connection, because the commit blocks while
        // the test works on the server.
        return std::async(std::launch::async, [this, id] {
            return outcomeOf([&] {
                const NerbAutoTransaction db(m_pool.get());
                Transaction open(*db);
                db->execute("insert into t values (:1)", id);
                open.commit();
            });
        });
    }

    /// Returns once a commit waits for the standby.
    void awaitAWaitingCommit()
    {
        // SyncRep is PostgreSQL's name for a wait on synchronous replication; at that point the
        // commit is already stored on the server itself.
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (
            !NerbAutoTransaction(m_pool.get())->exists("select 1 from pg_stat_activity where wait_event = 'SyncRep'")) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
            std::this_thread::sleep_for(5ms);
        }
    }

    std::optional<Nerbsm::Testing::OwnPostgres> m_server;
    Address m_address;
    std::unique_ptr<NerbDBConnPool> m_pool;
};

// The server stores the commit and only then waits for the standby: the answer comes from asking it, in the commit's
// time. A transaction that wrote nothing has nothing to wait for.
TEST_F(FrozenServer, ACommitThatAStandbyHoldsUpIsAnsweredAsTheServerStoredIt)
{
    m_server->awaitAStandbyThatNeverAnswers();

    const Outcome commit = commitElsewhere(2).get();
    EXPECT_EQ(commit.failure, std::nullopt);
    EXPECT_LT(commit.took, kDeadline + kSlack);
    const Outcome reading = outcomeOf([&] { NerbAutoTransaction(m_pool.get())->transaction([&] { ids(); }); });
    EXPECT_EQ(reading.failure, std::nullopt);
    EXPECT_LT(reading.took, kSlack);
    EXPECT_EQ(ids(), (Ids{1, 2}));
    EXPECT_EQ(m_pool->unknownOutcomes(), 0U);
}

// The proof holds the claim's row from before the commit until its end: a start cannot count itself in between.
TEST_F(FrozenServer, AWriteKeepsTheClaimFromAnotherStartUntilItsCommitHasEnded)
{
    NerbAutoTransaction(m_pool.get())->runScript(FencedPool::kSchema);
    FencedPool pool(m_address);
    m_server->awaitAStandbyThatNeverAnswers();
    auto write = std::async(std::launch::async, [&] {
        return outcomeOf([&] {
            const NerbAutoTransaction db(&pool);
            db->transaction([&] { db->execute("insert into t values (2)"); });
        });
    });
    // Before this point the write might not have taken the claim's row yet, and the probe below
    // could succeed.
    awaitAWaitingCommit();
    // With nowait the server refuses a locked row at once, and that refusal carries the same code
    // as a lock time-out.
    EXPECT_EQ(outcomeOf([&] {
                  NerbAutoTransaction(m_pool.get())->value<int>("select ID from tbl_ServiceClaim for update nowait");
              }).failure,
              SAException::kLockTimeout);
    EXPECT_EQ(write.get().failure, std::nullopt);
    // With no standby left to wait for, the update below can commit in the usual way.
    m_server->configure(Nerbsm::Testing::OwnPostgres::kStandbys, "");
    EXPECT_EQ(NerbAutoTransaction(m_pool.get())->execute("update tbl_ServiceClaim set Generation = 8"), 1);
    EXPECT_EQ(ids(), (Ids{1, 2}));
    EXPECT_EQ(pool.superseded(), 0);
}

TEST_F(FrozenServer, ACommitWhoseProcessAnotherProgramEndsIsAnsweredAsTheServerStoredIt)
{
    m_address.statementTimeout = 10s;
    // The first pool was made with the shorter deadline. With one of 10 s, a commit that is over
    // within 1.5 s must have noticed that its process ended.
    m_pool = std::make_unique<NerbDBConnPool>(m_address, 2, 1);
    m_server->awaitAStandbyThatNeverAnswers();
    OutsideClient dba(m_address);
    // Sent before the commit and left to look for it every 5 ms. The statistics snapshot is
    // cleared on each round, as one transaction could otherwise go on seeing the same activity.
    dba.send(
        "do $$ begin loop perform pg_stat_clear_snapshot(); perform pg_terminate_backend(pid) from "
        "pg_stat_activity where wait_event = 'SyncRep'; exit when found; perform pg_sleep(0.005); end loop; "
        "end $$;");

    const Outcome commit = commitElsewhere(2).get();

    EXPECT_EQ(commit.failure, std::nullopt);
    EXPECT_LT(commit.took, kSlack) << "the commit waited for its deadline, not for the end of its process";
    EXPECT_EQ(ids(), (Ids{1, 2}));
}

// Neither the process nor the server can be asked: the commit fails as unknown, and its outcome is learnt once the
// server answers, after its process has ended.
TEST_F(FrozenServer, ACommitThatTheServerCannotBeAskedAboutIsSettledOnceItAnswers)
{
    struct Fault {
        std::string name;
        std::function<void()> make;
        std::function<void()> mend;
    };
    // Freezing leaves the connections open without an answer, while stopping the server ends them,
    // so a commit meets both silence and a break.
    const std::vector<Fault> faults = {
        {"frozen", [&] { m_server->freeze(); }, [&] { m_server->thaw(); }},
        {"stopped", [&] { m_server->controlServer("stop"); }, [&] { m_server->controlServer("restart"); }},
    };
    m_server->awaitAStandbyThatNeverAnswers();
    int id = 1;
    for (const auto& [fault, make, mend] : faults) {
        SCOPED_TRACE(fault);
        auto commit = commitElsewhere(++id);
        awaitAWaitingCommit();
        // Only now is the commit sure to be stored; a fault made earlier could keep the row out of
        // the table.
        make();
        const Outcome outcome = commit.get();
        EXPECT_EQ(outcome.failure, SAException::kUnknownOutcome);
        EXPECT_LT(outcome.took, kDeadline + kSlack);
        EXPECT_FALSE(m_pool->settleUnknownOutcomes());

        mend();
        // For this long after a failure the pool leaves the server alone, so an earlier try might
        // not reach it.
        std::this_thread::sleep_for(NerbDBConnPool::kRespite);
        EXPECT_TRUE(m_pool->settleUnknownOutcomes());
        EXPECT_EQ(ids().back(), id) << "the server stored the commit before it waited";
    }
    // A running total: outcomes that were settled since stay in it.
    EXPECT_EQ(m_pool->unknownOutcomes(), faults.size());
}

// A commit's process may have gone, and its id come to another process, by the time that its outcome is asked for.
TEST_F(FrozenServer, SettlingACommitEndsNoProcessThatRunsAnotherTransaction)
{
    std::string transaction;
    {
        const NerbAutoTransaction db(m_pool.get());
        Transaction open(*db);
        db->execute("insert into t values (2)");
        transaction = db->value<std::string>("select pg_current_xact_id()::text").value();
        open.commit();
    }
    // A process that is not running the transaction asked about, as if the id of the commit's
    // process had passed on to it.
    const int other = backend();

    const auto asking = openDriver(m_address);
    EXPECT_EQ(asking->settle({other, transaction}, std::chrono::steady_clock::now() + kDeadline), true);
    EXPECT_EQ(backend(), other) << "the process that has the commit's id was ended";
}

TEST_F(FrozenServer, AStatementFailsAtItsDeadlineAndTheServiceGoesOnOnceTheServerAnswers)
{
    {
        const NerbAutoTransaction db(m_pool.get());
        Transaction open(*db);
        db->execute("insert into t values (2)");
        m_server->freeze();

        const Outcome inTransaction = outcomeOf([&] { db->execute("insert into t values (3)"); });
        EXPECT_EQ(inTransaction.failure, SAException::kNoAnswer);
        EXPECT_GE(inTransaction.took, kDeadline);
        EXPECT_LT(inTransaction.took, kDeadline + kSlack);
        // The connection is already given up, so the commit fails at once instead of waiting
        // through a second deadline.
        const Outcome commit = outcomeOf([&] { open.commit(); });
        EXPECT_NE(commit.failure, std::nullopt);
        EXPECT_LT(commit.took, kSlack);
    }
    // Right after, nobody waits for the server again: the service's locks could queue them behind each other.
    const auto elsewhere = [&] { return outcomeOf([&] { std::async(std::launch::async, [&] { ids(); }).get(); }); };
    const Outcome atOnce = elsewhere();
    EXPECT_EQ(atOnce.failure, SAException::kNoAnswer);
    EXPECT_LT(atOnce.took, NerbDBConnPool::kRespite);

    std::this_thread::sleep_for(NerbDBConnPool::kRespite);
    // Once the respite is over, an attempt goes to the server again and waits the full deadline,
    // since it is still frozen.
    const Outcome connect = outcomeOf([&] { NerbAutoTransaction(m_pool.get())->execute("insert into t values (4)"); });
    EXPECT_EQ(connect.failure, SAException::kNoAnswer);
    EXPECT_GE(connect.took, kDeadline);
    EXPECT_LT(connect.took, kDeadline + kSlack);

    m_server->thaw();
    std::this_thread::sleep_for(NerbDBConnPool::kRespite);
    // Row 2 was not committed and rows 3 and 4 failed, so none of them may turn up after the thaw.
    EXPECT_EQ(ids(), Ids{1});
}

// The frozen server keeps the last statement of a write in its socket. When it thaws it must not store what the caller
// has been told failed: neither a commit nor a statement that commits by itself.
TEST_F(FrozenServer, AWriteThatMeetsItsDeadlineIsNotCarriedOutWhenTheServerThaws)
{
    const std::vector<std::function<void(SAPooledConnection&)>> writes = {
        [&](SAPooledConnection& db) {
            Transaction open(db);
            db.execute("insert into t values (2)");
            m_server->freeze();
            open.commit();
        },
        [&](SAPooledConnection& db) {
            const auto insert = [&](int id) { db.execute("insert into t values (:1) on conflict do nothing", id); };
            insert(1); // prepares the statement, for which the frozen server would not answer
            m_server->freeze();
            insert(3);
        },
    };
    for (std::size_t write = 0; write < writes.size(); ++write) {
        SCOPED_TRACE(write);
        // Taken on this thread before the freeze, so it names the process whose connection the
        // write below uses.
        const int writer = backend();
        const Outcome outcome = outcomeOf([&] { writes[write](*NerbAutoTransaction(m_pool.get())); });
        EXPECT_EQ(outcome.failure, SAException::kNoAnswer);
        EXPECT_LT(outcome.took, kDeadline + kSlack);
        m_server->thaw();
        std::this_thread::sleep_for(NerbDBConnPool::kRespite);
        // Until that process has ended it could still carry out what waits in its socket, and the
        // final look at the table would come too early.
        awaitEnd(writer);
    }

    EXPECT_EQ(ids(), Ids{1});
}

} // namespace
