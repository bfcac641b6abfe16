#include "TopologyWorld.h"
#include "platform/crypto/NerbRSACipher.h"
#include "platform/password/EPassword.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<std::wstring> namesIn(const UserNameSeq& users)
{
    return toVector(users, &UserName::name);
}

void addNEUser(const SecurityToken& by, const std::string& dn)
{
    std::string key;
    NerbRSACipher::getRSAPublicKey(key);
    const NEUser user{0,
                      {SO_MO, L"Router", 0, dn.c_str()},
                      "Local",
                      L"root",
                      EPassword::toPasswordString(NerbRSACipher::encryptWithPubKey("ne-secret", key)),
                      L""};
    DomainManagerSingleton::instance()->createNEUser(by, toSequence<NEUserSeq>({user}));
}

std::size_t cachedNEUsers()
{
    return SMRelCacheMgr::instance()->getChildrenByClass(SMClass::kNEUser).size();
}

/// Stands in for the inventory while it lives: it gives NEs in a first page of one, and fails one kind of query.
class FailingInventory : public IfSMEAMAPI {
public:
    enum class Query { FirstPage, NextPage, OneNE };

    explicit FailingInventory(Query failing) : m_failing(failing), m_real(EAMAPISingleton::release())
    {
        EAMAPISingleton::init(this);
    }
    ~FailingInventory() override
    {
        static_cast<void>(EAMAPISingleton::release());
        EAMAPISingleton::init(m_real);
    }

    std::int32_t QueryNE(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq& attributes, const std::string& filter,
                         std::int32_t, Nerbeam::NESeq& page, std::int64_t& handle, std::int32_t& error) override
    {
        return m_failing == (dns.length() == 0 ? Query::FirstPage : Query::OneNE) ||
               m_real->QueryNE(dns, attributes, filter, 1, page, handle, error);
    }
    std::int32_t QueryNENext(std::int32_t size, std::int64_t& handle, Nerbeam::NESeq& page,
                             std::int32_t& error) override
    {
        return m_failing == Query::NextPage || m_real->QueryNENext(size, handle, page, error);
    }
    std::int32_t QuerySubnet(const Nerbeam::DNSeq&, const Nerbeam::AttrTagSeq&, const std::string&, std::int32_t,
                             Nerbeam::SubnetSeq&, std::int64_t&, std::int32_t&) override
    {
        return 1;
    }
    std::int32_t QuerySubnetNext(std::int32_t, std::int64_t&, Nerbeam::SubnetSeq&, std::int32_t&) override { return 1; }
    std::int32_t QueryRelationByDN(const Nerbeam::DNSeq&, std::int32_t, Nerbeam::DNRelationSeq&, std::int32_t&) override
    {
        return 1;
    }
    std::int32_t GetSubnetTypeInfo(const Nerbeam::TypeIDSeq&, Nerbeam::TypeInfoSeq&, std::int32_t&) override
    {
        return 1;
    }
    bool IsEAMAvailable() override { return true; }

private:
    Query m_failing;
    IfSMEAMAPI* m_real;
};

class Reconciliation : public Topology {
protected:
    /// The element manager loses an NE while the service is down.
    void loseWhileStopped(const std::string& dn)
    {
        stop();
        root.write("var/inventory.txt", root.read("var/inventory.txt") + R"({"kind":"removed","dn":")" + dn + "\"}\n");
        start();
        alice.token = login(L"alice");
    }
};

