/*
 * Exercises the grant engine, the sets, the policies and the access cache, and compares what they
 * answer with the rows in the tables. Grants on an object are kept as 32-bit words, four to a
 * segment and one row per segment. Tests change grants through the group operations, or call a
 * manager or the engine directly where a status is wanted, then look at alice's rights, the words
 * or the row counts. Failed statements and abandoned transactions must leave memory and tables in
 * agreement.
 */
#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/ProcessLocks.h"
#include "support/Groups.h"
#include "support/Sets.h"
#include "support/SqlFault.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

/// Routers have more accesses than one segment of grant words holds.
class GrantEngine : public Service {
protected:
    GrantEngine()
    {
        std::vector<std::wstring> accesses;
        // The names follow the positions the accesses get: the first one registered here takes
        // position 5, which is why Bit5 shows up as 16, or 1 << 4, in the first word. Bit129 is
        // the first position of segment 1.
        for (int bit = 5; bit <= 129; ++bit) {
            accesses.push_back(L"Bit" + std::to_wstring(bit));
        }
        registerClass(L"Router", accesses);
        addNE("NE=1", "Router");
        operators = createGroup(admin(), L"Operators");
        alice = login(userIn(admin(), L"alice", {L"Operators"}));
    }

    static const AccessCenter& engine() { return *AccessCenterSingleton::instance(); }
    static DevOprSetManager& sets() { return *DevOprSetManagerSingleton::instance(); }
    static AccessInfo bit(int number) { return request(L"Router", "NE=1", L"Bit" + std::to_wstring(number)); }
    static std::int32_t idOf(int number) { return idOfAccess(L"Router", bit(number).accessName.in()); }

    /// The group's words on the router, by segment.
    std::map<std::int32_t, std::vector<std::int32_t>> words() const
    {
        ExpandAccBitInfoSeq segments;
        EXPECT_TRUE(engine().queryAccessBit(texts({"NE=1"}), ids({operators}), segments, kNoTransaction).succeeded());
        std::map<std::int32_t, std::vector<std::int32_t>> found;
        for (const auto& [segment, bits] : segments) {
            found[segment] = toVector(bits);
        }
        return found;
    }

    // Calls the engine without the public operation around it, so a database failure comes back as
    // a result and not as an exception. It therefore takes the change locks itself.
    SMDBResult insert(const AccessInfo& access) const
    {
        const ChangeLocks locks;
        bool newObject = false;
        AccessCenter::Rows updated;
        AccessCenter::Rows inserted;
        return engine().insertGroupAccess(kNoTransaction, operators, recordsFor({access}), newObject, updated,
                                          inserted);
    }

    std::int32_t operators = 0;
    SecurityToken alice;
};

TEST_F(GrantEngine, RecordsOnOneObjectAreMergedAndEachSegmentIsARow)
{
    // The words are signed, so bit 31 alone is the smallest 32-bit value.
    constexpr std::int32_t kTopBit = std::numeric_limits<std::int32_t>::min();
    const auto rows = [this] { return count("tbl_AccessRec where GroupID = :1", operators); };

    userGroups().addGroupAccess(admin(), operators, recordsFor({bit(5), bit(32), bit(129), bit(5), bit(128)}), {});
    restart();

    const auto granted = words();
    ASSERT_EQ(granted.size(), 2);
    // Position n is bit (n - 1) % 32 of its word: Bit5 gives 16, Bit32 the top bit of word 0,
    // Bit128 the top bit of word 3. The lowest bit is masked out because the grant did not name
    // it.
    EXPECT_EQ(granted.at(0)[0] & ~1, kTopBit | 16);
    EXPECT_EQ(granted.at(0)[3], kTopBit);
    EXPECT_THAT(granted.at(1), ElementsAre(1, 0, 0, 0));
    EXPECT_EQ(rows(), 2);

    // Segment 1 loses its last bit and its row goes with it; segment 0 keeps Bit5, so one row
    // stays.
    userGroups().delGroupAccess(admin(), operators, recordsFor({bit(129), bit(32), bit(128)}), {});
    EXPECT_THAT(words(), ElementsAre(Pair(0, ElementsAre(granted.at(0)[0] & ~kTopBit, 0, 0, 0))));
    EXPECT_EQ(rows(), 1);
}

