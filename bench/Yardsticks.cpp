/*
 * Answers the same calls in two ways from the data of a World: Floor from hash maps in memory,
 * SqlJoin from a SQLite file through one prepared statement. Both constructors copy what they
 * need, so a decision no longer reads the world. Each `decide` hands a test for one request to
 * `answerEach`, which fills the answers in the order of the requests. An access is allowed when a
 * group of the user holds a grant that pairs a device set of the object with an operation set
 * containing the access.
 */
#include "Yardsticks.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include "Report.h"
#include "platform/os/Utf8.h"

namespace Bench {
namespace {

// The tables must exist before this script runs. Values go between the quotes unescaped, which
// suffices for names built from a fixed word and a number, such as user7 or NE=42.
std::string rowsOf(const World& world)
{
    std::string script;
    for (int user = 0; user < world.shape.users; ++user) {
        for (const int group : world.groupsOfUser[user]) {
            script += fmt::format("insert into members values ('{}', {});", World::userName(user), group);
        }
    }
    for (int object = 0; object < world.shape.objects; ++object) {
        script += fmt::format("insert into objects values ('{}', {});", World::oid(object), world.setOfObject[object]);
    }
    // Further sets become more rows with the same oid. The primary key is the pair of oid and set,
    // so a set listed twice for one object would make the script fail.
    for (int object = 0; object < world.shape.sharedObjects; ++object) {
        for (const int set : world.moreSetsOfObject[object]) {
            script += fmt::format("insert into objects values ('{}', {});", World::oid(object), set);
        }
    }
    for (int group = 0; group < world.shape.groups; ++group) {
        for (const auto [deviceSet, operationSet] : world.pairsOfGroup[group]) {
            script += fmt::format("insert into grants values ({}, {}, {});", group, deviceSet, operationSet);
        }
    }
    for (int set = 0; set < world.shape.operationSets; ++set) {
        for (int access = 0; access < kAccesses; ++access) {
            if (world.operationSets[set][access]) {
                script += fmt::format("insert into accesses values ({}, '{}');", set,
                                      Nerb::narrow(World::accessName(access)));
            }
        }
    }
    return script;
}

void answerEach(const Call& call, std::vector<bool>& answers, const auto& allows)
{
    // Clearing keeps the capacity, so a caller that passes the same vector again saves the
    // allocation.
    answers.clear();
    for (CORBA::ULong i = 0; i < call.requests.length(); ++i) {
        answers.push_back(allows(call.requests[i]));
    }
}

} // namespace

Floor::Floor(const World& world)
{
    // The map below holds a single set for each oid, so a world with shared objects would get
    // wrong refusals.
    require(world.shape.mostSetsOfObject == 1, "the floor knows one set for each object");
    for (int user = 0; user < world.shape.users; ++user) {
        m_groupsOfUser[World::userName(user)] = world.groupsOfUser[user];
    }
    for (int object = 0; object < world.shape.objects; ++object) {
        m_setOfObject[World::oid(object)] = world.setOfObject[object];
    }
    for (int access = 0; access < kAccesses; ++access) {
        m_accessByName[World::accessName(access)] = access;
    }
    for (int group = 0; group < world.shape.groups; ++group) {
        for (const auto [deviceSet, operationSet] : world.pairsOfGroup[group]) {
            // A group may have several pairs with the same device set, so their accesses are
            // merged: {1, 2} and {2, 5} give {1, 2, 5}. The key holds the group in the upper 32
            // bits: group 2 with set 5 gives 8589934597.
            m_held[key(group, deviceSet)] |= world.operationSets[operationSet];
        }
    }
}

void Floor::decide(const Call& call, std::vector<bool>& answers) const
{
    // The user must be one of the world's, since the iterator is used directly. The span views the
    // array inside the map, which does not change after construction.
    const std::span<const int> groups = m_groupsOfUser.find(call.userName)->second;
    answerEach(call, answers, [&](const Nerbsm::AccessInfo& request) { return allows(groups, request); });
}

bool Floor::allows(std::span<const int> groups, const Nerbsm::AccessInfo& request) const
{
    const int deviceSet = m_setOfObject.find(std::string_view(request.so.oid))->second;
    const int access = m_accessByName.find(std::wstring_view(request.accessName))->second;
    // Stops at the first group that holds the access. A group without a grant on this device set
    // has no entry, which counts as a refusal.
    return std::ranges::any_of(groups, [&](int group) {
        const auto held = m_held.find(key(group, deviceSet));
        return held != m_held.end() && held->second[access];
    });
}

Sqlite::Sqlite(const std::filesystem::path& file) : m_connection(nullptr, sqlite3_close)
{
    sqlite3* connection = nullptr;
    const int status = sqlite3_open_v2(file.c_str(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand out a connection even when opening fails, so it is owned before the status
    // is checked, and closed when `require` throws.
    m_connection.reset(connection);
    require(status == SQLITE_OK, "cannot open a SQLite file");
}

void Sqlite::run(const std::string& script) const
{
    const int status = sqlite3_exec(m_connection.get(), script.c_str(), nullptr, nullptr, nullptr);
    require(status == SQLITE_OK, sqlite3_errmsg(m_connection.get()));
}

Sqlite::Statement Sqlite::prepare(const std::string& sql) const
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_connection.get(), sql.c_str(), -1, &statement, nullptr);
    // The pointer stays null on an error, and also for a text that holds no statement.
    require(statement != nullptr, sqlite3_errmsg(m_connection.get()));
    return {statement, sqlite3_finalize};
}

std::size_t Sqlite::readEverything() const
{
    std::size_t count = 0;
    const Statement tables = prepare("select name from sqlite_master where type = 'table'");
    while (sqlite3_step(tables.get()) == SQLITE_ROW) {
        // The name is copied into the new query at once, because SQLite's pointer to it lasts only
        // until the next step of `tables`.
        const Statement rows = prepare(std::string("select * from ") +
                                       reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0)));
        for (; sqlite3_step(rows.get()) == SQLITE_ROW; ++count) {
            for (int column = 0; column < sqlite3_column_count(rows.get()); ++column) {
                // The values are dropped: the calls are there to make SQLite fetch them. Text is
                // read as a blob, which needs no conversion.
                if (sqlite3_column_type(rows.get(), column) == SQLITE_INTEGER) {
                    sqlite3_column_int64(rows.get(), column);
                } else {
                    sqlite3_column_blob(rows.get(), column);
                }
            }
        }
    }
    return count;
}

