#include <fstream>

#include "SetWorld.h"
#include "runtime/settings/SMXMLParser.h"
#include "support/Groups.h"
#include "support/SqlFault.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char kEveryAddress[] = "0.0.0.0 ~ 255.255.255.255";

class Administration : public SetWorld {
protected:
    static ACLRecord acl(const char* ip, ACLType type = ACL_ADDRESS) { return {0, type, ip, L""}; }

    static bool admits(const char* terminal)
    {
        return refusalOf([&] { logout(login(L"alice", kAdminPassword, terminal)); }).empty();
    }

    static std::vector<std::string> page(std::uint64_t iteratorID, std::uint32_t count)
    {
        SOIDSeq_var oids;
        domain().getIterNextSOIDs(iteratorID, count, oids.out());
        return toVector(oids.in());
    }
};

TEST_F(Administration, LoginsFollowAddedChangedAndDeletedAcls)
{
    domain().addSysACL(admin(), acl(kTerminal));
    domain().deleteSysACLs(admin(), texts({kEveryAddress}));
    EXPECT_FALSE(admits("10.1.2.7"));

    domain().addSysACL(admin(), acl("10.1.2.0/24"));
    EXPECT_TRUE(admits("10.1.2.7"));
    EXPECT_FALSE(admits("10.1.2.255"));

    EventRecorder events;
    domain().modifySysACL(admin(), "10.1.2.0/24", acl("10.1.3.1 ~ 10.1.3.9", ACL_RANGE));
    EXPECT_THAT(toVector(events.of(SMEvent::kACLsChanged).at(0).payload<stringSeq>()), ElementsAre("10.1.2.0/24"));
    restart();
    EXPECT_FALSE(admits("10.1.2.7"));
    EXPECT_TRUE(admits("10.1.3.9"));

    domain().deleteSysACLs(admin(), texts({"10.1.3.1 ~ 10.1.3.9"}));
    EXPECT_FALSE(admits("10.1.3.9"));
}

TEST_F(Administration, RefusedAclChangesLeaveTheListAlone)
{
    const auto sam = signIn(L"sam");
    domain().addSysACL(sam, acl("10.0.0.1"));

    EXPECT_THROW(domain().addSysACL(admin(), acl("10.0.0.1", ACL_RANGE)), SM_EXIST_ACL);
    EXPECT_THROW(domain().addSysACL(admin(), acl("10.0.0.1/33")), SM_INVALID_ACL);
    EXPECT_THROW(domain().addSysACL(signIn(L"alice"), acl("10.0.0.2")), SM_EXCEED_RIGHT);
    EXPECT_THROW(domain().modifySysACL(admin(), "10.0.0.9", acl("10.0.0.2")), SM_UNKNOWN_ACL);
    EXPECT_THROW(domain().modifySysACL(admin(), "10.0.0.1", acl(kEveryAddress, ACL_RANGE)), SM_EXIST_ACL);
    EXPECT_THROW(domain().modifySysACL(sam, "10.0.0.1", acl("10.0.0.2")), SM_EXCEED_RIGHT);
    EXPECT_THROW(domain().deleteSysACLs(sam, texts({"10.0.0.1"})), SM_EXCEED_RIGHT);
    EXPECT_THROW(domain().deleteSysACLs(admin(), texts({"10.0.0.1", kEveryAddress})), SM_ADMIN_NO_ACL);
    EXPECT_EQ(thrownBy<SM_UNKNOWN_ACL>([&] {
                  domain().deleteSysACLs(admin(), texts({"10.0.0.1", "10.0.0.9"}));
              }).index,
              1);
    EXPECT_EQ(count("tbl_SMACL"), 2);

    setSetting("common/MaxSysCrlNum", "2");
    restart();
    EXPECT_EQ(thrownBy<SM_EXCEED_MAX_NUMBER>([&] { domain().addSysACL(admin(), acl("10.0.0.2")); }).kind, 1);
}

TEST_F(Administration, ObjectsPageThroughTheirIterator)
{
    const auto routers = toSequence<SOSeq>({SecurityObject{SO_MO, L"7_1", 0, ""}});
    std::int64_t iteratorID = 0;

    ASSERT_EQ(domain().getSecurityObjectsNew(admin(), routers, {}, iteratorID), 3);
    EXPECT_THAT(page(iteratorID, 0), IsEmpty());
    EXPECT_THAT(page(iteratorID, 2), ElementsAre("NE=1", "NE=2"));
    EXPECT_THAT(page(iteratorID, 2), ElementsAre("NE=3"));
    EXPECT_THAT(page(iteratorID, 2), IsEmpty());

    ASSERT_EQ(domain().getSecurityObjectsNew(admin(), routers, {SO_MO, L"7_1", 0, "NE=2"}, iteratorID), 1);
    domain().abortSOIDIter(iteratorID);
    EXPECT_THAT(page(iteratorID, 2), IsEmpty());
    EXPECT_THROW(domain().getSecurityObjectsNew(admin(), routers, {SO_MO, L"7_1", 0, "NE=9"}, iteratorID),
                 SM_UNKNOWN_SECURITY_OBJECT);

    SOSeq_var ofSeries;
    domain().getSOByCondition(admin(), 0, "1", ofSeries.out());
    EXPECT_THAT(toVector(ofSeries.in(), &SecurityObject::oid), testing::IsSupersetOf({"NE=1", "NE=2", "NE=3"}));
    EXPECT_THROW(domain().getSOByCondition(admin(), 1, "1", ofSeries.out()), BAD_PARAM);
}