TEST_F(GrantEngine, LosingTheManagedRightTakesEverySegment)
{
    const AccessInfo managed = request(L"Router", "NE=1", L"MANAGED_RIGHT");
    // Bit6 and Bit129 lie in different segments, so the revocation has to clear more than one row.
    userGroups().addGroupAccess(admin(), operators, recordsFor({managed, bit(6), bit(129)}), {});
    ASSERT_TRUE(may(alice, bit(129)));

    revoke(admin(), operators, managed);

    EXPECT_FALSE(may(alice, bit(129)));
    EXPECT_THAT(words(), IsEmpty());
    EXPECT_EQ(count("tbl_AccessRec where GroupID = :1", operators), 0);
}

TEST_F(GrantEngine, DeadlockIsTriedThreeTimesAndNoOtherErrorTwice)
{
    const auto insertDespite = [this](int failures, int nativeCode, int number) {
        // The hook counts failures down only on updates of tbl_AccessRec. It holds a reference to
        // a parameter of the enclosing lambda, so it must be cleared before that lambda returns.
        pool()->setStatementHook([&failures, nativeCode](std::string_view sql) {
            if (sql.starts_with("update tbl_AccessRec") && failures-- > 0) {
                throw SAException(SA_DBMS_API_Error, nativeCode, SAException::kNone, "injected failure");
            }
        });
        const bool succeeded = insert(bit(number)).succeeded();
        pool()->setStatementHook({});
        EXPECT_EQ(may(alice, bit(number)), succeeded);
        return succeeded;
    };
    // Bit7 creates the row, so that inserting Bit5 in the same segment becomes an update, the
    // statement the hook waits for.
    grant(admin(), operators, bit(7));

    EXPECT_FALSE(insertDespite(1, SAException::kNone, 5));
    // Three deadlocks use up all three tries; with two, the third try succeeds. The failed calls
    // leave Bit5 ungranted, so each call starts from the same state.
    EXPECT_FALSE(insertDespite(3, SAException::kDeadlock, 5));
    EXPECT_TRUE(insertDespite(2, SAException::kDeadlock, 5));
    EXPECT_EQ(count("tbl_AccessRec where GroupID = :1", operators), 1);
}

TEST_F(GrantEngine, ApplicationAccessesAreListedFromGrantsAndFromNestedSets)
{
    registerClass(L"Reports", {L"Read", L"Print"}, SO_APP);
    const std::int32_t read = idOfAccess(L"Reports", L"Read", SO_APP);
    const std::int32_t print = idOfAccess(L"Reports", L"Print", SO_APP);
    const std::int32_t outer = newOperationSet(admin(), L"Outer", {}, SO_APP);
    const std::int32_t inner = newOperationSet(admin(), L"Inner", {print}, SO_APP);
    SMOperationSetBasicInfo parent;
    sets().getOprSetByID(outer, parent);
    std::list<std::int32_t> found;
    // The inner set is named twice but must give one row.
    ASSERT_EQ(sets().addOPGAndOPGRel(parent, {inner, inner}, found), STATUS_OK);
    EXPECT_EQ(count("tbl_OPG2OPG"), 1);
    DevOprAccStruct held;
    held.AppOprSet = ids({outer});
    userGroups().addGroupAccess(admin(), operators,
                                recordsFor({bit(5), request(L"Reports", "Reports", L"Read", SO_APP)}), held);

    // The list is reused without being cleared, so the exact matches also show that each call
    // replaces the old content. Bit5 must not appear, as Router is no application.
    engine().getAppAccFromAccBitsByGroupID(operators, found);
    EXPECT_THAT(found, ElementsAre(read));
    sets().getAppAccFromDevOprSetAccByGroupID(operators, found);
    EXPECT_THAT(found, ElementsAre(print));
}

