/*
 * Covers device sets and operation sets: creating, renaming, filling, nesting, granting and
 * deleting them. Two fixture helpers make a set that other tables refer to from both sides, and
 * the deletion test compares whole-database snapshots around them. The remaining tests each take
 * one relation, remove a large batch together with a few chosen rows, and check what is left. In a
 * grant pair the device set comes first, and 0 stands for a side that is not given.
 */
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

class EngineSets : public EngineTest {
protected:
    // A bare ID to nest and pair with; no set is created for it here.
    static constexpr ID kOther = 5;

    /// A set that is filled, nested both ways, granted, and the object of a grant.
    static ID furnishedDevSet()
    {
        S_DeviceSet set;
        EXPECT_EQ(SMDBEngine::createDevSet(set), STATUS_OK);
        SMDBEngine::insertDevSetSORelation(set.ID, {"NE=1"});
        // Each placeholder is bound once and used twice, giving the rows (set, 5) and (5, set), so
        // the set is parent in one and child in the other.
        db()->execute("insert into tbl_SOG2SOG values (:1, :2), (:2, :1)", set.ID, kOther);
        // One grant of the device set alone and one paired with an operation set, as deletion must
        // clear both forms.
        SMDBEngine::insertGroupDevOprRelation(1, {{set.ID, 0}, {set.ID, kOther}});
        store(grant(1, set.ID));
        return set.ID;
    }

    static ID furnishedOprSet()
    {
        ID set = 0;
        EXPECT_EQ(SMDBEngine::createOprSet(set, SMGlobalInfo::MO, L"set", L"", 1), STATUS_OK);
        SMDBEngine::insertOprSetACCIDRelation(set, {7});
        // The two calls nest the set both ways, so that its ID stands once as parent and once as
        // child.
        SMDBEngine::addOPGAndOPGRels(set, {kOther});
        SMDBEngine::addOPGAndOPGRels(kOther, {set});
        SMDBEngine::insertGroupDevOprRelation(1, {{0, set}, {kOther, set}});
        store(grant(1, set));
        return set;
    }
};

TEST_F(EngineSets, DeviceSetsRoundTripAndSubnetsComeApart)
{
    // Both sets have the same type and OID. Apart from ID and name they differ in the last field,
    // where this one has 1 and the ordinary one 2.
    const S_DeviceSet subnet{1, L"subnet", L"", DeviceSetType::kMirror, kAwkwardOID, 1};
    S_DeviceSet element{2, L"element", L"", DeviceSetType::kMirror, kAwkwardOID, 2};
    ASSERT_TRUE(SMDBEngine::BulkCreateDevSet({subnet}));
    expectAllOrNothing([&] { return SMDBEngine::SSACreateDevSet({grant(9, 2)}, element) == STATUS_OK; });
    element.Name = kAwkward;
    element.Desc = L"described";
    ASSERT_EQ(SMDBEngine::modifyDevSetName(2, element.Name), STATUS_OK);
    ASSERT_EQ(SMDBEngine::modifyDevSetDsc(2, element.Desc), STATUS_OK);

    std::map<ID, S_DeviceSet> ordinary;
    std::map<ID, S_DeviceSet> subnets;
    ASSERT_TRUE(SMDBEngine::getDevSets(ordinary, subnets));
    EXPECT_THAT(ordinary, ElementsAre(::testing::Pair(2, element)));
    EXPECT_THAT(subnets, ElementsAre(::testing::Pair(1, subnet)));
    EXPECT_THAT(rowsOf("tbl_AccessRec"), SizeIs(1));

    ID found = 0;
    EXPECT_EQ(SMDBEngine::getDevSetIDByOriginalID(kAwkwardOID, found), STATUS_OK);
    // An unknown OID is no error and leaves found as it was, so the 2 checked next still comes
    // from the call before. That call had to choose the ordinary set over the subnet with the same
    // OID.
    EXPECT_EQ(SMDBEngine::getDevSetIDByOriginalID("unknown", found), STATUS_OK);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(SMDBEngine::modifyDevSetName(3, L"x"), STATUS_UNKNOWN_DEVICE_SET);
    EXPECT_EQ(SMDBEngine::modifyDevSetDsc(3, L"x"), STATUS_UNKNOWN_DEVICE_SET);
}

