/*
 * Covers user groups: their creation, lookup and deletion, their members, and the rights they hold
 * on sub-resources and whole classes. The fixture builds a group that is referred to from many
 * tables, so that a deletion can be judged by comparing table contents before and after. Expected
 * rows are chosen so that neighbours which differ in one value, such as group, type or name, must
 * survive. Relations holds pairs with the group first.
 */
#include "support/EngineTest.h"

namespace Nerbsm::Testing {
namespace {

using Relations = SMDBEngine::Relations;
using Rights = std::vector<SMGroupSubResAccRel>;

class EngineGroups : public EngineTest {
protected:
    /// A group with a row in every table that can refer to one.
    static ID furnishedGroup(const std::wstring& name)
    {
        SMUserGroupInfo group;
        group.groupName = name;
        EXPECT_EQ(SMDBEngine::CreateGroup(group), STATUS_OK);
        const ID id = group.groupID;
        SMDBEngine::CreateUserGroupRel({{id, 1}});
        SMDBEngine::insertGroupDevOprRelation(id, {{2, 3}});
        SMDBEngine::addGroupMOTypeAccess(id, {4}, MOTypePolicy::kNew);
        SMDBEngine::allocateGroupSubRes({{id, "NE=1", "port", 5, 6}}, {});
        // The group's ID stands once in each of the two places of a grant, so a deletion has to
        // look for it in both.
        store(grant(id, 7));
        store(grant(8, id));
        return id;
    }