TEST_F(GrantEngine, RemovingSetZeroRemovesNothing)
{
    const std::int32_t devices = newDeviceSet(admin(), L"Core", {"NE=1"});
    const std::int32_t operations = newOperationSet(admin(), L"Basics", {idOf(5)});
    DevOprAccStruct held = pairOfSets(devices, operations);
    held.AppOprSet = ids({newOperationSet(admin(), L"Tools", {}, SO_APP)});
    userGroups().addGroupAccess(admin(), operators, {}, held);
    // The device set is real but its partner is 0, and a zero must not act as a wildcard for the
    // operation sets paired with it.
    DevOprAccStruct zeros = pairOfSets(devices, 0);
    zeros.VisibleDevSet = zeros.AppOprSet = ids({0});
    // Starts as true, so the false expected below must have been written by the call.
    bool changed = true;

    EXPECT_EQ(sets().deleteGroupOprDevAccess(operators, zeros, changed), STATUS_OK);

    EXPECT_FALSE(changed);
    EXPECT_TRUE(may(alice, bit(5)));
    EXPECT_EQ(count("tbl_GroupOprDevMap where GroupID = :1", operators), 3);
}

/// Each group grants its own access through its own set, so every group of the caller counts, whatever their order.
/// NE=1 lies in all the sets, so the walk starts from the grants; NE=2 in one, so it starts from the object.
TEST_F(GrantEngine, ACallerInManyGroupsHoldsWhatEachOfThemGrants)
{
    constexpr int kGroups = 20;
    addNE("NE=2", "Router");
    // Group i grants Bit(5 + i), so the twenty groups cover Bit5 to Bit24. Only the last device
    // set also holds NE=2.
    for (int i = 0; i < kGroups; ++i) {
        const std::wstring name = L"Shift" + std::to_wstring(i);
        const std::int32_t group = createGroup(admin(), name);
        const std::vector<std::string> members =
            i + 1 == kGroups ? std::vector<std::string>{"NE=1", "NE=2"} : std::vector<std::string>{"NE=1"};
        const std::int32_t devices = newDeviceSet(admin(), name, members);
        userGroups().addGroupAccess(admin(), group, {},
                                    pairOfSets(devices, newOperationSet(admin(), name, {idOf(5 + i)})));
        addMembers(admin(), group, {L"alice"});
    }
    const SecurityToken many = login(L"alice");
    const auto on = [](const char* oid, int number) {
        return request(L"Router", oid, L"Bit" + std::to_wstring(number));
    };

    for (int i = 0; i < kGroups; ++i) {
        EXPECT_TRUE(may(many, bit(5 + i))) << i;
    }
    EXPECT_FALSE(may(many, bit(5 + kGroups)));
    // 4 + 20 is 24, the access of the last group. Bit5 comes from the first group, whose device
    // set lacks NE=2.
    EXPECT_TRUE(may(many, on("NE=2", 4 + kGroups)));
    EXPECT_TRUE(may(many, request(L"Router", "NE=2", L"MANAGED_RIGHT")));
    EXPECT_FALSE(may(many, on("NE=2", 5)));
}

TEST_F(GrantEngine, AnAbandonedLoadOfTheWholeTableLeavesTheCacheAsItWas)
{
    AccessCache cache;
    const DBContentOfAccess row{1, "NE=1", operators, {{0, {16, 0, 0, 0}}}};
    cache.insertAccessByGroup({operators}, {row});
    {
        // The transaction ends without a commit when the block closes, which must undo the load.
        const auto_transaction abandoned;
        cache.setAllGroupAccess({});
        ASSERT_TRUE(cache.isAllCacheLoaded());
    }
    EXPECT_FALSE(cache.isAllCacheLoaded());
    // If the mark for the whole table survived, a group that was never loaded would pass for one
    // without grants.
    EXPECT_FALSE(cache.isCacheLoaded(operators + 1));
    AccessCenter::Rows rows;
    cache.findAccessByGroup(operators, rows);
    EXPECT_THAT(rows, ElementsAre(row));
}