TEST_F(Administration, ManagedObjectsAreListedAgainOnlyAfterTheyChange)
{
    const auto sam = signIn(L"sam");
    const auto own = newDeviceSet(sam, L"own");
    std::int32_t stamp = 0;
    std::uint64_t iteratorID = 0;

    ASSERT_GT(domain().getManagedSO_MDP(sam, stamp, iteratorID), 0);
    EXPECT_THAT(page(iteratorID, 10),
                testing::AllOf(testing::Contains("NE=1"), testing::Not(testing::Contains("NE=2"))));
    EXPECT_EQ(domain().getManagedSO_MDP(sam, stamp, iteratorID), -1);

    domain().addMembersOfDeviceSet(admin(), own, texts({"NE=2"}));

    ASSERT_GT(domain().getManagedSOByUserID(userID(L"sam"), stamp, iteratorID), 0);
    EXPECT_THAT(page(iteratorID, 10), testing::Contains("NE=2"));
    stamp = 0;
    ASSERT_EQ(domain().getManagedSO_MDP(admin(), stamp, iteratorID), 1);
    EXPECT_THAT(page(iteratorID, 10), ElementsAre("*"));
    EXPECT_THROW(domain().getManagedSOByUserID(kNoSuchID, stamp, iteratorID), SM_UNKNOWN_USER);
}

TEST_F(Administration, GrantsOnAnObjectAreShownToThoseWhoManageIt)
{
    const auto sam = signIn(L"sam");
    const auto routers = [](const std::vector<std::string>& oids) {
        return toSequence<SOSeq>(oids, [](const auto& oid) { return SecurityObject{SO_MO, L"7_1", 0, oid.c_str()}; });
    };

    const AuthInfoSeq grants = own(domain().getAccessBySO(sam, routers({"NE=9", "NE=1"})));

    ASSERT_EQ(grants.length(), 1);
    EXPECT_STREQ(grants[0].accessInfo.accessName.in(), L"MANAGED_RIGHT");
    EXPECT_STREQ(grants[0].groups[0].name.in(), L"Region");
    EXPECT_THROW(domain().getAccessBySO(sam, routers({"NE=1", "NE=2"})), SM_EXCEED_RIGHT);
}

TEST_F(Administration, AStartGivesAClassWithoutItsManagedRightOneThatEveryGroupHoldsOnEveryObject)
{
    const AccessInfo manage = request(L"7_1", "NE=2", L"MANAGED_RIGHT");
    ASSERT_FALSE(may(signIn(L"alice"), manage));
    for (const char* table : {"tbl_StaticTypeTable", "tbl_StaticTypeViewTable"}) {
        db()->execute(std::string("delete from ") + table +
                      " where SOClassName = '7_1' and AccessName = 'MANAGED_RIGHT'");
    }

    restart();

    EXPECT_EQ(count("tbl_StaticTypeTable where SOClassName = '7_1' and AccessName = 'MANAGED_RIGHT'"), 1);
    EXPECT_TRUE(may(signIn(L"alice"), manage));
    EXPECT_TRUE(may(signIn(L"sam"), request(L"7_1", "NE=3", L"MANAGED_RIGHT")));
}

TEST_F(Administration, RestrictedModeBindsTheSuperUserUntilItIsSwitchedOff)
{
    EventRecorder events;
    EXPECT_EQ(domain().setSystemRestricted(2), DomainManagerImpl::kRestrictionRefused);

    EXPECT_EQ(domain().setSystemRestricted(1), 0);
    EXPECT_EQ(domain().setSystemRestricted(1), 0);
    EXPECT_TRUE(domain().isSystemRestricted());
    EXPECT_FALSE(may(admin(), reboot("NE=1")));

    EXPECT_EQ(domain().setSystemRestricted(0), 0);
    EXPECT_TRUE(may(admin(), reboot("NE=1")));
    EXPECT_EQ(events.of(SMEvent::kRestrictedModeSwitched).size(), 2);
}

