#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/NerbAutoTransaction.h"
#include "support/SqlFault.h"
#include "support/TempRoot.h"
#include "support/TestDatabase.h"

namespace Nerbsm::Testing {

/// For tests below the service: a fresh database with the schema and no rows, and the process-wide pool, engine,
/// transaction manager and id generator on it.
class DatabaseTest : public ::testing::Test {
public:
    /// Each row as its columns joined by "|".
    using Lines = std::vector<std::string>;
    using Contents = std::map<std::string, Lines>;

    // These work on the process-wide pool, and so also on that of a running service.

    /// The rows of a query, sorted.
    static Lines select(std::string_view sql);
    static Lines rowsOf(const std::string& table) { return select("select * from " + table); }
    /// All but the staging tables and the note of the claim on the database.
    static std::vector<std::string> lastingTables();
    /// The rows of each of those that has any.
    static Contents contents();

    /// Fails each statement of `change` in turn, the commit too, and expects it to answer false and to leave the
    /// database as it was. The last run, whose commit goes through, is expected to answer true.
    static void expectAllOrNothing(const std::function<bool()>& change);

protected:
    DatabaseTest();
    ~DatabaseTest() override;

    static NerbDBConnPool* pool();
    /// A connection for one expression: `db()->execute(...)`.
    static NerbAutoTransaction db() { return NerbAutoTransaction(pool()); }

    TempRoot m_root;
    TestDatabase m_database{m_root.path()};
};

} // namespace Nerbsm::Testing