SqlJoin::SqlJoin(const World& world, const std::filesystem::path& file) : m_database(file)
{
    // WAL mode must be set outside a transaction. One transaction around all inserts saves a
    // commit for each row, and the final checkpoint moves the log into the database file and
    // empties it. The negative cache size counts KiB, so it is 64 MiB.
    m_database.run(
        "pragma journal_mode = wal; pragma cache_size = -65536; begin;"
        "create table members (name text, grp int, primary key (name, grp)) without rowid;"
        "create table objects (oid text, devices int, primary key (oid, devices)) without rowid;"
        "create table grants (grp int, devices int, operations int,"
        "                     primary key (grp, devices, operations)) without rowid;"
        "create table accesses (operations int, access text, primary key (operations, access)) "
        "without rowid;" +
        rowsOf(world) + "commit; analyze; pragma wal_checkpoint(truncate)");
    // Prepared last, as the tables must exist. In SQLite `cross join` fixes the order of the
    // tables: the object's sets and the user's groups come first, and each pair of them is then
    // looked up in grants by the start of its primary key.
    m_join = m_database.prepare(
        "select 1 from objects cross join members cross join grants using (grp, devices) "
        "cross join accesses using (operations) "
        "where name = ?1 and oid = ?2 and access = ?3 limit 1");
}

void SqlJoin::decide(const Call& call, std::vector<bool>& answers) const
{
    answerEach(call, answers, [&](const Nerbsm::AccessInfo& request) { return allows(call.userName, request); });
}

bool SqlJoin::allows(std::string_view user, const Nerbsm::AccessInfo& request) const
{
    const std::string access = Nerb::narrow(request.accessName.in());
    // SQLITE_STATIC means that SQLite keeps the pointers without copying, so `access` and the
    // arguments must outlive the step. Each call binds all three anew.
    sqlite3_bind_text(m_join.get(), 1, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_join.get(), 2, request.so.oid, -1, SQLITE_STATIC);
    sqlite3_bind_text(m_join.get(), 3, access.c_str(), -1, SQLITE_STATIC);
    const bool found = sqlite3_step(m_join.get()) == SQLITE_ROW;
    // Without the reset, the next call could not bind to the statement, and its read transaction
    // would stay open.
    sqlite3_reset(m_join.get());
    return found;
}

} // namespace Bench
