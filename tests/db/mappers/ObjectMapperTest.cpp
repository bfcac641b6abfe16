/*
 * Checks how SMDBSOManager stores, finds and deletes security objects, together with static calls
 * of SMDBSOEngine and SMDBEngine on related tables. Objects go in through addSO or as plain SQL
 * rows, the call under test runs, and its results or the tables are compared with literal values.
 * The fixture creates its singletons on top of the class cache that MapperTest fills, so names
 * such as Router resolve to their ids. The tests of the object cache and the device sets load the
 * copy in memory after the rows exist and check it along with the tables.
 */
#include "MapperTest.h"
#include "access/AccessCache.h"
#include "db/core/IDGenerator.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBSOEngine.h"
#include "db/mappers/SMDBSOManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "statictype/SecurityObjectCache.h"

namespace Nerbsm::Testing {
namespace {

using OIDs = std::vector<std::string>;

class ObjectMapper : public MapperTest {
protected:
    ObjectMapper()
    {
        SMDBAccessManagerSingleton::create("SOManager", transactions);
        SecurityObjectCacheSingleton::create(pool());
        AccessCacheSingleton::create();
        DevOprSetManagerSingleton::create();
    }

    ~ObjectMapper() override
    {
        DevOprSetManagerSingleton::destroy();
        AccessCacheSingleton::destroy();
        SecurityObjectCacheSingleton::destroy();
        SMDBAccessManagerSingleton::destroy();
    }

    // Only Tool becomes an application class. Every other name, even one that does not exist,
    // counts as a managed-object class.
    static DomainSO object(const std::wstring& className, const std::string& oid)
    {
        return {{className == L"Tool" ? SMGlobalInfo::APP : SMGlobalInfo::MO, className}, oid};
    }

    void add(const std::wstring& className, const OIDs& oids)
    {
        ASSERT_TRUE(mapper.addSO(toVector(oids, [&](const auto& oid) { return object(className, oid); })).succeeded());
    }

    /// A router with a row in every table that can refer to an object.
    void addReferenced(const std::string& oid, ID neUserID)
    {
        add(L"Router", {oid});
        db()->execute("insert into tbl_AccessRec values (:1, :2, 5, 1, 0, 0, 0, 0)", kRouter, oid);
        db()->execute("insert into tbl_DevSetSOMap (device_set_id, so_id) values (1, :1)", oid);
        db()->execute("insert into tbl_SubSORight values (5, :1, 'port', 1, 0)", oid);
        db()->execute(
            "insert into tbl_SMNEUser (NEUserID, nerb_neclass, nerb_neoid, nerb_neusername) "
            "values (:1, 'Router', :2, :3)",
            neUserID, oid, kAwkward);
        // This row knows the object only through NEUserID, so a delete by object id has to go
        // through tbl_SMNEUser to reach it.
        db()->execute("insert into tbl_SMUserNEUserMap (UserID, NEUserID) values (1, :1)", neUserID);
    }

    OIDs matching(const std::string& pattern)
    {
        std::vector<DomainSO> found;
        IDs ids;
        mapper.query(SMDBSOManager::kAnyDomainFlag, SMGlobalInfo::MO, L"", pattern, found, ids, kNoTransaction);
        return toVector(found, &DomainSO::getObjectID);
    }

    static Lines objects() { return select("select OID, SOTypeID from tbl_SecurityObjectTable"); }