TEST_F(GrantEngine, AnObjectIDUsedAgainAfterItsRemovalCarriesOnlyItsNewGrants)
{
    AccessCache cache;
    const DBContentOfAccess first{1, "NE=1", operators, {{0, {16, 0, 0, 0}}}};
    const DBContentOfAccess other{1, "NE=1", operators + 1, {{0, {32, 0, 0, 0}}}};
    // Same object and group but another segment, so a leftover of segment 0 would show in the
    // exact match below.
    const DBContentOfAccess again{1, "NE=1", operators, {{1, {1, 0, 0, 0}}}};
    cache.insertAccess(AccessCenter::Rows{first, other});
    cache.deleteAccessBySO("NE=1");
    cache.insertAccess(AccessCenter::Rows{again});

    AccessCenter::Rows rows;
    cache.findAccessByGroup(operators + 1, rows);
    EXPECT_THAT(rows, IsEmpty());
    cache.findAccessByGroup(operators, rows);
    EXPECT_THAT(rows, ElementsAre(again));
    std::vector<std::int32_t> groups;
    cache.findUserGroupBySO("NE=1", groups);
    EXPECT_THAT(groups, ElementsAre(operators));
}

TEST_F(GrantEngine, ObjectLeavesEverySetInTableAndCacheOrInNeither)
{
    addNE("NE=2", "Router");
    const std::int32_t core = newDeviceSet(admin(), L"Core", {"NE=1", "NE=2"});
    newDeviceSet(admin(), L"Edge", {"NE=1"});
    userGroups().addGroupAccess(admin(), operators, {}, pairOfSets(core, kDefaultMOOperationSetID));
    {
        const auto_transaction abandoned;
        // The call reports success inside the transaction, but its effect must vanish with it: the
        // three memberships, two in Core and one in Edge, are there again.
        ASSERT_EQ(sets().delMembersForAllDevSet({"NE=1"}), STATUS_OK);
    }
    EXPECT_TRUE(may(alice, bit(5)));
    EXPECT_EQ(count("tbl_DevSetSOMap"), 3);

    ASSERT_EQ(sets().delMembersForAllDevSet({"NE=1"}), STATUS_OK);

    EXPECT_FALSE(may(alice, bit(5)));
    EXPECT_EQ(count("tbl_DevSetSOMap"), 1);
    std::int32_t named = 0;
    std::list<std::string> members;
    ASSERT_EQ(sets().getDevSetIDByName("Core", named), STATUS_OK);
    sets().getSOIDByDevSet(named, members);
    EXPECT_THAT(members, ElementsAre("NE=2"));
}

TEST_F(GrantEngine, AGroupKeepsItsPlaceAmongThePoliciesOnNewObjectsUntilTheAccessGoes)
{
    MOTypeAccessMgr& policies = *MOTypeAccessMgrSingleton::instance();
    // Writes the policy to the table and then reloads the manager, so both removals below start
    // with the policy in place. A failed ASSERT leaves only this lambda, not the test.
    const auto loadNewObjectPolicy = [&] {
        ASSERT_EQ(SMDBEngine::addGroupMOTypeAccess(operators, {idOf(5)}, MOTypePolicy::kNew), STATUS_OK);
        ASSERT_EQ(policies.loadAllInfo(), STATUS_OK);
    };
    MOTypeAccessMgr::IDSet held;

    loadNewObjectPolicy();
    EXPECT_TRUE(policies.checkNewMOTypeAccByGroup(operators));
    EXPECT_FALSE(policies.checkNewMOTypeAccByGroup(operators + 1));
    policies.getNewMOTypeAccByGroup(operators, held);
    EXPECT_THAT(held, ElementsAre(idOf(5)));

    MOTypeAccessMgr::IDSet removed{idOf(5)};
    ASSERT_EQ(policies.deregMOTypeAccess(operators, removed, {}), STATUS_OK);
    policies.getNewMOTypeAccByGroup(operators, held);
    EXPECT_THAT(held, IsEmpty());
    // Deregistering takes the access but leaves the group on the list with nothing held;
    // delAccByAccID below removes the group as well.
    EXPECT_TRUE(policies.checkNewMOTypeAccByGroup(operators));

    loadNewObjectPolicy();
    ASSERT_EQ(policies.delAccByAccID(idOf(5)), STATUS_OK);
    EXPECT_FALSE(policies.checkNewMOTypeAccByGroup(operators));
}

} // namespace
} // namespace Nerbsm::Testing
