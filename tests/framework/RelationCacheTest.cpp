#include <ace/ACE.h>

#include "framework/relations/SMRelCacheMgr.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class RelationCache : public testing::Test {
protected:
    RelationCache()
    {
        cache.addUser({.userID = 1, .userName = L"alice"});
        cache.addUser({.userID = 2, .userName = L"bob"});
        cache.addGroup({.groupID = 10, .groupName = L"own", .groupType = PRIVATE_GROUP});
        cache.addGroup({.groupID = 11, .groupName = L"staff"});
        cache.addGroup({.groupID = 12, .groupName = L"region", .groupType = SSA_GROUP});
        cache.addGroup({.groupID = 13, .groupName = L"managers", .groupType = SM_ADMIN_GROUP});
        join(L"alice", L"region");
        join(L"alice", L"staff");
        join(L"bob", L"staff");
        cache.addRelations({{SMRelationType::UserToPrivateGroup, L"alice", L"own"},
                            {SMRelationType::PrivateGroupToUser, L"own", L"alice"}});
    }

    void join(const std::wstring& user, const std::wstring& group)
    {
        cache.addRelations({{SMRelationType::UserToGroup, user, group}, {SMRelationType::GroupToUser, group, user}});
    }

    SMRelCacheMgr cache;
};

TEST_F(RelationCache, UserNamesIgnoreCaseButTheExactSpellingWins)
{
    EXPECT_EQ(cache.getIDByName(SMClass::kUser, L"ALICE"), 1);
    EXPECT_TRUE(cache.getUserCacheInfoForLogin(L"ALICE"));
    EXPECT_FALSE(cache.getUserCacheInfo(L"ALICE"));
    EXPECT_EQ(cache.getIDByName(SMClass::kUserGroup, L"STAFF"), 0);

    cache.addUser({.userID = 3, .userName = L"Alice"});
    EXPECT_THAT(cache.getAllUserGroupsByUser(L"Alice"), IsEmpty());
    cache.deleteObjects({L"Alice"}, SMClass::kUser);
    EXPECT_THAT(cache.getAllGroupsByUserForLogin(L"alice"), ElementsAre(L"staff", L"region", L"own"));
}

TEST_F(RelationCache, RelationsFollowRenamingAndGoWithTheirObjects)
{
    cache.modifyUserGroupName(11, L"crew");
    cache.updateUser(L"bob", {.userID = 2, .userName = L"robert"});
    EXPECT_FALSE(cache.doesUserExist(L"bob"));
    EXPECT_THAT(cache.getAllUsersByUserGroup(L"crew"), ElementsAre(L"alice", L"robert"));
    EXPECT_THAT(cache.getUsersByuserGroupIDs({10, 99}), ElementsAre(Pair(1, L"alice")));

    cache.deleteObjects({L"alice"}, SMClass::kUser);
    EXPECT_THAT(cache.getRelatedIDsBySrc(SMRelationType::GroupToUser, L"crew"), ElementsAre(2));
    EXPECT_THAT(cache.getAllPrivateGroups(), IsEmpty());
    cache.deleteObjects({L"crew"}, SMClass::kUserGroup);
    EXPECT_THAT(cache.getRelatedIDsBySrc(SMRelationType::UserToGroup, L"robert"), IsEmpty());
}

TEST_F(RelationCache, TheFirstAdministeringGroupGivesTheType)
{
    EXPECT_EQ(cache.getGroupType(std::vector{11, 12, 13}), SSA_GROUP);
    EXPECT_EQ(cache.getGroupType(std::vector{13, 12}), SM_ADMIN_GROUP);
    EXPECT_EQ(cache.getGroupType(std::vector{10, 99}), NORMAL_GROUP);
    EXPECT_TRUE(cache.isSSAConflict({L"region", L"managers"}));
    EXPECT_FALSE(cache.isSSAConflict({L"region", L"staff"}));
    EXPECT_THAT(cache.GetMyMngSSAGroups(L"alice"), ElementsAre(12));
}

TEST_F(RelationCache, AnFdnEndsInTheId)
{
    EXPECT_EQ(cache.getFdnByName(SMClass::kUserGroup, L"staff"), ".2.2.2.11");
    EXPECT_EQ(cache.getNameByFdn(SMClass::kUser, ".1.1.1.2"), L"bob");
    for (const char* broken : {"", "17", ".1.1.1.", ".1.12a", ".1.-2", ".1.99999999999"}) {
        EXPECT_EQ(SMRelCacheMgr::getIDByFdn(broken), 0) << broken;
    }
}

TEST_F(RelationCache, IteratorIdsCountUpFromZero)
{
    EXPECT_EQ(cache.getIteratorID(), 0);
    EXPECT_EQ(cache.getIteratorID(), 1);
}

TEST_F(RelationCache, StampsCountChangesAndSumsLastUntilDeleted)
{
    const std::int64_t stamp = cache.getUserTimeStamp(2);
    cache.setUserTimeStamp(2);
    cache.setUserTimeStamp(2);
    EXPECT_EQ(cache.getUserTimeStamp(2), stamp + 2);

    EXPECT_EQ(cache.getUserCheckSum(2), ACE::crc32("staff;"));
    join(L"bob", L"region");
    EXPECT_EQ(cache.getUserCheckSum(2), ACE::crc32("staff;"));
    cache.deleteUserCheckSum(2);
    EXPECT_EQ(cache.getUserCheckSum(2), ACE::crc32("region;staff;"));
}

TEST_F(Service, NEUserNamesComeBackFromTheirEncipheredForm)
{
    SMRelCacheMgr cache;
    cache.addNEUser(L"ne;old", 7);
    cache.updateNEUser(L"ne;old", L"ne;新");

    EXPECT_EQ(cache.getIDByName(SMClass::kNEUser, L"ne;old"), 0);
    EXPECT_EQ(cache.getIDByName(SMClass::kNEUser, L"ne;新"), 7);
    EXPECT_THAT(cache.getChildrenByClass(SMClass::kNEUser), ElementsAre(L"ne;新"));
    cache.deleteObjects({L"ne;新"}, SMClass::kNEUser);
    EXPECT_EQ(cache.getNameByID(SMClass::kNEUser, 7), L"");
}

} // namespace
} // namespace Nerbsm::Testing