TEST_F(Reconciliation, TheStartMirrorsManagedSubnetsAndTheTimerRegisteredNEs)
{
    constexpr std::int32_t kUnmanaged = 7;
    Nerb::InventoryNode unregistered = neNode("NE=2", "Router");
    unregistered.registered = false;
    inventory().addUnmanagedType(kUnmanaged);
    inventory().import({subnetNode("SN=1"), subnetNode("SN=2", "SN=1", kUnmanaged), neNode("NE=1", "Router", "SN=2"),
                        unregistered, neNode("NE=3", "NoSuchClass")});
    restart();

    EXPECT_TRUE(isObject("/") && isObject("SN=1"));
    EXPECT_FALSE(isObject("SN=2") || isObject("NE=1"));
    EXPECT_EQ(deviceSetOfSubnet("SN=2"), 0);
    grantSubnet(alice, deviceSetOfSubnet("SN=1"));

    pass(15min);

    EXPECT_TRUE(may(login(L"alice"), reboot("NE=1")));
    EXPECT_FALSE(isObject("NE=2") || isObject("NE=3"));
}

TEST_F(Reconciliation, AVanishedNEGoesWithItsGrantsAndUsersButOnlyOnTheElementManagersWord)
{
    for (const char* dn : {"NE=1", "NE=2", "NE=3"}) {
        addNE(dn, "Router");
        grant(admin(), alice.group, reboot(dn));
    }
    addNEUser(admin(), "NE=3");
    loseWhileStopped("NE=3");

    using enum FailingInventory::Query;
    for (const auto query : {FirstPage, NextPage, OneNE}) {
        const FailingInventory failing(query);
        reconcile();
        EXPECT_TRUE(may(alice.token, reboot("NE=2")) && may(alice.token, reboot("NE=3")));
    }
    reconcile();

    EXPECT_TRUE(may(alice.token, reboot("NE=2")));
    EXPECT_FALSE(isObject("NE=3"));
    EXPECT_EQ(count("tbl_AccessRec where SOID = 'NE=3'"), 0);
    EXPECT_EQ(cachedNEUsers(), 0U);
}

TEST_F(Reconciliation, AnUnreadableInventoryRemovesNothingAndIsPickedUpOnceMended)
{
    grantSubnet(alice, addSubnet("SN=1"));
    addNE("NE=1", "Router", "SN=1");
    stop();
    const std::string sound = root.read("var/inventory.txt");
    root.write("var/inventory.txt", "");
    start();
    reconcile();
    EXPECT_TRUE(isObject("SN=1") && isObject("NE=1"));

    root.write("var/inventory.txt", sound);
    reconcile();

    EXPECT_TRUE(may(login(L"alice"), reboot("NE=1")));
}

TEST_F(Topology, ANewNEIsManagedByItsCreatorAndByTheHoldersOfItsSubnet)
{
    const Operator creator = newOperator(L"bob");
    const Operator stranger = newOperator(L"carol");
    grantSubnet(alice, addSubnet("SN=1"));
    EventRecorder events;

    addNE("NE=1", "Router", "SN=1", "bob");

    const AccessInfo manage = request(L"Router", "NE=1", L"MANAGED_RIGHT");
    EXPECT_TRUE(may(creator.token, manage));
    EXPECT_TRUE(may(alice.token, manage));
    EXPECT_FALSE(may(stranger.token, manage));
    const auto added = events.of(SMEvent::kSecurityObjectsAdded);
    ASSERT_EQ(added.size(), 1U);
    const auto& update = added[0].payload<ManagedSOUpdateAppend>();
    EXPECT_THAT(namesIn(update.users), ElementsAre(L"alice", L"bob"));
    EXPECT_THAT(toVector(update.groups, &UserGroupNameIntoDB::intoDB), ElementsAre(0, 1));

    EXPECT_EQ(inventory().create(neNode("NE=2", "Router"), "nobody"), 1);
    EXPECT_EQ(inventory().create(neNode("NE=3", "NoSuchClass"), "bob"), 1);
    EXPECT_FALSE(isObject("NE=2") || isObject("NE=3"));
}