    // A member, so it is constructed before the constructor body creates the singletons and
    // destroyed after they are gone.
    SMDBSOManager mapper{"SOManager", transactions};
};

TEST_F(ObjectMapper, OneObjectNeedsATransactionAndAKnownClassUnlessItIsAnApplications)
{
    EXPECT_EQ(mapper.addSO(object(L"Router", "r"), kNoTransaction, 0).getResult(), SMGlobalInfo::NEEDTRANSACTION);

    auto_transaction transaction;
    EXPECT_EQ(mapper.addSO(object(L"Nothing", "n"), kTransaction, kRouter).getDesc(), "so type");
    // For a managed object the class id comes from the name: Router is stored as 10, not 99. The
    // application class New is unknown, and its row keeps the 99 passed in.
    mapper.addSO(object(L"Router", "r"), kTransaction, 99);
    mapper.addSO({{SMGlobalInfo::APP, L"New"}, "30#old"}, kTransaction, 99);
    // Renames the part after the prefix: 30 is the id of Tool, so 30#old becomes 30#Tool.
    mapper.modifyOID("old", L"Tool", kTransaction);
    ASSERT_TRUE(transaction.commit().succeeded());

    EXPECT_EQ(objects(), (Lines{"30#Tool|99", "r|10"}));
}

TEST_F(ObjectMapper, ManyObjectsGoInTogetherOrNotAtAll)
{
    expectAllOrNothing([&] { return mapper.addSO({{kRouter, "r", ".0.0", 0, 1}}, {{kRouter, "r", 5, 1}}); });
    // An object of an unknown class is left out without failing the call; s is still stored.
    EXPECT_TRUE(mapper.addSO({object(L"Nothing", "n"), object(L"Switch", "s")}).succeeded());

    IDGenerator& ids = *IDGeneratorSingleton::instance();
    // With the ceiling this close, the ids run out while two objects are added. Neither t nor u
    // may remain.
    ids.setmax(ids.get() + 2);
    EXPECT_EQ(mapper.addSO({object(L"Switch", "t"), object(L"Switch", "u")}).getResult(), SMGlobalInfo::DBERROR);

    EXPECT_EQ(objects(), (Lines{"r|10", "s|20"}));
}

TEST_F(ObjectMapper, AQueryGivesTheFirstPageWholeAndTheRestByRowId)
{
    add(L"Switch", {"s"});
    add(L"Router", manyOIDs());
    std::vector<DomainSO> found;
    IDs ids;

    mapper.query(0, SMGlobalInfo::MO, L"Router", "", found, ids, kNoTransaction);
    ASSERT_THAT(found, SizeIs(100));
    // The first query fills found with 100 objects but ids with all matches. The ids from position
    // 100 on fetch the rest, which is appended, so found ends up complete and in order.
    mapper.query(IDs(ids.begin() + 100, ids.end()), found, kNoTransaction);
    EXPECT_EQ(toVector(found, &DomainSO::getObjectID), manyOIDs());

    IDs byObject;
    mapper.queryIndex(kNoTransaction, found, byObject);
    EXPECT_EQ(byObject, ids);

    found.clear();
    mapper.query(0, SMGlobalInfo::MO, L"Router", "", found, ids, kNoTransaction, SMGlobalInfo::DISP_ALL);
    // found is not cleared in between: DISP_ALL already gave all kMany objects, and flag 1 adds
    // none.
    mapper.query(1, SMGlobalInfo::MO, L"Router", "", found, ids, kNoTransaction);
    EXPECT_THAT(found, SizeIs(kMany));
}

TEST_F(ObjectMapper, OnlyTheStarIsAWildcard)
{
    add(L"Router", {"A;B", "A;B;1", "A;b;2", "A;BC;3", "A;%;4", "A;_;5"});
    const auto beginningWith = [&](const std::string& prefix, const std::wstring& className) {
        IDs ids;
        mapper.queryIndex({SMGlobalInfo::MO}, {className}, prefix, ids, kNoTransaction);
        return ids.size();
    };

    // The comparison is case-sensitive and the semicolon counts, so A;b;2 and A;BC;3 stay out.
    EXPECT_EQ(matching("A;B;*"), OIDs{"A;B;1"});
    EXPECT_EQ(matching("A;B"), OIDs{"A;B"});
    EXPECT_EQ(matching("A;%;*"), OIDs{"A;%;4"});
    EXPECT_EQ(beginningWith("A;_", L"Router"), 1U);
    // A prefix is plain text, not whole parts: A;B, A;B;1 and A;BC;3 all begin with it. An empty
    // class name stands for every class.
    EXPECT_EQ(beginningWith("A;B", L""), 3U);
    EXPECT_EQ(beginningWith("", L""), 6U);
    EXPECT_EQ(beginningWith("", L"Switch"), 0U);
}

TEST_F(ObjectMapper, ManagedObjectsAreListedByClass)
{
    add(L"Switch", {"s"});
    add(L"Tool", {"t"});
    add(L"Router", {"r2", "r1"});
    SecurityOjbectRelSeq classes;

    mapper.queryAllMOs(classes, kNoTransaction);

    ASSERT_EQ(classes.length(), 2U);
    // Objects keep the order in which they were added, while Router comes before Switch although
    // it was filled later. The application t is missing.
    EXPECT_EQ(toVector(classes[0].oids), (OIDs{"r2", "r1"}));
    EXPECT_STREQ(classes[1].className, L"Switch");
}

TEST_F(ObjectMapper, DelSOLeavesNoRowThatRefersToTheObject)
{
    addReferenced("stays", 1);
    // Taken while only the first object and its rows exist, so equality at the end shows that the
    // second left nothing behind and the first lost nothing.
    const Contents before = contents();
    addReferenced(kAwkwardOID, 2);
    std::vector<std::wstring> neUserNames;

    expectAllOrNothing([&] { return mapper.delSO({kAwkwardOID}, neUserNames); });

    EXPECT_EQ(contents(), before);
    EXPECT_THAT(neUserNames, ElementsAre(kAwkward));
}

TEST_F(ObjectMapper, AnEmptyOIDDeletesTheWholeClass)
{
    add(L"Router", {"r1", "r2"});
    add(L"Switch", {"s1", "s2"});
    const auto_transaction transaction;

    // An empty id with an unknown class must delete nothing, not everything. With an id given, the
    // class must match too: s1 goes, but s2 is a Switch and not a Tool, so it stays.
    mapper.deleteSO({object(L"Nothing", ""), object(L"Router", ""), object(L"Switch", "s1"), object(L"Tool", "s2")},
                    kTransaction);

    EXPECT_EQ(objects(), Lines{"s2|20"});
}

TEST_F(ObjectMapper, DeletingByOIDReachesTheCacheOnlyWhenItLasts)
{
    addReferenced("r", 1);
    SecurityObjectCache& cache = *SecurityObjectCacheSingleton::instance();
    cache.refresh();

    expectAllOrNothing([&] {
        // Holds each time the lambda starts, so an attempt that did not last must not have touched
        // the cache.
        EXPECT_TRUE(cache.SOExist("r"));
        auto_transaction transaction;
        return mapper.deleteSO(OIDs{"r"}, kTransaction) == 0 && mapper.deleteSubResBySO(OIDs{"r"}, kTransaction) == 0 &&
               transaction.commit().succeeded();
    });

    EXPECT_FALSE(cache.SOExist("r"));
    for (const char* table : {"tbl_SecurityObjectTable", "tbl_AccessRec", "tbl_DevSetSOMap", "tbl_SubSORight"}) {
        EXPECT_EQ(rowsOf(table), Lines{}) << table;
    }
}

TEST_F(ObjectMapper, ASetChangesWhollyOrNotAtAll)
{
    db()->runScript(
        "insert into tbl_DeviceSet values (11, 'a', '', 1, '', 1), (12, 'b', '', 1, '', 1), "
        "(13, 'c', '', 1, '', 1); insert into tbl_SOG2SOG (SOGID, SubSOGID) values (11, 12);"
        "insert into tbl_DevSetSOMap (device_set_id, so_id) values (11, 'x'), (11, 'y'), (12, 'x')");
    DevOprSetManager& sets = *DevOprSetManagerSingleton::instance();
    ASSERT_EQ(sets.loadAllInfo(), STATUS_OK);
    const SMSOGObjList leaving{{"x"}, {12}};

    EXPECT_EQ(mapper.assignSOG(99, {}, {}, kNoTransaction), SMDBSOManager::UnknownSet);
    // Set 12 is nested in 11 but 13 is not, and one wrong entry rejects the whole list.
    EXPECT_EQ(mapper.assignSOG(11, {}, {{}, {12, 13}}, kNoTransaction), SMDBSOManager::NotNested);
    // The three refused calls also ask for x and 12 to leave. Both must stay, or the accepted call
    // below would have nothing to remove.
    EXPECT_EQ(mapper.assignSOG(11, {{}, {99}}, leaving, kNoTransaction), SMDBSOManager::UnknownSubSet);
    EXPECT_EQ(mapper.assignSOG(11, {{}, {13, 13}}, leaving, kNoTransaction), SMDBSOManager::AlreadyContained);
    EXPECT_EQ(mapper.assignSOG(11, {{"y"}, {13}}, leaving, kNoTransaction), SMDBSOManager::AlreadyContained);
    expectAllOrNothing([&] { return mapper.assignSOG(11, {{"z"}, {13}}, leaving, kNoTransaction) == STATUS_OK; });

    EXPECT_EQ(select("select SOGID, SubSOGID from tbl_SOG2SOG"), Lines{"11|13"});
    EXPECT_EQ(select("select device_set_id, so_id from tbl_DevSetSOMap"), (Lines{"11|y", "11|z", "12|x"}));
    EXPECT_TRUE(sets.isDevSetHaveOID(11, "z") && !sets.isDevSetHaveOID(11, "x"));
}

TEST_F(ObjectMapper, ASeriesExistsOnlyWhenTheDatabaseSaysSo)
{
    ASSERT_EQ(SMDBSOEngine::insertSeriesInfoBulk({{4, kAwkward}}), STATUS_OK);
    std::vector<S_SeriesInfo> series(3);
    SMDBSOEngine::querySeriesInfo(series);
    EXPECT_THAT(series, ElementsAre(testing::FieldsAre(4, kAwkward)));
    EXPECT_TRUE(SMDBSOEngine::isSeriesExist(4));
    EXPECT_FALSE(SMDBSOEngine::isSeriesExist(5));

    // A failed statement gives the same false as a missing series, so false alone does not prove
    // absence.
    const SqlFault fault(pool(), SqlFault::nth(1));
    EXPECT_FALSE(SMDBSOEngine::isSeriesExist(4));
}

TEST_F(ObjectMapper, ObjectsAreCountedByOIDAndReadByClass)
{
    add(L"Router", {kAwkwardOID, "NE=2"});
    add(L"Switch", {"NE=3"});
    std::vector<S_SecurityObjectTable> routers;

    EXPECT_EQ(mapper.querySOExist(kAwkwardOID, kNoTransaction), 1);
    EXPECT_EQ(mapper.querySOExist("NE=%", kNoTransaction), 0);
    EXPECT_EQ(SMDBSOEngine::querySecurityObjectByID(routers, kRouter), STATUS_OK);
    EXPECT_THAT(toVector(routers, &S_SecurityObjectTable::OID), ElementsAre(kAwkwardOID, "NE=2"));
}

TEST_F(ObjectMapper, AClassChangesItsSeries)
{
    std::vector<S_SeriesSOClassMap> assignments;

    EXPECT_EQ(SMDBSOEngine::deleteSeriesIDSOMap(kTool), STATUS_OK);
    // The fixture puts each class in series 1, so Tool's old row goes before the new one is added.
    EXPECT_EQ(SMDBSOEngine::insertSeriesIDSOMapBulk({{kTool, 2}}), STATUS_OK);

    EXPECT_EQ(SMDBSOEngine::querySeriesIDSOMap(assignments), STATUS_OK);
    EXPECT_THAT(toVector(assignments, &S_SeriesSOClassMap::SOClassID), ElementsAre(kRouter, kSwitch, kTool));
    EXPECT_THAT(toVector(assignments, &S_SeriesSOClassMap::SeriesID), ElementsAre(1, 1, 2));
}

TEST_F(ObjectMapper, GrantsFollowTheirClassToANewId)
{
    store({.SOTypeID = kRouter, .SOID = "NE=1", .GroupID = 1});
    store({.SOTypeID = kTool, .SOID = "tool", .GroupID = 1});

    EXPECT_EQ(SMDBEngine::updateSOTypeID(kRouter, kSwitch), STATUS_OK);
    // No grant of class 10 is left after the first call, and that is reported as
    // STATUS_UNKNOWN_USER.
    EXPECT_EQ(SMDBEngine::updateSOTypeID(kRouter, kSwitch), STATUS_UNKNOWN_USER);

    EXPECT_EQ(select("select SOTypeID, SOID from tbl_AccessRec"), (Lines{"20|NE=1", "30|tool"}));
}

TEST_F(ObjectMapper, TheEngineFindsManagedRightsAndCommands)
{
    // Renaming keeps the ids, so the right found for Switch is still 20 + 1 = 21.
    db()->execute("update tbl_StaticTypeTable set AccessName = 'MANAGED_RIGHT' where AccessName = 'Read'");
    db()->execute("insert into tbl_CommandAccessMap values (1, 2, 3, 1, 'Router', 'Write')");
    ID accessID = 0;
    std::vector<S_CommandAccessMap> commands;

    EXPECT_EQ(SMDBEngine::getManageRightAccessID("Switch", accessID), STATUS_OK);
    EXPECT_EQ(accessID, kSwitch + 1);
    EXPECT_EQ(SMDBEngine::getAllCommandAccessMapInfo(commands), STATUS_OK);
    EXPECT_THAT(toVector(commands, &S_CommandAccessMap::AccessName), ElementsAre(L"Write"));
}

} // namespace
} // namespace Nerbsm::Testing