TEST_F(EngineSets, OperationSetsRoundTrip)
{
    ID set = 0;
    ASSERT_EQ(SMDBEngine::createOprSet(set, SMGlobalInfo::APP, L"old", L"", 7), STATUS_OK);
    ASSERT_EQ(SMDBEngine::modifyOprSetName(set, kAwkward), STATUS_OK);
    ASSERT_EQ(SMDBEngine::modifyOprSetDsc(set, L"described"), STATUS_OK);

    // The three blank entries must be gone afterwards, so the reader replaces the vector and does
    // not append.
    std::vector<SMOperationSetBasicInfo> sets(3);
    ASSERT_EQ(SMDBEngine::getOprSets(sets), STATUS_OK);
    EXPECT_THAT(sets, ElementsAre(SMOperationSetBasicInfo{set, OperationSetType::kAPP, kAwkward, L"described", 7}));
    ID found = 0;
    // This lookup takes a narrow string, unlike the renaming calls, hence the conversion.
    EXPECT_EQ(SMDBEngine::GetOprSetIDByName(Nerb::Sql::toText(kAwkward), found), STATUS_OK);
    EXPECT_EQ(found, set);
    EXPECT_EQ(SMDBEngine::modifyOprSetName(3, L"x"), STATUS_UNKNOWN_OPERATION_SET);
    EXPECT_EQ(SMDBEngine::modifyOprSetDsc(3, L"x"), STATUS_UNKNOWN_OPERATION_SET);
}

TEST_F(EngineSets, DeletionClearsEveryRowOfTheSetsAndNoOther)
{
    // One set of each kind stays throughout, so the snapshot also catches a deletion that takes
    // too much.
    furnishedDevSet();
    furnishedOprSet();
    const Contents before = contents();
    const ID devSet = furnishedDevSet();
    const ID oprSet = furnishedOprSet();
    IDs devSets = manyIDs(1000);
    IDs oprSets = devSets;
    // The real set stands last, behind kMany other IDs, so it goes only if the whole list is
    // worked through.
    devSets.push_back(furnishedDevSet());
    oprSets.push_back(furnishedOprSet());

    expectAllOrNothing([&] { return SMDBEngine::deleteDevSet(devSet) == STATUS_OK; });
    expectAllOrNothing([&] { return SMDBEngine::deleteOprSet(oprSet) == STATUS_OK; });
    EXPECT_EQ(SMDBEngine::deleteDevSetBulk(devSets), STATUS_OK);
    EXPECT_EQ(SMDBEngine::deleteOprSetBulk(oprSets), STATUS_OK);

    EXPECT_EQ(contents(), before);
}

TEST_F(EngineSets, MembersLeaveOneSetOrEverySet)
{
    const std::vector<std::string> oids = manyOIDs();
    // Set 1 gets the batch plus "kept" and "gone"; set 2 shares one batch member and "gone".
    // Removing the batch from set 1 must spare that shared member in set 2, while kEverySet takes
    // "gone" from both.
    ASSERT_EQ(SMDBEngine::insertDevSetSORelation(1, oids), STATUS_OK);
    SMDBEngine::insertDevSetSORelation(1, {"kept", "gone"});
    SMDBEngine::insertDevSetSORelation(2, {oids[0], "gone"});

    ASSERT_EQ(SMDBEngine::deleteDevSetSORelation(1, oids), STATUS_OK);
    ASSERT_EQ(SMDBEngine::deleteDevSetSORelation(SMDBEngine::kEverySet, {"gone"}), STATUS_OK);

    std::map<ID, std::set<std::string>> members;
    ASSERT_EQ(SMDBEngine::getAllDevSetSORelations(members), STATUS_OK);
    EXPECT_EQ(members, (decltype(members){{1, {"kept"}}, {2, {oids[0]}}}));
}

