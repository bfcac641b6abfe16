/*
 * Checks that the sub-resource holdings SubResMgr keeps in memory agree with the table through
 * allocation, copying, failed reads and rollback. The fixture stores holdings for groups 3 and 4
 * through one long-lived manager, and the tests compare its answers with those of a new one or
 * with the rows themselves.
 */
#include "db/core/SMDBTransactionManager.h"
#include "support/DatabaseTest.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int32_t kBoard = 1;
constexpr std::int32_t kPort = 2;

class SubResCache : public DatabaseTest {
protected:
    SubResCache()
    {
        rights.allocateGroupSubRes(3, "NE=1", {{kBoard, {"b1", "b2"}}, {kPort, {"p1"}}}, {});
        rights.allocateGroupSubRes(4, "NE=1", {{kBoard, {"b2"}}}, {});
    }

    std::set<std::string> heldBy(std::int32_t group) { return rights.queryGroupSubRes(group, "NE=1", 0); }
    // A new manager has nothing in memory yet, so its answer comes from the table.
    static std::set<std::string> storedFor(std::int32_t group)
    {
        return SubResMgr().queryGroupSubRes(group, "NE=1", 0);
    }

    SubResMgr rights;
};

TEST_F(SubResCache, AllocationAddsWhatIsMissingAndThenRemoves)
{
    expectAllOrNothing([&] {
        EXPECT_THAT(heldBy(3), ElementsAre("b1", "b2", "p1"));
        // b1 is held already, b3 and b4 are added, then b2 and b4 are removed. b4 stands in both
        // lists and ends up removed because removals come second.
        return rights.allocateGroupSubRes(3, "NE=1", {{kBoard, {"b1", "b3", "b4"}}}, {{kBoard, {"b2", "b4"}}}) == 0;
    });

    EXPECT_THAT(heldBy(3), ElementsAre("b1", "b3", "p1"));
    EXPECT_THAT(select("select SubResOID from tbl_SubSORight where GroupID = 3"), ElementsAre("b1", "b3", "p1"));
    EXPECT_TRUE(rights.checkGroupSubResAcc(3, "NE=1", "p1", kPort));
    EXPECT_FALSE(rights.checkGroupSubResAcc(3, "NE=1", "p1", kBoard));
    EXPECT_FALSE(rights.checkGroupSubResAcc(3, "NE=2", "p1", kPort));
}

TEST_F(SubResCache, RemovedCopyDoesNotReturn)
{
    ASSERT_EQ(rights.copyGroupSubRes({{5, "NE=1", "p1", 77, kPort}}), STATUS_OK);
    ASSERT_THAT(heldBy(5), ElementsAre("p1"));

    // p1 was copied as a port but is removed here as a board: the removal goes by its name and not
    // its type.
    ASSERT_EQ(rights.allocateGroupSubRes(5, "NE=1", {}, {{kBoard, {"p1"}}}), STATUS_OK);

    EXPECT_THAT(heldBy(5), IsEmpty());
    EXPECT_THAT(storedFor(5), IsEmpty());
}

TEST_F(SubResCache, GroupIsReadUntilThatSucceedsOnce)
{
    SubResMgr fresh;
    {
        // The failed read answers false but must not be remembered as "holds nothing".
        const SqlFault fault(pool(), SqlFault::nth(1));
        EXPECT_FALSE(fresh.checkGroupSubResAcc(4, "NE=1", "b2", kBoard));
    }
    EXPECT_TRUE(fresh.checkGroupSubResAcc(4, "NE=1", "b2", kBoard));
    // Group 9 has no rows; this successful empty read is remembered.
    EXPECT_FALSE(fresh.checkGroupSubResAcc(9, "NE=1", "b2", kBoard));

    // Serves as a detector: the first statement would set it off, so its silence proves that no
    // query ran.
    const SqlFault watch(pool(), SqlFault::nth(1));
    fresh.checkGroupSubResAcc(9, "NE=1", "b2", kBoard);
    EXPECT_FALSE(watch.fired());
}

TEST_F(SubResCache, ChangesInMemoryReachOnlyTheHoldersAndAreUndoneByARollback)
{
    {
        const auto_transaction abandoned;
        // Group 4 does not hold b1 and therefore does not receive p9.
        rights.updateSubRes("NE=1", {"b1", kBoard}, {"p9", kPort});
        // Types pair with names by position: p1 is a port and goes, b2 is a board and stays, and
        // p9 has no type beside it and stays.
        rights.deleteSubResWithType("NE=1", {"p1", "b2", "p9"}, {kPort, kPort});
        EXPECT_THAT(heldBy(3), ElementsAre("b2", "p9"));
        EXPECT_THAT(heldBy(4), ElementsAre("b2"));

        rights.deleteSubResByGroupAndSoOIDInCache(4, "NE=1");
        EXPECT_THAT(heldBy(4), IsEmpty());
        rights.deleteSubResBySoOIDInCache("NE=1");
        EXPECT_THAT(heldBy(3), IsEmpty());
    }
    // The transaction ended without a commit, so memory must match the untouched table again.
    EXPECT_EQ(heldBy(3), storedFor(3));
    EXPECT_EQ(heldBy(4), storedFor(4));
}

} // namespace
} // namespace Nerbsm::Testing
