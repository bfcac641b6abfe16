#include "TopologyWorld.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ClassChange : public Topology {
protected:
    ClassChange()
    {
        registerClass(L"Router2", {L"Inspect", L"Restart", L"Reboot"});
        addNE("NE=1", "Router");
    }

    static std::vector<std::wstring> held(const Operator& who, const std::wstring& className, const std::string& dn)
    {
        auto names = StaticTypeCacheSingleton::instance()->getAllAccessNameByClass(SMGlobalInfo::MO, className);
        std::erase_if(names, [&](const std::wstring& name) {
            return name == L"MANAGED_RIGHT" || !may(who.token, request(className, dn, name));
        });
        return names;
    }

    static void makeDependent(const std::wstring& source, const std::wstring& target)
    {
        const CatalogueOpen open;
        staticViews().registerAccessRelation(toSequence<AccessRelationSeq>(
            {AccessRelation{DEPEND_ON_SAME_SO, accessNamed(L"Router2", source), accessNamed(L"Router2", target)}}));
    }
};

TEST_F(ClassChange, KeepsSameNamedGrantsWithWhatTheyDependOnEvenInACircle)
{
    makeDependent(L"Reboot", L"Inspect");
    makeDependent(L"Inspect", L"Reboot");
    grant(admin(), alice.group, reboot("NE=1"));
    EventRecorder events;

    EXPECT_EQ(inventory().setClass("NE=1", "Router2"), 0);

    EXPECT_THAT(held(alice, L"Router2", "NE=1"), ElementsAre(L"Inspect", L"Reboot"));
    EXPECT_EQ(events.of(SMEvent::kUserRightsChanged).at(0).role, std::to_wstring(alice.group) + L",");
    events.unsubscribe();
    restartWithAlice();
    EXPECT_THAT(held(alice, L"Router2", "NE=1"), ElementsAre(L"Inspect", L"Reboot"));
}

TEST_F(ClassChange, ARollbackIsAChangeBack)
{
    grant(admin(), alice.group, reboot("NE=1"));
    ASSERT_EQ(inventory().setClass("NE=1", "Router2"), 0);
    const Nerbeam::ModifyAttrEvt back{
        "NE=1", toSequence<Nerbeam::ModifyAttrSeq>({Nerbeam::ModifyAttr{"secu_class", "Router"}})};

    EXPECT_EQ(domain().rollbackModifyNEAttrSeq(toSequence<Nerbeam::ModifyInfoSeq>({back})), 0);

    EXPECT_EQ(SecurityObjectCacheSingleton::instance()->findClassOf("NE=1")->className, L"Router");
    EXPECT_THAT(held(alice, L"Router", "NE=1"), ElementsAre(L"Reboot"));
}

TEST_F(ClassChange, ATableDecidesAloneAndItsLastRowWins)
{
    const Operator bob = newOperator(L"bob");
    grant(admin(), alice.group, request(L"Router", "NE=1", L"Upgrade"));
    grant(admin(), bob.group, reboot("NE=1"));
    const StaticTypeCache& catalogue = *StaticTypeCacheSingleton::instance();
    const auto table = toSequence<SOClassUpgradeAccessMapSeq, SOClassUpgradeAccessMap>(
        {{L"Upgrade", L"Inspect"}, {L"Upgrade", L"Restart"}});

    EXPECT_EQ(domain().updateNEAccess("NE=1", *catalogue.getSOType(L"Router"), *catalogue.getSOType(L"Router2"), table),
              0);

    EXPECT_THAT(held(alice, L"Router2", "NE=1"), ElementsAre(L"Restart"));
    EXPECT_THAT(held(bob, L"Router2", "NE=1"), IsEmpty());
    EXPECT_TRUE(may(bob.token, request(L"Router2", "NE=1", L"MANAGED_RIGHT")));
}

TEST_F(ClassChange, IsRefusedWithACodeAndOtherwiseAllOrNothing)
{
    EXPECT_EQ(domain().updateNEVersion("NE=404", classNamed(L"Router2")), 1);
    EXPECT_EQ(domain().updateNEVersion("NE=1", classNamed(L"NoSuchClass")), 2);
    EXPECT_EQ(domain().updateNEVersion("NE=1", classNamed(L"Router2", SO_APP)), 2);
    EXPECT_EQ(domain().updateNEVersion("SecurityApplication", classNamed(L"Router2")), 4);
    grant(admin(), alice.group, reboot("NE=1"));

    failEachStatement([&] { return domain().updateNEVersion("NE=1", classNamed(L"Router2")) == 0; },
                      [&] {
                          EXPECT_EQ(SecurityObjectCacheSingleton::instance()->findClassOf("NE=1")->className,
                                    L"Router");
                          EXPECT_THAT(held(alice, L"Router", "NE=1"), ElementsAre(L"Reboot"));
                      });

    EXPECT_THAT(held(alice, L"Router2", "NE=1"), ElementsAre(L"Reboot"));
}

TEST_F(ClassChange, AProviderRenumbersCommandsAndLeavesOtherGrantsAlone)
{
    registerClass(L"23_1", {L"10", L"11", L"12"});
    registerClass(L"23_2", {L"22", L"21", L"20", L"12"});
    const Operator bob = newOperator(L"bob");
    const Operator carol = newOperator(L"carol");
    addNE("NE=2", "23_1");
    grant(admin(), alice.group, request(L"23_1", "NE=2", L"10"));
    grant(admin(), bob.group, request(L"23_1", "NE=2", L"11"));
    grant(admin(), carol.group, request(L"23_1", "NE=2", L"12"));
    userGroups().allocateGroupSubResAccess(admin(), groupByID(carol.group), "NE=2",
                                           toSequence<SubResAccInfoSeq>({SubResAccInfo{"port", 1, L""}}), {});
    std::filesystem::create_directory(root.path() / "lib");
    std::filesystem::copy(Nerb::libraryPath() / "updateNEAccess.so", root.path() / "lib");

    {
        const SqlFault fault(pool(), SqlFault::containing("tbl_AccessRec"));
        EXPECT_EQ(inventory().setClass("NE=2", "23_2"), -1);
    }
    EXPECT_THAT(held(alice, L"23_1", "NE=2"), ElementsAre(L"10"));
    EXPECT_EQ(inventory().setClass("NE=2", "23_2"), 0);

    EXPECT_THAT(held(alice, L"23_2", "NE=2"), ElementsAre(L"20"));
    EXPECT_THAT(held(bob, L"23_2", "NE=2"), ElementsAre(L"22", L"21"));
    EXPECT_THAT(held(carol, L"23_2", "NE=2"), ElementsAre(L"12"));
    EXPECT_EQ(count("tbl_SubSORight"), 1);
}

} // namespace
} // namespace Nerbsm::Testing