TEST_F(EngineSets, AccessesLeaveOneSetOrEverySet)
{
    const IDs accesses = manyIDs(100);
    ASSERT_EQ(SMDBEngine::insertOprSetACCIDRelation(1, accesses), STATUS_OK);
    // 7 and 8 lie below the batch, which starts at 100, and 100 is also in set 2. Clearing the
    // batch from set 1 and then 8 from both sets leaves 7 in the first and 100 in the second.
    SMDBEngine::insertOprSetACCIDRelation(1, {7, 8});
    SMDBEngine::insertOprSetACCIDRelation(2, {100, 8});

    ASSERT_EQ(SMDBEngine::deleteOprSetAccIDRelation(1, accesses), STATUS_OK);
    ASSERT_EQ(SMDBEngine::deleteOprSetAccIDRelation(SMDBEngine::kEverySet, {8}), STATUS_OK);

    SMDBEngine::IDsBySet all;
    // The 99 must not survive, since getAccessIDsByOprSet replaces the list.
    IDs ofSecond{99};
    SMDBEngine::getAllOprSetAccessIDRelations(all);
    SMDBEngine::getAccessIDsByOprSet(2, ofSecond);
    EXPECT_EQ(all, (SMDBEngine::IDsBySet{{1, {7}}, {2, {100}}}));
    EXPECT_THAT(ofSecond, ElementsAre(100));
}

TEST_F(EngineSets, NestingsBelongToTheirParent)
{
    db()->execute("insert into tbl_SOG2SOG values (1, 2), (1, 3), (4, 2)");
    SMDBEngine::addOPGAndOPGRels(1, manyIDs(9));
    SMDBEngine::addOPGAndOPGRels(2, {10});
    // The run starts one later than the one added, so child 9 is left over, and its last ID
    // matches no row, which is no error. Parent 2 keeps its own child 10.
    ASSERT_EQ(SMDBEngine::delOPGAndOPGRels(1, manyIDs(10)), STATUS_OK);

    SMDBEngine::IDsBySet subSets;
    ASSERT_EQ(SMDBEngine::loadSOGSOGRel(subSets), STATUS_OK);
    EXPECT_EQ(subSets, (SMDBEngine::IDsBySet{{1, {2, 3}}, {4, {2}}}));
    ASSERT_EQ(SMDBEngine::loadOPGOPGRel(subSets), STATUS_OK);
    EXPECT_EQ(subSets, (SMDBEngine::IDsBySet{{1, {9}}, {2, {10}}}));
}

TEST_F(EngineSets, WithdrawingADeviceSetTakesItsPairsWithIt)
{
    // Each pair is (n, n + 1), so neighbouring pairs share an ID on opposite sides, and mixing up
    // the two sides would show.
    const SMDBEngine::SetGrantList many = toVector(manyIDs(100), [](ID set) { return std::pair(set, set + 1); });
    SMDBEngine::insertGroupDevOprRelation(2, {{5, 0}});
    SMDBEngine::insertGroupDevOprRelation(1, {{5, 0}, {5, 7}, {6, 8}, {6, 7}, {6, 0}, {0, 7}, {0, 8}});
    ASSERT_EQ(SMDBEngine::insertGroupDevOprRelation(1, many), STATUS_OK);

    ASSERT_EQ(SMDBEngine::deleteGroupDevOprRelation(1, many), STATUS_OK);
    // Withdrawing {5, 0} also takes {5, 7}, as the pair hangs on device set 5. {6, 7} removes just
    // that pair, and {0, 8} leaves {6, 8} standing: an operation set does not take its pairs
    // along.
    expectAllOrNothing([] { return SMDBEngine::deleteGroupDevOprRelation(1, {{5, 0}, {6, 7}, {0, 8}}) == STATUS_OK; });

    std::vector<SMGroupDevOprRelation> grants;
    ASSERT_EQ(SMDBEngine::getAllGroupOprSetRelations(grants), STATUS_OK);
    EXPECT_EQ(grants, (decltype(grants){{1, 0, 7}, {1, 6, 0}, {1, 6, 8}, {2, 5, 0}}));
}

} // namespace
} // namespace Nerbsm::Testing
