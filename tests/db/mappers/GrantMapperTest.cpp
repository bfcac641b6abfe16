/*
 * Puts grants through SMDBAccessManager and TemporaryTableMgr and compares what the calls leave
 * behind. One helper builds the grants; they go in through the mapper or the staging table and are
 * read back with the mapper's readers or plain SQL. The mapper gets kNoTransaction except in the
 * deadlock test, which commits its own transaction before it looks.
 */
#include <limits>

#include "db/core/TemporaryTableMgr.h"
#include "db/mappers/SMDBAccessManager.h"
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

using Grants = std::vector<DBContentOfAccess>;

constexpr std::int32_t kTopBit = std::numeric_limits<std::int32_t>::min();

class GrantMapper : public EngineTest {
protected:
    // ACC is keyed by segment number; the grant gets one segment with the words {word, 0, 0,
    // kTopBit}, the last with just its sign bit set.
    static DBContentOfAccess row(const std::string& oid, ID group, std::int32_t segment = 0, std::int32_t word = 1)
    {
        return {7, oid, group, {{segment, {word, 0, 0, kTopBit}}}};
    }

    void insert(const Grants& grants) { ASSERT_TRUE(mapper.insertGroupAccess(kNoTransaction, grants).succeeded()); }
    static Lines keys() { return select("select SOID, GroupID, SegmentNo, ACC1 from tbl_AccessRec"); }

    SMDBAccessManager mapper{"SOManager", *SMDBTransactionManagerSingleton::instance()};
};

TEST_F(GrantMapper, ReadersGiveOneRecordForEachSegmentInOrder)
{
    DBContentOfAccess twoSegments = row(kAwkwardOID, 5);
    twoSegments.ACC[2] = {2, 0, 0, kTopBit};
    insert({row("a", 3), twoSegments, row(kAwkwardOID, 3)});
    // Group 5 holds segments 0 and 2 in one record, yet comes back as two, sorted by group and
    // then segment.
    const Grants ofObject{row(kAwkwardOID, 3), row(kAwkwardOID, 5), row(kAwkwardOID, 5, 2, 2)};

    Grants read;
    mapper.readAccessBySO(kAwkwardOID, read, kNoTransaction);
    EXPECT_EQ(read, ofObject);

    read.clear();
    mapper.readAccessByGroup(manyIDs(-kMany + 4), read, kNoTransaction);
    EXPECT_EQ(read, (Grants{row(kAwkwardOID, 3), row("a", 3)}));

    std::map<std::string, std::map<ID, AccessBitStruct>> all;
    mapper.readAllAccess(all, kNoTransaction);
    EXPECT_EQ(all[kAwkwardOID][5], (AccessBitStruct{twoSegments.ACC, 7}));

    // The reader merges into the caller's list: 9 has no grant here and stays, 5 appears once, 3
    // is added, and the result is ascending.
    IDs groups{9, 5};
    mapper.readUserGroupIDsBySOOID(kAwkwardOID, groups, kNoTransaction);
    EXPECT_EQ(groups, (IDs{3, 5, 9}));
}

TEST_F(GrantMapper, AnUpdateTouchesOnlyTheRowsItNames)
{
    insert({row("a", 1), row("a", 1, 1), row("a", 2), row("b", 1)});

    expectAllOrNothing([&] {
        // Object c has no row; the update neither adds one nor fails. Segment 0 of a/1 keeps its 1
        // because only segment 1 is named.
        return mapper.updateGroupAccess(kNoTransaction, {row("a", 1, 1, 9), row("c", 1, 0, 9)}).succeeded();
    });

    EXPECT_EQ(keys(), (Lines{"a|1|0|1", "a|1|1|9", "a|2|0|1", "b|1|0|1"}));
}

TEST_F(GrantMapper, ADeadlockedUpdateOrDeleteCanBeTriedAgainInTheSameTransaction)
{
    using Write = SMDBResult (SMDBAccessManager::*)(short, const std::vector<DBContentOfAccess>&);
    const struct {
        const char* statement;
        Write write;
        Lines stored;
    } writes[] = {
        {"update tbl_AccessRec set", &SMDBAccessManager::updateGroupAccess, Lines{"a|1|0|9"}},
        {"delete from tbl_AccessRec where", &SMDBAccessManager::deleteGroupAccess, Lines{}},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.statement);
        db()->execute("delete from tbl_AccessRec");
        auto_transaction transaction;
        insert({row("a", 1)});
        // The fault strikes once, so the same call made again goes through. The 9 passed below
        // also differs from the stored 1, which shows that the delete ignores the words.
        const SqlFault fault(pool(), SqlFault::containing(write.statement), SAException::kDeadlock);

        EXPECT_THROW((mapper.*write.write)(kTransaction, {row("a", 1, 0, 9)}), SAException);
        EXPECT_TRUE((mapper.*write.write)(kTransaction, {row("a", 1, 0, 9)}).succeeded());

        ASSERT_TRUE(transaction.commit().succeeded());
        EXPECT_EQ(keys(), write.stored);
    }
}