    static Rights rightsOf(ID group)
    {
        Rights rights;
        EXPECT_EQ(SMDBEngine::getSubResByUsergroupID(group, rights), STATUS_OK);
        return rights;
    }
};

TEST_F(EngineGroups, GroupsAreFoundByExactNameAndChangedByID)
{
    // The ID 5 is given by the caller and kept, as the grant beside it already refers to it.
    SMUserGroupInfo group{5, L"old", L"", 3, DEFAULT_GROUP};
    expectAllOrNothing([&] { return SMDBEngine::SSACreateGroup(group, {grant(9, 5)}) == STATUS_OK; });
    // The grants that are still staged must not be copied again.
    ASSERT_EQ(SMDBEngine::SSACreateGroup({6, L"other", L"", 1, NORMAL_GROUP}, {}), STATUS_OK);
    EXPECT_THAT(rowsOf("tbl_AccessRec"), SizeIs(1));

    // The type is sent as SSA_GROUP but reads back as DEFAULT_GROUP below: SetGroupInfo changes
    // name, description and the number, and leaves the type alone.
    group = {5, kAwkward, L"described", 7, SSA_GROUP};
    ASSERT_EQ(SMDBEngine::SetGroupInfo(group), STATUS_OK);

    std::vector<SMUserGroupInfo> found;
    // GetGroupInfo appends to found. The percent sign is taken literally and adds nothing, the
    // exact name adds one, and the last call adds both groups, which makes 1 + 2 = 3.
    SMDBEngine::GetGroupInfo(L"%", found);
    SMDBEngine::GetGroupInfo(kAwkward, found);
    EXPECT_THAT(found, ElementsAre(::testing::FieldsAre(5, kAwkward, L"described", 7, DEFAULT_GROUP)));
    SMDBEngine::GetGroupInfo(L"", found);
    EXPECT_THAT(found, SizeIs(3));
    // The stale entry must vanish, so this reader replaces the set, unlike GetGroupInfo, which
    // appends.
    std::set<std::wstring> defaults{L"stale"};
    SMDBEngine::getDefaultGroupName(defaults);
    EXPECT_THAT(defaults, ElementsAre(kAwkward));

    group.groupID = 99;
    EXPECT_EQ(SMDBEngine::SetGroupInfo(group), STATUS_UNKNOWN_GROUP);
    EXPECT_EQ(SMDBEngine::modifyGroupName(99, L"x"), STATUS_UNKNOWN_GROUP);
}

TEST_F(EngineGroups, DeletionLeavesNothingForAGroupThatReusesTheID)
{
    // A second, equally furnished group stays throughout, so that a deletion that reaches too far
    // changes the snapshot.
    furnishedGroup(L"kept");
    const Contents before = contents();
    const ID doomed = furnishedGroup(L"doomed");

    expectAllOrNothing([&] { return SMDBEngine::delGroupAndRelationBulk({doomed}) == STATUS_OK; });
    EXPECT_EQ(contents(), before);

    furnishedGroup(kAwkward);
    Contents expected = before;
    // Deletion by name leaves the access records in place, unlike delGroupAndRelationBulk above.
    // The expected rows are therefore taken while the group still exists.
    expected["tbl_AccessRec"] = rowsOf("tbl_AccessRec");
    EXPECT_EQ(SMDBEngine::DelGroupandRelations(kAwkward), STATUS_OK);
    EXPECT_EQ(SMDBEngine::DelGroupandRelations(L"unknown"), STATUS_OK);
    EXPECT_EQ(contents(), expected);
}

TEST_F(EngineGroups, MembershipsComeAndGoByTheThousand)
{
    const IDs users = manyIDs(1);
    const Relations members = toVector(users, [](ID user) { return SMRelationMap{1, user}; });
    // These three rows overlap the users of the big batch but belong to other groups, so they must
    // outlast the removal from group 1.
    ASSERT_EQ(SMDBEngine::CreateUserGroupRel({{2, 1}, {2, 2}, {3, 2}}), STATUS_OK);
    expectAllOrNothing([&] { return SMDBEngine::CreateUserGroupRel(members) == STATUS_OK; });
    EXPECT_THAT(rowsOf("tbl_SMGroupUserMap"), SizeIs(kMany + 3));

    ASSERT_EQ(SMDBEngine::delUserFromGroup(1, users), STATUS_OK);
    // Just {2, 2} goes: {2, 1} shares the group and {3, 2} shares the user, and both stay.
    ASSERT_EQ(SMDBEngine::DelGroupFromUser(2, {2}), STATUS_OK);

    Relations left;
    ASSERT_EQ(SMDBEngine::getAllUserGroupMaps(left, false), STATUS_OK);
    EXPECT_EQ(left, (Relations{{2, 1}, {3, 2}}));
}

TEST_F(EngineGroups, ThePrivateGroupIsNoOrdinaryMembership)
{
    // Memberships are stored by user ID while the query below asks by name, so a user row has to
    // link 1 to alice. The furnished group already has user 1 as a member.
    db()->execute("insert into tbl_SMUser (UserID, UserName) values (1, 'alice')");
    furnishedGroup(L"ordinary");
    ID privateGroup = 0;
    expectAllOrNothing(
        [&] { return SMDBEngine::CreateUserPrivateGroupRel(1, L"_private_alice", privateGroup) == STATUS_OK; });

    std::vector<std::wstring> names;
    Relations owners;
    SMDBEngine::getAllUserGroupsByUser(L"alice", names);
    SMDBEngine::getAllUserGroupMaps(owners, true);
    EXPECT_THAT(names, ElementsAre(L"ordinary"));
    EXPECT_EQ(owners, (Relations{{privateGroup, 1}}));
}

TEST_F(EngineGroups, SubResourceRightsAreAddedAndThenRemovedWhateverTheirType)
{
    const Rights many = toVector(manyOIDs(), [](const std::string& oid) {
        return SMGroupSubResAccRel{1, "NE=1", oid, 5, 6};
    });
    ASSERT_EQ(SMDBEngine::allocateGroupSubRes(many, {}), STATUS_OK);
    EXPECT_THAT(rightsOf(1), SizeIs(kMany));
    // The first list is added and the second removed in one call.
    ASSERT_EQ(SMDBEngine::allocateGroupSubRes({{2, "NE=1", "a", 5, 6}}, many), STATUS_OK);

    expectAllOrNothing([] {
        // Additions come before removals: "a" is added with 7 and 6 and then removed by an entry
        // with 5 and 99. Group, "NE=1" and name are enough to match a removal, and "b" stays.
        return SMDBEngine::allocateGroupSubRes({{1, "NE=1", "a", 7, 6}, {1, "NE=1", "b", 7, 6}},
                                               {{1, "NE=1", "a", 5, 99}}) == STATUS_OK;
    });

    EXPECT_EQ(rightsOf(1), (Rights{{1, "NE=1", "b", 7, 6}}));
    EXPECT_THAT(rightsOf(2), SizeIs(1));
}

TEST_F(EngineGroups, RightsFollowTheirSubResources)
{
    SMDBEngine::allocateGroupSubRes({{1, "NE=1", "a", 5, 1},
                                     {2, "NE=1", "a", 5, 2},
                                     {1, "NE=1", "b", 5, 1},
                                     {1, "NE=1", "b", 5, 2},
                                     {1, "NE=1", "c", 5, 1},
                                     {1, "NE=2", "a", 5, 1}},
                                    {});

    ASSERT_EQ(SMDBEngine::deleteSubRes("NE=1", {"a"}), STATUS_OK);
    // Types pair with names by position. "b" goes with type 1, while "c" has no partner and stays,
    // which is why the next line can turn it into "d".
    ASSERT_EQ(SMDBEngine::deleteSubResWithType("NE=1", {"b", "c"}, {1}), STATUS_OK);
    ASSERT_EQ(SMDBEngine::updateSubRes("NE=1", {"c", 1}, {"d", 3}), STATUS_OK);
    // "b" of type 1 is already gone, so nothing matches; the call still succeeds and no "e"
    // appears.
    ASSERT_EQ(SMDBEngine::updateSubRes("NE=1", {"b", 1}, {"e", 3}), STATUS_OK);

    EXPECT_THAT(rowsOf("tbl_SubSORight"), ElementsAre("1|NE=1|b|5|2", "1|NE=1|d|5|3", "1|NE=2|a|5|1"));
}

TEST_F(EngineGroups, AccessesOnWholeClassesKeepTheirForm)
{
    SMDBEngine::addGroupMOTypeAccess(1, {9}, MOTypePolicy::kOld);
    SMDBEngine::addGroupMOTypeAccess(2, {10, 11, 12}, MOTypePolicy::kOld);
    expectAllOrNothing([] {
        // Setting replaces what the group had: class 9 is gone from both readings below.
        return SMDBEngine::setGroupMOTypeAccess(1, {10, 11, 12}, MOTypePolicy::kNew) == STATUS_OK;
    });
    // Each pair is a new class and the class whose form it takes. 20 follows 10, which group 1
    // holds in the new form; 21 names 99, which the group does not hold, and falls back to the old
    // form.
    expectAllOrNothing([] { return SMDBEngine::addGroupMOTypeAccess(1, {{20, 10}, {21, 99}}) == STATUS_OK; });
    // Class 11 leaves group 1 and stays with group 2, whereas the next call takes class 12 from
    // both.
    SMDBEngine::removeMOTypeAcc(1, {11});
    SMDBEngine::delMOTypeAcc(12);

    Relations read;
    ASSERT_EQ(SMDBEngine::getAllGroupMOTypeAccess(read), STATUS_OK);
    EXPECT_EQ(read, (Relations{{1, 21}, {2, 10}, {2, 11}}));
    ASSERT_EQ(SMDBEngine::getAllGroupNewMOTypeAccess(read), STATUS_OK);
    EXPECT_EQ(read, (Relations{{1, 10}, {1, 20}}));
    ASSERT_EQ(SMDBEngine::getAllGroupNewMOTypeRelation(read), STATUS_OK);
    // Group 1 is listed once although it holds two classes in the new form, and group 2, with
    // none, is absent.
    EXPECT_EQ(read, (Relations{{1, MOTypePolicy::kNew}}));
}

} // namespace
} // namespace Nerbsm::Testing
