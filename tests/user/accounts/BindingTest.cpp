#include "AccountFixture.h"
#include "db/engine/SMDBEngine.h"
#include "platform/password/EPassword.h"
#include "session/acl/ACLManager.h"

namespace Nerbsm::Testing {
namespace {

using Texts = std::vector<std::string>;

class Bindings : public Accounts {
protected:
    Bindings() { createUser(admin(), L"alice"); }

    static std::vector<std::wstring> groupsOfAlice()
    {
        return toVector(own(users().getAllGroupsOfUser(alice())), &UserGroupName::name);
    }

    static UserName alice() { return userNamed(L"alice"); }

    static NEUser neUser(const char* oid, const wchar_t* name)
    {
        return {0, {SO_MO, L"Router", 0, oid}, "Local", name};
    }

    void addNEUsers(const std::vector<NEUser>& neUsers)
    {
        for (int id = 7000; const NEUser& user : neUsers) {
            db()->execute(
                "insert into tbl_SMNEUser (NEUserID, nerb_name, nerb_neclass, nerb_neoid, nerb_neusername) "
                "values (:1, 'Local', 'Router', :2, :3)",
                ++id, user.ne.oid.in(), user.name.in());
            SMRelCacheMgr::instance()->addNEUser(
                L"Router:" + widen(user.ne.oid.in()) + L":Local:" + user.name.in() + L":112-119", id);
        }
    }

