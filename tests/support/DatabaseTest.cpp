#include "support/DatabaseTest.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "db/core/DBConnMgr.h"
#include "db/core/IDGenerator.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/core/SMIDCollector.h"
#include "db/engine/SMDBEngine.h"

namespace Nerbsm::Testing {
namespace {

constexpr unsigned kMaxConnections = 10;

std::string schema()
{
    std::ostringstream text;
    text << std::ifstream(NERB_SCHEMA_FILE).rdbuf();
    return text.str();
}

} // namespace

DatabaseTest::DatabaseTest()
{
    const Nerb::Sql::Address& address = m_database.address();
    Nerb::Sql::createDatabase(address);
    SMDBEngine::Instance();
    DBConnMgrSingleton::create().initDBConnPool(address.name, address.server, address.user, address.password,
                                                address.type, kMaxConnections, 0);
    db()->runScript(schema());
    SMDBTransactionManagerSingleton::create().init(pool());
    IDGeneratorSingleton::create(std::vector{SMIDCollector::kFirstRowID}).setmax(SMGlobalInfo::getMaxIDLimit());
}

DatabaseTest::~DatabaseTest()
{
    IDGeneratorSingleton::destroy();
    SMDBTransactionManagerSingleton::destroy();
    SMDBEngine::destory();
    DBConnMgrSingleton::destroy();
}

NerbDBConnPool* DatabaseTest::pool()
{
    return SMDBEngine::GetDBSource();
}

DatabaseTest::Lines DatabaseTest::select(std::string_view sql)
{
    Lines lines;
    const Nerb::Sql::Rows rows = db()->query(sql);
    for (const auto row : rows) {
        std::string& line = lines.emplace_back(row.string(0));
        for (std::size_t column = 1; column < rows.columnCount(); ++column) {
            line += "|" + row.string(column);
        }
    }
    std::ranges::sort(lines);
    return lines;
}

std::vector<std::string> DatabaseTest::lastingTables()
{
    constexpr std::string_view kStart = "create table ";
    std::vector<std::string> tables;
    std::istringstream lines(schema());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kStart)) {
            tables.push_back(line.substr(kStart.size(), line.find(" (") - kStart.size()));
        }
    }
    // The note of the claim on the database, which each start changes, holds no data of the service.
    std::erase_if(tables, [](const std::string& table) {
        return table.ends_with("Tmp") || table.ends_with("TMP") || table.ends_with("tmp") ||
               table == "tbl_ServiceClaim";
    });
    return tables;
}

DatabaseTest::Contents DatabaseTest::contents()
{
    Contents all;
    for (const std::string& table : lastingTables()) {
        if (Lines rows = rowsOf(table); !rows.empty()) {
            all[table] = std::move(rows);
        }
    }
    return all;
}

void DatabaseTest::expectAllOrNothing(const std::function<bool()>& change)
{
    const Contents before = contents();
    for (int statement = 1;; ++statement) {
        // What a change reads after its commit is no part of it.
        std::atomic<bool> committed = false;
        const SqlFault fault(pool(), [&, isDue = SqlFault::nth(statement)](std::string_view sql) {
            const bool fails = !committed && isDue(sql);
            committed = committed || sql == "commit";
            return fails;
        });
        const bool succeeded = change();
        if (!fault.fired()) {
            EXPECT_TRUE(succeeded);
            EXPECT_GT(statement, 1) << "the change ran no statement";
            return;
        }
        ASSERT_FALSE(succeeded) << "although statement " << statement << " failed";
        ASSERT_EQ(contents(), before) << "after statement " << statement << " failed";
    }
}

} // namespace Nerbsm::Testing