TEST_F(Topology, CreatingAndDeletingAnNEAreAllOrNothing)
{
    Nerbeam::NE ne = Nerb::toNE(neNode("NE=1", "Router"));
    ne.creator = "alice";
    const AccessInfo manage = request(L"Router", "NE=1", L"MANAGED_RIGHT");
    failEachStatement([&] { return domain().createNE(ne) == 0; },
                      [&] {
                          EXPECT_FALSE(isObject("NE=1"));
                          EXPECT_EQ(count("tbl_AccessRec where SOID = 'NE=1'"), 0);
                      });
    addNEUser(admin(), "NE=1");

    failEachStatement([&] { return domain().deleteNE({"NE=1"}) == 0; },
                      [&] {
                          EXPECT_TRUE(isObject("NE=1") && may(alice.token, manage));
                          EXPECT_EQ(cachedNEUsers(), 1U);
                      });

    EXPECT_FALSE(isObject("NE=1"));
    EXPECT_EQ(cachedNEUsers(), 0U);
    addNE("NE=1", "Router");
    EXPECT_FALSE(may(alice.token, manage));
}

TEST_F(Topology, AMoveShiftsAccessAndTellsOnlyThoseWhoGainOrLose)
{
    const Operator south = newOperator(L"bob");
    const Operator country = newOperator(L"carol");
    grantSubnet(country, addSubnet("SN=0"));
    grantSubnet(alice, addSubnet("SN=1", "SN=0"));
    grantSubnet(south, addSubnet("SN=2", "SN=0"));
    addNE("NE=1", "Router", "SN=1");
    const auto holders = [&] {
        return std::vector{may(alice.token, reboot("NE=1")), may(south.token, reboot("NE=1")),
                           may(country.token, reboot("NE=1"))};
    };
    EventRecorder events;

    inventory().move("NE=1", "SN=2");
    EXPECT_THAT(holders(), ElementsAre(false, true, true));
    domain().rollbackMoveNE(toSequence<Nerbeam::DNPairSeq>({Nerbeam::DNPair{"NE=1", "SN=1"}}));
    EXPECT_THAT(holders(), ElementsAre(true, false, true));
    inventory().move("SN=1", "/");
    EXPECT_THAT(holders(), ElementsAre(true, false, false));

    const auto told = events.of(SMEvent::kUserRightsChanged);
    ASSERT_EQ(told.size(), 3U);
    EXPECT_THAT(namesIn(told[0].payload<UserNameSeq>()), ElementsAre(L"alice", L"bob"));
    EXPECT_THAT(namesIn(told[1].payload<UserNameSeq>()), ElementsAre(L"alice", L"bob"));
    EXPECT_THAT(namesIn(told[2].payload<UserNameSeq>()), ElementsAre(L"carol"));
}

TEST_F(Topology, ASubnetsSetFollowsItsLabelAndGoesWithItUnaudited)
{
    const std::int32_t setID = addSubnet("SN=1");
    grantSubnet(alice, setID);
    addNE("NE=1", "Router", "SN=1");
    const std::size_t audited = auditRecords().size();
    addSubnet("SN=2");

    EXPECT_EQ(inventory().setLabel("SN=1", "North"), 0);
    {
        const SqlFault fault(pool(), SqlFault::containing("tbl_DeviceSet"));
        EXPECT_EQ(inventory().setLabel("SN=1", "South"), 1);
    }
    EXPECT_EQ(count("tbl_DeviceSet where device_set_id = :1 and device_set_name = 'North'", setID), 1);
    const Nerbeam::ModifyAttrEvt back{"SN=1",
                                      toSequence<Nerbeam::ModifyAttrSeq>({Nerbeam::ModifyAttr{"label", "Old North"}})};
    EXPECT_EQ(domain().rollbackModifySubnetSeq(toSequence<Nerbeam::ModifyInfoSeq>({back})), 0);
    EXPECT_EQ(count("tbl_DeviceSet where device_set_id = :1 and device_set_name = 'Old North'", setID), 1);

    EXPECT_EQ(inventory().remove("SN=1"), 0);
    EXPECT_FALSE(isObject("SN=1"));
    EXPECT_EQ(deviceSetOfSubnet("SN=1"), 0);
    EXPECT_FALSE(may(alice.token, reboot("NE=1")));
    EXPECT_EQ(auditRecords().size(), audited);

    EXPECT_EQ(inventory().setRegistered("NE=1", false), 0);
    EXPECT_FALSE(isObject("NE=1"));
}