    std::string allocate(const std::vector<NEUser>& bound, const std::vector<NEUser>& unbound = {})
    {
        return refusalOf([&] {
            users().allocateNEUser(admin(), alice(), toSequence<NEUserSeq>(bound), toSequence<NEUserSeq>(unbound));
        });
    }
};

TEST_F(Bindings, ALiveSessionGainsAndLosesAGroupsRightsAtOnce)
{
    const auto session = login(L"alice");
    const auto checkSum = users().getUserCheckSum(alice());
    EXPECT_FALSE(mayReboot(session));

    joinGroups(admin(), L"alice", {L"Operators", L"Operators"});
    EXPECT_TRUE(mayReboot(session));
    EXPECT_EQ(count("tbl_SMGroupUserMap where GroupID = :1", kOperators), 1);
    EXPECT_NE(users().getUserCheckSum(alice()), checkSum);

    leaveGroups(admin(), L"alice", {L"Unknown", L"_private_alice", L"Operators"});
    EXPECT_FALSE(mayReboot(session));
    EXPECT_EQ(users().getUserCheckSum(alice()), checkSum);
    restart();
    EXPECT_THAT(groupsOfAlice(), IsEmpty());
}

TEST_F(Bindings, RefusedMembershipsChangeNothing)
{
    const auto manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
    const auto regional = login(userIn(admin(), L"rita", {L"Regional"}));
    createUser(regional, L"mine");
    const auto joining = [](const SecurityToken& by, const wchar_t* user, const std::vector<std::wstring>& groups) {
        return refusalOf([&] { joinGroups(by, user, groups); });
    };
    const int memberships = count("tbl_SMGroupUserMap");

    EXPECT_EQ(joining(manager, kAdmin, {L"Operators"}), "SM_EXCEED_RIGHT");
    EXPECT_EQ(joining(manager, L"manager", {L"Operators"}), "SM_EXCEED_RIGHT");
    EXPECT_EQ(joining(manager, L"alice", {L"Operators", L"Unknown"}), "SM_UNKNOWN_GROUP");
    EXPECT_EQ(joining(manager, L"alice", {L"_private_Administrator"}), "SM_UNKNOWN_GROUP");
    EXPECT_EQ(joining(manager, L"rita", {L"SMManagers"}), "SM_SMGROUPRIGHT_RESTRICT");
    EXPECT_EQ(joining(regional, L"alice", {L"Operators"}), "SM_EXCEED_RIGHT");
    EXPECT_EQ(joining(regional, L"mine", {L"Administrators"}), "SM_EXCEED_RIGHT");
    EXPECT_EQ(joining(login(L"alice"), L"mine", {L"Operators"}), "SM_EXCEED_RIGHT");
    EXPECT_EQ(count("tbl_SMGroupUserMap"), memberships);

    EXPECT_EQ(joining(regional, L"mine", {L"Operators"}), "");
}

TEST_F(Bindings, OnlyAGroupWithAuthorityRaisesTheAlarm)
{
    const auto before = alarms().size();
    joinGroups(admin(), L"alice", {L"Operators"});
    EXPECT_THAT(alarms(), SizeIs(before));

    joinGroups(admin(), L"alice", {L"Administrators"});

    EXPECT_THAT(alarms(), SizeIs(before + 1));
    EXPECT_TRUE(users().isInAdmins(L"alice"));
    EXPECT_EQ(users().isInAdminORSMManagersGroup(login(L"alice")), 1);
    EXPECT_EQ(users().isInAdminORSMManagersGroup(admin()), 3);
}

TEST_F(Bindings, AnACLLimitsWhereTheUserLogsInFrom)
{
    std::int32_t id = 0;
    ASSERT_EQ(ACLManagerSingleton::instance()->addSysACL({0, ACLType(0), "192.0.2.7", L""}, id), ACLResult::Done);
    const auto binding = [](const SecurityToken& by, const UserName& user, const Texts& acls) {
        return [=] { users().setUserACLs(by, user, toSequence<Nerbcommon::StringSeq>(acls)); };
    };

    binding(admin(), alice(), {"192.0.2.7"})();
    EXPECT_EQ(thrownBy<SM_UNKNOWN_ACL>(binding(admin(), alice(), {"192.0.2.7", "sysACL"})).index, 1);
    EXPECT_THROW(login(L"alice"), SM_LOGIN_FAILURE);
    EXPECT_TRUE(isLive(login(L"alice", kPassword, "192.0.2.7")));

    const auto manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
    expectRefusal("SM_EXCEED_RIGHT", LogResult::ExceedRight,
                  binding(manager, userNamed(L"administrator"), {"192.0.2.7"}));
    expectRefusal("SM_EXCEED_RIGHT", LogResult::ExceedRight, binding(admin(), userNamed(kAdmin), {}));
}

TEST_F(Bindings, NEUsersAreBoundOnceAndComeBackWithATransferPassword)
{
    const NEUser first = neUser("NE=1", L"first");
    const NEUser second = neUser("NE=2", L"second");
    addNEUsers({first, second});

    EXPECT_EQ(allocate({first, second, first}), "");
    EXPECT_EQ(allocate({}, {first, neUser("NE=1", L"nobody")}), "SM_UNKNOWN_NEUSER");
    EXPECT_EQ(allocate({first}, {first}), "");

    EXPECT_EQ(count("tbl_SMUserNEUserMap"), 2);
    const auto found = own(users().getNEUserInfo(admin(), alice(), toSequence<SOSeq>({second.ne})));
    ASSERT_EQ(found.length(), 1U);
    EXPECT_STREQ(found[0].name, L"second");
    EXPECT_EQ(toVector(found[0].password), toVector(sent("pw")));
    EXPECT_EQ(allocate(std::vector(254, first)), "SM_EXCEED_MAX_NUMBER");
}

TEST_F(Bindings, ThePolicyCanForbidASecondAccountOnOneNE)
{
    setSetting("neuser/policy/AllowMultiNEUserToUser", "NO");
    restart();
    const NEUser first = neUser("NE=1", L"first");
    const NEUser second = neUser("NE=1", L"second");
    addNEUsers({first, second});
    ASSERT_EQ(allocate({first}), "");

    EXPECT_EQ(allocate({second}), "SM_FORBID_MULTI_NEUSER_TO_USER");
    EXPECT_EQ(allocate({second}, {first}), "");
}

TEST_F(Bindings, SubResourcesGoToThePrivateGroupAndAreSeenWithThoseOfOtherGroups)
{
    const auto ports = [](const Texts& oids) {
        return toSequence<SubResAccInfoSeq>(oids, [](const auto& oid) { return SubResAccInfo{oid.c_str(), 1, L""}; });
    };
    const auto heldBy = [](const SecurityToken& asker) {
        Nerbcommon::StringSeq_var oids;
        users().queryUserSubRes(asker, alice(), "NE=1", 1, oids.out());
        return toVector(oids.in());
    };
    db()->execute("insert into tbl_SubSORight values (:1, 'NE=1', 'a', 0, 1), (:1, 'NE=1', 'd', 0, 1)", kOperators);
    joinGroups(admin(), L"alice", {L"Operators"});

    users().allocateUserSubResAccess(admin(), alice(), "NE=1", ports({"a", "b", "x"}), ports({"x"}));
    users().copySubResAccess(admin(), alice(),
                             toSequence<CopySubResAccInfoSeq>({CopySubResAccInfo{"NE=1", "c", 0, 1}}));

    EXPECT_EQ(heldBy(login(L"alice")), (Texts{"a", "b", "c", "d"}));
    EXPECT_THROW(heldBy(login(userIn(admin(), L"bob"))), CORBA::UNKNOWN);
    EXPECT_THROW(users().allocateUserSubResAccess(admin(), alice(), "NE=9", ports({"a"}), {}),
                 SM_UNKNOWN_SECURITY_OBJECT);
}

TEST_F(Bindings, TheObjectsOfAnAccessAreThoseOfAllTheUsersGroups)
{
    const auto objectsOf = [](const wchar_t* user, const wchar_t* access) {
        Nerbcommon::StringSeq_var oids;
        users().getSOByUserAndOp(userNamed(user), {SO_MO, L"Router", L"*", access}, oids.out());
        return toVector(oids.in());
    };
    EXPECT_THAT(objectsOf(L"alice", L"Reboot"), IsEmpty());

    joinGroups(admin(), L"alice", {L"Operators"});

    EXPECT_EQ(objectsOf(L"alice", L"Reboot"), Texts{"NE=1"});
    EXPECT_EQ(objectsOf(kAdmin, L"Reboot"), (Texts{"NE=1", "NE=2"}));
    EXPECT_THROW(objectsOf(L"alice", L"Fly"), SM_UNKNOWN_SO_CLASS_ACCESSID);
}

TEST_F(Bindings, OnlyOnesOwnAccountAndGroupsCanBeReadWithoutARight)
{
    const auto session = login(L"alice");
    const auto reading = [&](const UserName& user) {
        UserAccount_var account;
        bool ignoreDurations = false;
        users().getAccountInfo(session, user, true, ignoreDurations, account.out());
        return account->isOnline;
    };

    EXPECT_TRUE(reading(userNamed(L"Alice")));
    EXPECT_THROW(reading({userID(kAdmin), L"alice"}), SM_EXCEED_RIGHT);
    EXPECT_THROW(own(users().getAllUserGroups(session, userNamed(kAdmin))), SM_EXCEED_RIGHT);

    createUser(admin(), L"offline");
    UserAccountSeq_var states;
    users().loadAllUsersStatus(admin(), L"", states.out());
    EXPECT_THAT(toVector(states.in(), &UserAccount::isOnline), ElementsAre(true, true, false));
}

} // namespace
} // namespace Nerbsm::Testing