TEST_F(GrantMapper, DeletingASegmentTakesTheSubResourceRightsOfThatGroupAndObject)
{
    insert({row("a", 1), row("a", 1, 1), row("a", 2)});
    db()->execute(
        "insert into tbl_SubSORight (GroupID, SOOID, SubResOID, SubResType, AccessID) "
        "values (1, 'a', 'port', 1, 0), (2, 'a', 'port', 1, 0), (1, 'b', 'port', 1, 0)");

    // Segment 1 of a/1 survives, but the sub-resource right of group 1 on a goes all the same.
    // Group and object must both match, so 2/a and 1/b stay.
    expectAllOrNothing([&] { return mapper.deleteGroupAccess(kNoTransaction, {row("a", 1)}).succeeded(); });

    EXPECT_EQ(keys(), (Lines{"a|1|1|1", "a|2|0|1"}));
    EXPECT_EQ(select("select GroupID, SOOID from tbl_SubSORight"), (Lines{"1|b", "2|a"}));
}

TEST_F(GrantMapper, StagingReplacesWhatWasStagedBefore)
{
    const TemporaryTableMgr staging(pool());
    ASSERT_EQ(staging.addAccess({row("old", 1)}), 0);
    // An empty list also clears the stage, or the old row would be copied next.
    ASSERT_EQ(staging.addAccess({}), 0);
    mapper.addAccFromTmpTable(kNoTransaction);
    EXPECT_EQ(keys(), Lines{});

    ASSERT_EQ(staging.addAccess(toVector(manyOIDs(), [](const auto& oid) { return row(oid, 1); })), 0);
    mapper.addAccFromTmpTable(kNoTransaction);
    EXPECT_THAT(keys(), SizeIs(kMany));

    mapper.deleteAccessRecBySOID(manyOIDs(), kNoTransaction);
    EXPECT_EQ(keys(), Lines{});
}

TEST_F(GrantMapper, DeletesByGroupObjectAndClass)
{
    // Each delete reaches one row: group 1 is a, object b is b, class 8 is c. Row d shares class 7
    // with a and b.
    mapper.insertAccessRecBulk({{7, "a", 1, 1}, {7, "b", 2, 1}, {8, "c", 3, 1}, {7, "d", 4, 1}}, kNoTransaction);

    mapper.deleteAccessByGrp(1, kNoTransaction);
    mapper.deleteAccessBySO("b", kNoTransaction);
    mapper.deleteAccessBySOType(8, kNoTransaction);

    EXPECT_EQ(keys(), Lines{"d|4|0|1"});
}

TEST_F(GrantMapper, AReadThatBreaksOffIsAFailure)
{
    // bad_alloc is no database error, yet the reader must report DBERROR and not let it escape.
    pool()->setStatementHook([](std::string_view) { throw std::bad_alloc(); });
    Grants read;

    EXPECT_EQ(mapper.readAccessByGroup({1}, read, kNoTransaction).getResult(), SMGlobalInfo::DBERROR);
}

TEST_F(GrantMapper, KeepsTheModuleMapAndThePolicyItems)
{
    mapper.insertAccessModuleMap({{"a", 1}, {"b", 2}, {"c", 3}}, kNoTransaction);
    // One field of the pair counts: ByAccessID reads {b, 1} as id 1 and removes a, so b survives.
    mapper.deleteAccessModuleMap({{"b", 1}}, DELETE_CRITERIA::ByAccessID, kNoTransaction);
    mapper.deleteAccessModuleMap({{"c", 2}}, DELETE_CRITERIA::ByModuleName, kNoTransaction);
    EXPECT_EQ(select("select ModuleName from tbl_AccessModuleMap"), Lines{"b"});

    mapper.insertAccessPolicyItemBulk({{1, 10, 1}, {2, 20, 3}}, kNoTransaction);
    // The second field decides: 10 removes the first item, while 2 leaves the item whose first
    // field is 2.
    mapper.deleteAccessPolicyItem({10, 2}, kNoTransaction);
    std::vector<S_SMAccessPolicyItem> items;
    mapper.readAccessPolicyItemAll(items, kNoTransaction);
    EXPECT_THAT(items, ElementsAre(testing::FieldsAre(2, 20, 3)));

    mapper.insertAccessPolicyItemBulk({{3, 30, 1}}, kNoTransaction);
    EXPECT_TRUE(mapper.deleteAccessPolicyItemByID({20, 30}, kNoTransaction).succeeded());
    EXPECT_THAT(rowsOf("tbl_SMAccessPolicyItem"), testing::IsEmpty());
}

} // namespace
} // namespace Nerbsm::Testing
