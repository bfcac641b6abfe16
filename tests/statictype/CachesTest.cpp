/*
 * Checks the in-memory copies of the catalogue against the database: classes with their accesses,
 * security objects, and the views with their dependencies. Tests change rows through `addClass`,
 * `depend` or plain SQL, then refresh a cache or mark it stale and query it. Injected SQL faults
 * and abandoned transactions show what a cache answers when a reload fails or is undone.
 */
#include "db/engine/SMDBEngine.h"
#include "runtime/Sequences.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "support/CatalogueTest.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr auto MO = SMGlobalInfo::MO;
constexpr auto APP = SMGlobalInfo::APP;

class Caches : public CatalogueTest {
protected:
    // The access must exist, because the result of the lookup is dereferenced unchecked.
    std::int32_t idOf(const wchar_t* access) { return cache.getAccessType(MO, L"Router", access)->getAccessID(); }

    void depend(const wchar_t* source, const wchar_t* target)
    {
        // Writes the row behind the view cache's back, so it counts only after that cache reloads.
        db()->execute("insert into tbl_StaticTypeRelationTable values (:1, :2, 1)", idOf(source), idOf(target));
    }

    const std::int32_t router = addClass(L"Router", {L"MANAGED_RIGHT", L"Read", L"Write"});
    SecurityObjectCache objects{pool()};
    StaticTypeViewCache viewCache;
};

TEST_F(Caches, ClassesOfOneNameAreToldApartByTheirType)
{
    const std::int32_t application = addClass(L"Router", {L"Run"}, APP);

    EXPECT_EQ(cache.getSOType(APP, L"Router")->getTypeID(), application);
    EXPECT_EQ(cache.getSOType(L"Router")->getTypeID(), router);
    // "Read" belongs to the managed object's class, and the application of the same name must not
    // lend it.
    EXPECT_EQ(cache.getAccessType(APP, L"Router", L"Read"), nullptr);
    // "*" names the class itself, so its access ID is the class ID. That row also makes the count
    // below four rather than three.
    EXPECT_EQ(idOf(L"*"), router);
    EXPECT_THAT(cache.getAllAccessNameByClass(MO, L"Router"), ElementsAre(L"MANAGED_RIGHT", L"Read", L"Write"));
    EXPECT_EQ(cache.getAllAccessTypeByClass(L"Router").size(), 4U);
    EXPECT_EQ(cache.getMOManagedAccessID(router), idOf(L"MANAGED_RIGHT"));
    EXPECT_EQ(cache.getMOManagedAccessID(application), 0);

    const std::int32_t sw = addClass(L"Switch", {L"Read"});
    const auto classesOf = [&](SMGlobalInfo::SOClassType type, const wchar_t* access) {
        std::vector<std::int32_t> ids;
        for (const AccessType& each : cache.getAccessTypeByName(type, access)) {
            ids.push_back(each.getSOType().getTypeID());
        }
        return ids;
    };
    EXPECT_THAT(classesOf(MO, L"Read"), ElementsAre(router, sw));
    EXPECT_THAT(classesOf(APP, L"Run"), ElementsAre(application));
    EXPECT_THAT(classesOf(APP, L"Read"), IsEmpty());
}

TEST_F(Caches, RefreshSparesHoldersAndAFailedOrUndoneOneChangesNothing)
{
    const auto held = cache.getAccessType(MO, L"Router", L"Read");
    {
        // Lets the first statement through and fails the second, so the refresh breaks off
        // halfway.
        const SqlFault fault(pool(), SqlFault::nth(2));
        EXPECT_EQ(cache.refresh(), SMGlobalInfo::DBERROR);
    }
    {
        // Never committed, so leaving the block rolls the deletion back, and the cache must return
        // to its earlier content as well.
        const auto_transaction abandoned;
        db()->execute("delete from tbl_StaticTypeTable");
        ASSERT_EQ(cache.refresh(), SMGlobalInfo::SUCCESS);
        EXPECT_EQ(cache.getSOType(router), nullptr);
        // The holder keeps its access and class alive although the cache has dropped both.
        EXPECT_EQ(held->getSOType().getClassName(), L"Router");
    }
    EXPECT_NE(cache.getSOType(router), nullptr);
}

TEST_F(Caches, ApplicationObjectsAreKeptWithoutTheirClassID)
{
    EXPECT_TRUE(objects.AddSecurityObject("7#Billing", {APP, L"Billing"}));
    // Differs from the first only in the number before "#", so it is the same object. The call
    // succeeds, yet the lookups below still find class "Billing".
    EXPECT_TRUE(objects.AddSecurityObject("5#Billing", {APP, L"Other"}));
    objects.AddSecurityObject("1#SecurityApplication@.0.0", {APP, L"Security"});

    for (const char* oid : {"7#Billing", "9#Billing", "#Billing", "Billing"}) {
        EXPECT_TRUE(objects.SOExist(oid, APP)) << oid;
        EXPECT_FALSE(objects.SOExist(oid, MO)) << oid;
        EXPECT_EQ(objects.findClassOf(oid)->className, L"Billing") << oid;
    }
    EXPECT_EQ(objects.findClassOf("SecurityApplication")->className, L"Security");
    // A mere tail of the stored name must not match.
    EXPECT_EQ(objects.findClassOf("Application@.0.0"), nullptr);
    EXPECT_THAT(objects.getOID(APP, L"Billing"), ElementsAre("#Billing"));
    // Deletion is stricter than lookup: the form with a class ID is refused, the bare name works.
    EXPECT_FALSE(objects.DelSecurityObject("7#Billing"));
    EXPECT_TRUE(objects.DelSecurityObject("Billing"));
}