TEST_F(Topology, ApplicationsRegisterAndWithdrawObjectsWithACodeForEach)
{
    registerClass(L"Report", {L"Read"}, SO_APP);
    const std::string full = std::to_string(idOfAccess(L"Report", L"*", SO_APP)) + '#';
    const auto call = [&](auto operation, const std::vector<std::pair<std::string, std::wstring>>& objects) {
        SOSeq records;
        for (const auto& [oid, className] : objects) {
            append(records, SecurityObject{SO_APP, className.c_str(), 0, oid.c_str()});
        }
        longSeq_var codes;
        const std::int32_t result = (domain().*operation)(alice.token, records, codes);
        return std::pair(result, toVector(codes.in()));
    };
    const auto create = &DomainManagerImpl::createSO;
    const auto withdraw = &DomainManagerImpl::deleteSO;
    using testing::Pair;

    EXPECT_THAT(call(create, {}), Pair(0, IsEmpty()));
    EXPECT_THAT(call(create, {{full + "daily", L"Report"},
                              {full + "daily", L"Report"},
                              {"other", L"NoSuchClass"},
                              {full + "weekly", L"Report"}}),
                Pair(96, ElementsAre(0, 45, 60, 0)));
    EXPECT_THAT(call(create, {{full + "daily", L"Report"}}), Pair(97, ElementsAre(45)));
    const AccessInfo read = request(L"Report", "daily", L"Read", SO_APP);
    grant(admin(), alice.group, read);
    ASSERT_TRUE(may(alice.token, read));

    EXPECT_THAT(call(withdraw, {{"daily", L""}, {"other", L""}, {full + "weekly", L""}}),
                Pair(96, ElementsAre(0, 15, 0)));
    EXPECT_FALSE(isObject(full + "daily") || isObject(full + "weekly"));
    call(create, {{full + "daily", L"Report"}});
    EXPECT_FALSE(may(alice.token, read));

    logout(alice.token);
    EXPECT_THROW(call(withdraw, {}), SM_INVALID_TOKEN);
}

TEST_F(Topology, SubResourceRightsFollowRenamesAndDeletions)
{
    addNE("NE=1", "Router");
    const auto part = [](const char* oid, std::int32_t type) { return SubResAccInfo{oid, type, L""}; };
    const auto held = [&] {
        Nerbcommon::StringSeq_var oids;
        userGroups().queryGroupSubRes(admin(), groupNamed(L"_private_alice"), "NE=1", 0, oids);
        EXPECT_EQ(count("tbl_SubSORight"), static_cast<int>(oids->length()));
        return toVector(oids.in());
    };
    domain().addSubResAccBySelf(alice.token, "NE=1",
                                toSequence<SubResAccInfoSeq>({part("a", 1), part("a", 1), part("b", 2), part("c", 2)}));
    EXPECT_THAT(held(), ElementsAre("a", "b", "c"));
    EXPECT_EQ(lastAudit()["result"], 0);
    EventRecorder events;

    domain().transformSubResAcc("NE=1", part("a", 1), part("z", 3));
    domain().deleteSubResWithType("NE=1", texts({"b", "z", "c"}), ids({2, 1}));
    EXPECT_THAT(held(), ElementsAre("c", "z"));
    domain().deleteSubRes("NE=1", texts({"z"}));
    EXPECT_THAT(held(), ElementsAre("c"));

    EXPECT_THROW(domain().deleteSubRes("NE=404", texts({"c"})), SM_UNKNOWN_SECURITY_OBJECT);
    EXPECT_EQ(events.of(SMEvent::kSubResourceRightsChanged).size(), 3U);
}

} // namespace
} // namespace Nerbsm::Testing