TEST_F(Administration, ARefreshBringsRowsWrittenFromOutsideIntoLiveSessions)
{
    const auto alice = signIn(L"alice");
    const auto sam = signIn(L"sam");
    const AccessInfo seeing = request(L"7_1", "NE=1", L"MANAGED_RIGHT");
    const auto move = [](std::int32_t from, std::int32_t to) {
        db()->execute("update tbl_SMGroupUserMap set GroupID = :1 where GroupID = :2 and UserID = 551", to, from);
    };
    move(kOperators, kRegionAdmins);
    {
        const SqlFault fault(pool(), SqlFault::containing("from tbl_SMUser"));
        EXPECT_EQ(domain().refreshUserAndGroupCache(), 1025);
    }
    EXPECT_FALSE(domain().refreshAllImportData({}));
    EXPECT_FALSE(may(alice, seeing));

    EXPECT_EQ(domain().refreshUserAndGroupCache(), 0);
    EXPECT_TRUE(may(alice, seeing));

    move(kRegionAdmins, kOperators);
    db()->execute("update tbl_AccessRec set SOID = 'NE=2' where SOID = 'NE=1'");
    EventRecorder events;
    EXPECT_TRUE(domain().refreshAllImportData(admin()));
    EXPECT_FALSE(may(sam, seeing));
    EXPECT_TRUE(may(sam, request(L"7_1", "NE=2", L"MANAGED_RIGHT")));
    EXPECT_FALSE(may(alice, request(L"7_1", "NE=2", L"MANAGED_RIGHT")));
    EXPECT_EQ(events.of(SMEvent::kImportedDataReloaded).at(0).payload<UserNameSeq>().length(), 3);
}

TEST_F(Administration, TheLawTextFollowsItsFileAndItsSwitch)
{
    using Law = std::tuple<int, bool, std::wstring>;
    const auto law = [] {
        bool shown = false;
        CORBA::WString_var text;
        const int result = DomainManagerSingleton::instance()->getLaw(shown, text.out());
        return Law(result, shown, text.in());
    };
    const auto file = SMXMLParser::localeFile("law.txt");
    const auto rewrite = [&](const std::string& text, std::chrono::seconds later) {
        const auto modified = std::filesystem::last_write_time(file) + later;
        std::ofstream(file) << text;
        std::filesystem::last_write_time(file, modified);
    };

    rewrite("first", 0s);
    EXPECT_EQ(law(), Law(0, true, L"first"));
    rewrite("unnoticed", 0s);
    EXPECT_EQ(law(), Law(0, true, L"first"));
    rewrite(std::string(2047, 'x') + "\u00e9", 1s);
    EXPECT_EQ(law(), Law(0, true, std::wstring(2047, L'x')));

    setSetting("lawParam/lawContent", "missing.txt");
    EXPECT_EQ(law(), Law(1, true, L""));
    setSetting("lawParam/Open", "yes");
    EXPECT_EQ(law(), Law(0, false, L""));
}

// A caller gets a switch as the file has it, even one that the service itself does not use as it stands.
TEST_F(Administration, TheConfSwitchesReachCallersAsTheFileWritesThem)
{
    setConfValue("PasswordEncrypAlg", "9");
    setConfValue("NotShowLastLoginNameFlag", "");
    Nerbcommon::ParamList_var params;
    domain().getSMConf(admin(), params.out());
    std::vector<std::pair<std::string, std::string>> given;
    for (const Nerbcommon::Param& param : toVector(params.in())) {
        given.emplace_back(param.name.in(), param.value.in());
    }
    EXPECT_THAT(given, ElementsAre(std::pair<std::string, std::string>{"PasswordEncrypAlg", "9"},
                                   std::pair<std::string, std::string>{"ldapServerSupportSSO", "0"},
                                   std::pair<std::string, std::string>{"NotShowLastLoginNameFlag", "0"}));
}

TEST_F(Administration, TheEventCountersMoveWithChangesAndNotWithAsking)
{
    const std::int32_t group = createGroup(admin(), L"Spare");
    settle();
    const std::int32_t lastNumber = domain().getCurMaxSeriesNO();
    const std::int32_t lastRightsChange = domain().getEventID();
    EXPECT_EQ(domain().getCurMaxSeriesNO(), lastNumber);
    EXPECT_EQ(domain().getEventID(), lastRightsChange);

    userGroups().deleteUserGroup(admin(), groupByID(group));
    settle();

    EXPECT_GT(domain().getCurMaxSeriesNO(), lastNumber);
    EXPECT_EQ(domain().getEventID(), lastRightsChange + 1);
}

TEST_F(Administration, SettingsThatNameTheSuperUserOrChangeLoginsNeedTheRightToken)
{
    defUserandGroup_var names;
    EXPECT_THROW(domain().getDefUserandGroup({}, names.out()), SM_INVALID_TOKEN);
    domain().getDefUserandGroup(signIn(L"alice"), names.out());
    EXPECT_STREQ(names->superUser.in(), kAdmin);

    EventRecorder events;
    EXPECT_THROW(domain().reLoad3AConf(admin()), SM_EXCEED_RIGHT);
    domain().reLoad3AConf(serviceToken());
    EXPECT_THAT(events.of(SMEvent::kAuthConfigReloaded), IsEmpty());
}

} // namespace
} // namespace Nerbsm::Testing