TEST_F(Caches, ObjectsAreLoadedComparedAndRestoredByARollback)
{
    addClass(kSubnetClass, {});
    SMDBSOManagerSingleton::instance()->addSO(
        {{{MO, L"Router"}, "NE=1"}, {{MO, L"Router"}, "NE=2"}, {{MO, kSubnetClass}, "SN=1"}});
    ASSERT_EQ(objects.refresh(), SMGlobalInfo::SUCCESS);
    {
        // Covers a removal, a change of class and an addition, which the rollback must undo
        // together.
        const auto_transaction abandoned;
        objects.DelSecurityObject("NE=1");
        objects.updateSOType("NE=2", {MO, L"Switch"});
        objects.AddSecurityObject("NE=3", {MO, L"Router"});
    }
    EXPECT_THAT(objects.getOID(MO, L"Router"), ElementsAre("NE=1", "NE=2"));

    std::vector<EAMNE> added;
    std::vector<std::string> vanished;
    // The cache holds NE=1, NE=2 and SN=1, and the argument NE=2 and NE=3. SN=1 is absent from the
    // argument too but is not reported, so subnets do not count as vanished.
    objects.filterMO({{"NE=2", {"NE=2", "Router", ""}}, {"NE=3", {"NE=3", "Router", ""}}}, added, vanished);
    EXPECT_THAT(toVector(added, &EAMNE::dn), ElementsAre("NE=3"));
    EXPECT_THAT(vanished, ElementsAre("NE=1"));
}

TEST_F(Caches, DependenciesAreTransitiveEvenOnACycle)
{
    const std::int32_t managed = idOf(L"MANAGED_RIGHT");
    const std::int32_t read = idOf(L"Read");
    const std::int32_t write = idOf(L"Write");
    depend(L"Write", L"Read");
    depend(L"Read", L"MANAGED_RIGHT");
    ASSERT_EQ(viewCache.refreshInternal(), SMGlobalInfo::SUCCESS);

    // With false the answer follows the chain from Write through Read to MANAGED_RIGHT; with true
    // it stops at the direct step.
    EXPECT_THAT(viewCache.getParentAccessID(write, false), ElementsAre(managed, read));
    EXPECT_THAT(viewCache.getParentAccessID(write, true), ElementsAre(read));
    // MANAGED_RIGHT yields Read and Write, Read yields Write again, and the unknown -1 adds
    // nothing. Duplicates stay in the answer.
    EXPECT_THAT(viewCache.getChildAccessID(*cache.getSOType(router), toSequence<longSeq>({managed, read, -1})),
                ElementsAre(read, write, write));

    // Closes the cycle, so Write now reaches itself as well. Until the reload, a stale cache
    // answers with nothing.
    depend(L"MANAGED_RIGHT", L"Write");
    viewCache.setIsRefreshFlag(StaticTypeViewCache::kStale);
    EXPECT_THAT(viewCache.getChildAccessID(write), IsEmpty());
    viewCache.refreshInternal();
    EXPECT_THAT(viewCache.getChildAccessID(write), ElementsAre(managed, read, write));
}

TEST_F(Caches, StaleViewsAreReloadedByTheFirstQueryThatCan)
{
    StaticTypeViewInfoSeq all;
    // Nothing has loaded this cache yet, so the query itself must do it. Router gives four rows:
    // the class and its three accesses.
    viewCache.queryAllInfo(all);
    EXPECT_EQ(all.length(), 4U);

    addClass(L"Billing", {L"Run"}, APP);
    viewCache.setIsRefreshFlag(StaticTypeViewCache::kStale);
    {
        // The reload fails, so the two rows of Billing are still missing. The cache must stay
        // marked as stale, because the next query gets them without a new flag.
        const SqlFault fault(pool(), SqlFault::containing("tbl_AccessViewNodeTable"));
        viewCache.queryAllInfo(all);
        EXPECT_EQ(all.length(), 4U);
    }
    SimpleStaticTypeInfoSeq applications;
    viewCache.queryAllAPPInfo(applications);
    EXPECT_THAT(toVector(applications, &SimpleStaticTypeInfo::accessBit), ElementsAre(0, 5));
}

TEST_F(Caches, EdgesOfTheAccessTreeAreResolvedOrLeftOut)
{
    const auto link = [&](const char* targetKey, int targetKind) {
        db()->execute(
            "insert into tbl_AccessViewNodeRelTable (SrcViewNodeSOClassID, SrcViewNodeKey, SrcViewNodeACFlag, "
            "TarViewNodeSOClassID, TarViewNodeKey, TarViewNodeACFlag, ViewNodeRelationType) "
            "values (:1, 'folder', 1, :1, :2, :3, 1)",
            router, targetKey, targetKind);
    };
    // Both rows go in alike, but only "Write" names an access of the class. The edge to "Missing"
    // is dropped without failing the query.
    link("Write", 2);
    link("Missing", 2);

    std::vector<AccessViewNodeRelation> edges;
    // A list without Router's ID must succeed with no edges, which shows that the query filters by
    // class.
    ASSERT_EQ(SMDBEngine::queryAccessViewNodeRelation({router + 1}, edges), STATUS_OK);
    EXPECT_THAT(edges, IsEmpty());
    ASSERT_EQ(SMDBEngine::queryAccessViewNodeRelation({router}, edges), STATUS_OK);
    ASSERT_EQ(edges.size(), 1U);
    EXPECT_EQ(edges[0].target.structureType, STRUCTURE_ACCESS);
    EXPECT_EQ(edges[0].target.staticType.accessID, idOf(L"Write"));
}

} // namespace
} // namespace Nerbsm::Testing
