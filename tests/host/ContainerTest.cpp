#include "framework/relations/SMRelCacheMgr.h"
#include "host/Container.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using Nerb::Container;

std::ptrdiff_t threads()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

/// A joined thread can linger in /proc for a moment.
bool threadsReturnTo(std::ptrdiff_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (threads() > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return threads() <= count;
}

TEST_F(Service, AFreshInstallationLoadsWholeAndAdmitsTheAdministrator)
{
    EXPECT_EQ(SMRelCacheMgr::instance()->getSMStatus(), SMStatus::Loaded);
    EXPECT_TRUE(isLive(admin()));
    EXPECT_THROW(login(kAdmin, "Wr0ng-Secret"), SM_LOGIN_FAILURE);
}

TEST_F(Service, StoppingLeavesNoThreadAndTheServiceStartsAgain)
{
    // The scheduler, the session manager's own thread, the worker and the event delivery.
    const auto withoutService = threads() - 4;
    admin();
    stop();
    EXPECT_TRUE(threadsReturnTo(withoutService));

    const Container container(root.path());
    EXPECT_EQ(container.version(), "Nerb-C SecurityService  Nov  1 2013 09:45:01");
    EXPECT_TRUE(isLive(login(kAdmin, kAdminPassword)));
}

TEST_F(Service, AnInstallationIsServedOnlyOnce)
{
    EXPECT_THAT(thrownBy<std::runtime_error>([&] { Container second(root.path()); }).what(),
                testing::HasSubstr("already serves"));
}

TEST_F(Service, AStoppedServiceLeavesTheDatabaseToTheNextAtOnce)
{
    if (!database.isPostgres()) {
        GTEST_SKIP() << "a SQLite database is claimed with its installation";
    }
    stop();
    NerbDBConnPool other(database.address(), 1, 1);
    const auto claims = [&] {
        return NerbAutoTransaction(&other, "claims")
            ->value<int>(
                "select count(*) from pg_locks where locktype = 'advisory' and granted and database = "
                "(select oid from pg_database where datname = current_database())");
    };
    for (int round = 0; round < 50; ++round) {
        {
            const Nerb::DatabaseClaim claim(database.address());
        }
        ASSERT_EQ(claims(), 0) << "round " << round;
    }
}

TEST_F(Service, AMissingStartParameterFailsCleanly)
{
    stop();
    const auto before = threads();
    for (const auto& [missing, reason] : {std::pair{"dbtag", "database tag"}, {"moduleid", "module id is empty"}}) {
        auto parameters = Container::defaultParameters();
        parameters.erase(missing);
        const auto error = thrownBy<Nerb::StartError>([&] { Container container(root.path(), parameters); });
        EXPECT_EQ(error.code, 30005);
        EXPECT_THAT(error.what(), testing::HasSubstr(reason));
        EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("the database said")));
        EXPECT_TRUE(threadsReturnTo(before));
    }
    start();
}

TEST_F(Service, AnUnreadableTableFailsTheStartCleanly)
{
    stop();
    const auto before = threads();
    NerbDBConnPool connections(database.address(), 1, 1);
    for (const std::string table : {"tbl_StaticTypeViewTable", "tbl_SMUser", "tbl_SMACL", "tbl_GroupOprDevMap",
                                    "tbl_SMGroupUserMap", "tbl_SessionTable"}) {
        SCOPED_TRACE(table);
        NerbAutoTransaction(&connections)->execute("alter table " + table + " rename to hidden");
        // PostgreSQL folds the names of tables to lower case.
        const auto lower = [](std::string text) {
            std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        const std::string reason = thrownBy<Nerb::StartError>([&] { Container container(root.path()); }).what();
        EXPECT_THAT(lower(reason), testing::ContainsRegex("the database said: .*" + lower(table)));
        EXPECT_TRUE(threadsReturnTo(before));
        NerbAutoTransaction(&connections)->execute("alter table hidden rename to " + table);
    }
    start();
}

} // namespace
} // namespace Nerbsm::Testing
