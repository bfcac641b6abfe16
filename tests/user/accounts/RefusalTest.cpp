// What the operations on a user's bindings and names refuse, and that a refusal changes nothing.

#include "AccountFixture.h"
#include "support/Accounts.h"

namespace Nerbsm::Testing {
namespace {

using enum LogResult;

/// SM managers are protected. The manager and his colleague are such; rita, of Regional, manages only her own user.
class Refusals : public Accounts {
protected:
    Refusals()
    {
        setSetting("common/SMRightRestrict", "1");
        restart();
        manager = login(userIn(admin(), L"manager", {L"SMManagers"}));
        regional = login(userIn(admin(), L"rita", {L"Regional"}));
        plain = login(userIn(admin(), L"alice"));
        ended = login(L"manager");
        logout(ended);
        userIn(admin(), L"colleague", {L"SMManagers"});
        createUser(regional, L"mine");
    }

    /// Each call throws its exception and leaves one audit record of a failure, and `table` keeps its rows.
    static void expectFailures(const std::string& table,
                               const std::vector<std::pair<const char*, std::function<void()>>>& cases)
    {
        const int rows = count(table);
        for (int index = 0; const auto& [exception, work] : cases) {
            SCOPED_TRACE(index++);
            const std::size_t records = auditRecords().size();
            EXPECT_EQ(refusalOf(work), exception);
            EXPECT_EQ(auditRecords().size(), records + 1);
            EXPECT_EQ(lastAudit()["result"], 1);
            EXPECT_EQ(count(table), rows);
        }
    }

