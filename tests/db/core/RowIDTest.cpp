/*
 * Checks how ids for new rows are derived from those already stored and how a generator hands ids
 * out. nextRowIDs() returns an empty list when no id is left, but nullopt when a table cannot be
 * read. Unused ids can be stored in tbl_IDTable and collected again, which empties it.
 */
#include "db/core/IDGenerator.h"
#include "db/core/SMIDCollector.h"
#include "support/DatabaseTest.h"

namespace Nerbsm::Testing {
namespace {

using IDs = std::vector<std::int32_t>;

class RowIDs : public DatabaseTest {
protected:
    static void storeObject(std::int32_t id)
    {
        db()->execute("insert into tbl_SecurityObjectTable values (1, :1, '', 0, :2)", std::to_string(id), id);
    }
};

TEST_F(RowIDs, GoOnAboveTheLargestStored)
{
    // Smaller ids do not count: 7 still gives the floor of 100000000.
    storeObject(7);
    EXPECT_EQ(SMIDCollector::nextRowIDs(pool()), IDs{100000000});

    storeObject(100000041);
    EXPECT_EQ(SMIDCollector::nextRowIDs(pool()), IDs{100000042});

    // The largest 32-bit id has no successor.
    storeObject(2147483647);
    EXPECT_EQ(SMIDCollector::nextRowIDs(pool()), IDs{});
}

TEST_F(RowIDs, AreNotGuessedWhenATableCannotBeRead)
{
    const SqlFault fault(pool(), SqlFault::containing("tbl_SMUser"));

    EXPECT_EQ(SMIDCollector::nextRowIDs(pool()), std::nullopt);
}

TEST_F(RowIDs, CanBeParkedInTheIdTable)
{
    IDs ids;
    const SMIDCollector collector(pool(), {}, "tbl_IDTable", 10, ids);
    SMIDCollector::putID(pool(), "tbl_IDTable", {5, 6});

    collector.getID(ids);

    EXPECT_THAT(ids, testing::UnorderedElementsAre(1, 5, 6));
    EXPECT_EQ(rowsOf("tbl_IDTable"), Lines{});
}

TEST(IDGenerator, NeverHandsOutAnIdTwice)
{
    IDGenerator generator({10});
    IDs pending{12, 3};
    generator.returnID(pending);
    EXPECT_EQ(pending, (IDs{3, 10, 12}));

    // An id given back is not handed out again, and setID() with the lower 5 does not turn back
    // either: 12 follows 11.
    generator.give(generator.get());
    EXPECT_EQ(generator.get(), 11);

    generator.setID({5});
    EXPECT_EQ(generator.get(), 12);

    generator.setID({20});
    // The maximum is exclusive: 20 is the last id, then get() throws once and returns 0.
    generator.setmax(21);
    EXPECT_EQ(generator.get(), 20);
    EXPECT_THROW(generator.get(), std::overflow_error);
    EXPECT_EQ(generator.get(), 0);
}

} // namespace
} // namespace Nerbsm::Testing