    SecurityToken manager;
    SecurityToken regional;
    SecurityToken plain;
    SecurityToken ended;
};

TEST_F(Refusals, OfAnACLBinding)
{
    setUserType(userIn(admin(), L"remote"), REMOTE_USER);
    setUserType(userIn(admin(), L"north"), EXTERNAL_USER);
    const auto binding = [](const SecurityToken& by, const UserName& user, const std::vector<std::string>& acls = {}) {
        return [=] { users().setUserACLs(by, user, toSequence<Nerbcommon::StringSeq>(acls)); };
    };
    const UserName alice = userNamed(L"alice");
    const auto withFault = [&] {
        const SqlFault fault(pool(), SqlFault::containing("delete from tbl_SMUserACLMap"));
        binding(manager, alice)();
    };
    const int bindings = count("tbl_SMUserACLMap");

    expectRefused({
        {"no right", binding(plain, alice), "SM_EXCEED_RIGHT", ExceedRight},
        {"not managed", binding(regional, alice), "SM_EXCEED_RIGHT", ExceedRight},
        {"no user", binding(manager, userNamed(L"nobody")), "SM_UNKNOWN_USER", UnknownUser},
        {"protected", binding(manager, userNamed(L"colleague")), "SM_SMGROUPRIGHT_RESTRICT", GroupRightRestricted},
        {"remote", binding(admin(), userNamed(L"remote")), "SM_SMGROUPRIGHT_RESTRICT", GroupRightRestricted},
        {"northbound", binding(admin(), userNamed(L"north")), "SM_EXCEED_RIGHT", ExceedRight},
        {"no such ACL", binding(manager, alice, {"192.0.2.99"}), "SM_UNKNOWN_ACL", UnknownAcl},
        {"database", withFault, "SM_DB_ERROR", DbError},
    });
    EXPECT_EQ(count("tbl_SMUserACLMap"), bindings);
    EXPECT_TRUE(logsIn(L"alice"));

    EventRecorder events;
    binding(manager, alice)();
    EXPECT_THAT(lastAuditDetail(), HasSubstr(narrow(textOf(NoAclBound))));
    EXPECT_THAT(events.of(SMEvent::kACLsChanged), SizeIs(1));
    EXPECT_FALSE(logsIn(L"alice"));
}

TEST_F(Refusals, OfALogoutTime)
{
    const auto setting = [](const SecurityToken& by, const UserName& user) {
        return [=] { users().setUserInactivePolicy(by, user, true, 30); };
    };
    const UserName alice = userNamed(L"alice");
    const auto withFault = [&] {
        const SqlFault fault(pool(), SqlFault::containing("update tbl_SMUser"));
        setting(manager, alice)();
    };

    expectRefused({
        {"no right", setting(plain, alice), "SM_EXCEED_RIGHT", ExceedRight},
        {"not managed", setting(regional, alice), "SM_EXCEED_RIGHT", ExceedRight},
        {"no user", setting(manager, userNamed(L"nobody")), "SM_UNKNOWN_USER", UnknownUser},
        {"super user by id", setting(manager, {userID(kAdmin), L"alice"}), "SM_EXCEED_RIGHT", ExceedRight},
        {"database", withFault, "SM_MIT_ERROR", MitError},
    });
}

TEST_F(Refusals, OfAChangeOfGroups)
{
    joinGroups(admin(), L"alice", {L"Clerks"});
    const auto joining = [](const SecurityToken& by, const wchar_t* user, const wchar_t* group) {
        return [=] { joinGroups(by, user, {group}); };
    };
    const auto leaving = [](const SecurityToken& by, std::int32_t user, const UserGroupName& group) {
        return [=] { users().allocateGroups(by, user, {}, toSequence<UserGroupNameSeq>({group})); };
    };
    const auto failing = [](const char* statement, const auto& work) {
        return [=] {
            const SqlFault fault(pool(), SqlFault::containing(statement));
            work();
        };
    };
    UserGroupName unknownID = groupNamed(L"Clerks");
    unknownID.id = 4711;
    const std::int32_t alice = userID(L"alice");
    EventRecorder events;

    expectFailures(
        "tbl_SMGroupUserMap",
        {{"SM_UNKNOWN_USER", leaving(manager, 4711, groupNamed(L"Clerks"))},
         {"SM_UNKNOWN_GROUP", leaving(manager, alice, unknownID)},
         {"SM_SMGROUPRIGHT_RESTRICT", joining(manager, L"colleague", L"Operators")},
         {"SM_SMGROUPRIGHT_RESTRICT", joining(manager, L"alice", L"SMManagers")},
         {"SM_MIT_ERROR", failing("insert into tbl_SMGroupUserMap", joining(manager, L"alice", L"Operators"))},
         {"SM_MIT_ERROR", failing("delete from tbl_SMGroupUserMap", leaving(manager, alice, groupNamed(L"Clerks")))}});
    EXPECT_THAT(events.of(SMEvent::kUserGroupChanged), IsEmpty());
    EXPECT_FALSE(mayReboot(plain));
}

TEST_F(Refusals, OfAnNEUserBinding)
{
    const auto binding = [](const SecurityToken& by, const wchar_t* user) {
        const Nerbsm::NEUser unknown{0, {SO_MO, L"Router", 0, "NE=1"}, "Local", L"nobody"};
        return [=] { users().allocateNEUser(by, userNamed(user), toSequence<NEUserSeq>({unknown}), {}); };
    };

    expectFailures("tbl_SMUserNEUserMap", {{"SM_EXCEED_RIGHT", binding(plain, L"alice")},
                                           {"SM_EXCEED_RIGHT", binding(regional, L"alice")},
                                           {"SM_UNKNOWN_USER", binding(manager, L"nobody")},
                                           {"SM_SMGROUPRIGHT_RESTRICT", binding(manager, L"colleague")},
                                           {"SM_UNKNOWN_NEUSER", binding(manager, L"alice")}});
    EXPECT_THROW(own(users().getNEUserInfo(plain, userNamed(L"alice"), {})), SM_EXCEED_RIGHT);
}

TEST_F(Refusals, OfSubResources)
{
    const auto allocation = [](const SecurityToken& by, const wchar_t* user, const char* oid) {
        const auto port = toSequence<SubResAccInfoSeq>({SubResAccInfo{"port", 1, L""}});
        return [=] { users().allocateUserSubResAccess(by, userNamed(user), oid, port, {}); };
    };

    expectFailures("tbl_SubSORight", {{"SM_EXCEED_RIGHT", allocation(plain, L"alice", "NE=1")},
                                      {"SM_EXCEED_RIGHT", allocation(regional, L"alice", "NE=1")},
                                      {"SM_UNKNOWN_USER", allocation(manager, L"nobody", "NE=1")},
                                      {"SM_UNKNOWN_SECURITY_OBJECT", allocation(manager, L"alice", "NE=9")}});
}

TEST_F(Refusals, SubResourcesAreCopiedOnlyOnObjectsThatTheCallerManages)
{
    db()->execute("insert into tbl_AccessRec values (5000, 'NE=1', :1, 1, 0, 0, 0, 0)", kRegional);
    restart();
    const auto rita = login(L"rita");
    const auto copy = [&](const std::vector<std::string>& oids) {
        const auto rights = toSequence<CopySubResAccInfoSeq>(oids, [](const std::string& oid) {
            return CopySubResAccInfo{oid.c_str(), "port", 0, 1};
        });
        return [=] { users().copySubResAccess(rita, userNamed(L"mine"), rights); };
    };

    expectFailures("tbl_SubSORight", {{"UNKNOWN", copy({"NE=1", "NE=2"})}, {"UNKNOWN", copy({"NE=9"})}});
    copy({"NE=1"})();
    EXPECT_EQ(count("tbl_SubSORight"), 1);
}

TEST_F(Refusals, OfAnEndedSessionAreNotAudited)
{
    const UserName alice = userNamed(L"alice");
    const auto refused = [](const char* what, const std::function<void()>& work) {
        return RefusedChange{what, work, "SM_INVALID_TOKEN", std::nullopt};
    };

    expectRefused({
        refused("creation", [&] { createUser(ended, L"newcomer"); }),
        refused("deletion", [&] { users().deleteUser(ended, named({L"mine"})); }),
        refused("groups", [&] { joinGroups(ended, L"alice", {L"Operators"}); }),
        refused("ACLs", [&] { users().setUserACLs(ended, alice, {}); }),
        refused("logout time", [&] { users().setUserInactivePolicy(ended, alice, true, 30); }),
        refused("NE users", [&] { users().allocateNEUser(ended, alice, {}, {}); }),
        refused("sub-resources", [&] { users().allocateUserSubResAccess(ended, alice, "NE=1", {}, {}); }),
        refused("copy", [&] { users().copySubResAccess(ended, alice, {}); }),
    });
}

TEST_F(Refusals, OfAName)
{
    const auto checking = [](const wchar_t* name) { return refusalOf([=] { users().checkUserNameValidity(name); }); };
    const auto checkingForm = [](const wchar_t* name) {
        return refusalOf([=] { users().checkUserNameValidityWithoutCheckEixts(name); });
    };

    EXPECT_EQ(checking(L"newcomer"), "");
    EXPECT_EQ(checking(L"MANAGER"), "SM_EXIST_USER");
    EXPECT_EQ(checkingForm(L"MANAGER"), "");
    EXPECT_EQ(checking(L""), "SM_USER_POLICY_CHECK_ERR");
    EXPECT_EQ(checkingForm(L""), "SM_USER_POLICY_CHECK_ERR");
}

TEST_F(Refusals, OfTheQueries)
{
    const UserName nobody = userNamed(L"nobody");
    UserAccountSeq_var accounts;

    EXPECT_THROW(users().isInAdmins(L"nobody"), SM_UNKNOWN_USER);
    EXPECT_THROW(users().isInAdminGroups(nobody), SM_UNKNOWN_USER);
    EXPECT_THROW(users().getUserCheckSum(nobody), SM_UNKNOWN_USER);
    EXPECT_THROW(own(users().getAllGroupsOfUser(nobody)), SM_UNKNOWN_USER);
    EXPECT_THROW(own(users().getAllUserGroups(regional, userNamed(L"alice"))), SM_EXCEED_RIGHT);
    EXPECT_THROW(users().isInAdminORSMManagersGroup(ended), SM_INVALID_TOKEN);
    EXPECT_THROW(users().loadAllUsers(ended, true, accounts.out()), SM_INVALID_TOKEN);
    EXPECT_THROW(users().loadAllUsersStatus(plain, L"", accounts.out()), CORBA::UNKNOWN);

    EXPECT_TRUE(users().isInAdminGroups({users().getAdminID(), L"alice"}));
    EXPECT_FALSE(users().isInAdminGroups(userNamed(L"manager")));
    EXPECT_EQ(users().isSupportUserManager(), 1);
}

} // namespace
} // namespace Nerbsm::Testing
