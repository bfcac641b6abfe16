/*
 * Follows user groups through creation, renaming, membership, search and deletion, and checks that
 * an SSA operator stays within what he created or manages. Most refusals are compared as exception
 * names through refusalOf, where an empty text means the call succeeded; bulk deletion answers
 * with a number per group instead. Small helpers turn out-parameters into plain values. Several
 * tests log a user in first and drop the token, because the open session itself is what the later
 * call has to update or respect. SessionCenter and AccessCache are read directly where the state
 * in memory matters.
 */
#include "access/AccessCache.h"
#include "session/SessionCenter.h"
#include "user/GroupStory.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using enum UserGroupManagerImpl::Field;

class UserGroups : public GroupStory {
protected:
    // Throws for an unknown name, which lets a test show that an old name is gone. The result is
    // copied before the holder releases its group.
    UserGroupName stored(const wchar_t* name)
    {
        UserGroupName_var group;
        userGroups().getUserGroup(admin(), name, group.out());
        return group.in();
    }

    // Only the values named in fields take effect. The empty name passed along with kMaxSession is
    // therefore ignored and not refused as invalid.
    void modify(std::int32_t id, const wchar_t* name, const wchar_t* description, int limit, std::vector<int> fields)
    {
        userGroups().setUserGroupInfo(admin(), {{name, id, 0, description}, limit}, ids(fields));
    }

    // Gives one result per group in the order of the request. A refused group does not throw, but
    // a database error does.
    static std::vector<int> deleteAll(const SecurityToken& by, const std::vector<UserGroupName>& groups)
    {
        longSeq_var results;
        userGroups().deleteUserGroupBulk(by, toSequence<UserGroupNameSeq>(groups), results.out());
        return toVector(results.in());
    }

    static std::vector<std::wstring> administeredBy(const SecurityToken& token)
    {
        UserGroupNameSeq_var groups;
        userGroups().loadAllUserGroups(token, groups.out());
        return namesOf(groups.in());
    }

    // One group is asked for, so its members are the first and only entry of the answer.
    static std::vector<std::wstring> members(std::int32_t id)
    {
        return namesOf(own(userGroups().getAllUserOfGroup(toSequence<UserGroupNameSeq>({groupByID(id)})))[0]);
    }
};

TEST_F(UserGroups, CreationReportsTheFirstFault)
{
    // The rows fix the order of the checks and their limits. "  ops" with limit 500 breaks two
    // rules and reports the name, so names are checked first, after trimming. 50 characters and a
    // limit of 100 pass, 51 and 101 do not. "OPS" is accepted beside "ops", so names differ by
    // case. Accepted rows leave a group behind, whereas "new" is refused each time and can be
    // reused.
    const struct {
        std::wstring name;
        int limit, type;
        const char* refusal;
    } cases[] = {
        {L" \t ", -1, 0, "SM_INVALID_NAME"},
        {L"_private_x", -1, 0, "SM_INVALID_NAME"},
        {L"a/b", -1, 0, "SM_INVALID_NAME"},
        {std::wstring(51, L'x'), -1, 0, "SM_INVALID_NAME"},
        {L"  ops\t", 500, 0, "SM_EXIST_GROUP"},
        {L"new", -2, 0, "BAD_PARAM"},
        {L"new", 101, 0, "BAD_PARAM"},
        {L"new", 0, SM_ADMIN_GROUP, "BAD_PARAM"},
        {L"new", 0, PRIVATE_GROUP, "BAD_PARAM"},
        {std::wstring(50, L'x'), 100, 0, ""},
        {L"OPS", 0, 0, ""},
    };
    for (const auto& [name, limit, type, refusal] : cases) {
        const UserGroupInfo info{{name.c_str(), 0, type, L""}, limit};
        EXPECT_EQ(refusalOf([&] { userGroups().createUserGroup(admin(), info); }), refusal) << name;
    }
    EXPECT_EQ(refusalOf([] { createGroup({}, L"new"); }), "SM_INVALID_TOKEN");
    EXPECT_EQ(refusalOf([] { createGroup(login(L"alice"), L"new"); }), "SM_EXCEED_RIGHT");
}

TEST_F(UserGroups, ALongDescriptionIsCutInTheStoreButNotInTheAudit)
{
    // The blanks around the name are trimmed, so the group is found as "night". Of the 150
    // characters the store keeps 100, while the audit shows 150; the session limit 5 appears there
    // only as "Yes".
    const int id = userGroups().createUserGroup(admin(), {{L" night ", 0, 0, std::wstring(150, L'd').c_str()}, 5});

    EXPECT_THAT(audit(), Pair(kSuccess, "User group name: night \nDescription: " + std::string(150, 'd') +
                                            " \nMaximum sessions: Yes"));
    // Makes the following reads show what was stored and not what the creating call left in
    // memory.
    restart();
    EXPECT_EQ(stored(L"night").id, id);
    EXPECT_EQ(stored(L"night").description.in(), std::wstring(100, L'd'));
}

TEST_F(UserGroups, ARenameReachesLiveSessionsWhereverItsCodeStands)
{
    login(L"alice");

    // kName stands second in the list, so the rename must be noticed behind another field.
    modify(ops, L"noc", L"night shift", -1, {kDescription, kName});

    EXPECT_THAT(SessionCenterSingleton::instance()->findSession(std::wstring(L"alice")).at(0).getGroupsName(),
                ElementsAre(L"noc"));
    // The record names the group before and after the rename but leaves out the new description.
    EXPECT_THAT(audit().second, testing::AllOf(HasSubstr("ops"), HasSubstr("noc"), testing::Not(HasSubstr("night"))));
    EXPECT_STREQ(stored(L"noc").description, L"night shift");
    EXPECT_EQ(refusalOf([&] { stored(L"ops"); }), "SM_UNKNOWN_GROUP");
}

TEST_F(UserGroups, ARefusedFieldKeepsTheWholeRecord)
{
    // Two open sessions are needed below: a limit of 1 would be lower than what is in use, while 2
    // just fits.
    login(L"alice");
    login(L"alice");
    // A valid description comes before the field under test, so a store that wrote field by field
    // would leave "changed" behind.
    const auto refusal = [&](int id, const wchar_t* name, int limit, int field) {
        return refusalOf([&] { modify(id, name, L"changed", limit, {kDescription, field}); });
    };

    EXPECT_EQ(refusal(ops, L"SMManagers", -1, kName), "SM_EXIST_GROUP");
    // A leading blank is refused in a rename, although creation trims it.
    EXPECT_EQ(refusal(ops, L" noc", -1, kName), "SM_INVALID_NAME");
    EXPECT_EQ(refusal(idOfGroup(L"Administrators"), L"root", -1, kName), "SM_EXCEED_RIGHT");
    EXPECT_EQ(refusal(ops, L"", 101, kMaxSession), "BAD_PARAM");
    EXPECT_EQ(refusal(ops, L"", 1, kMaxSession), "SM_EXCEED_MAX_NUMBER");
    EXPECT_EQ(count("tbl_SMGroup where nerb_description = 'changed'"), 0);

    // Has to come after the count above, because this call succeeds and does store "changed". With
    // both sessions counted the limit is reached, and the third login fails.
    EXPECT_EQ(refusal(ops, L"", 2, kMaxSession), "");
    EXPECT_EQ(refusalOf([] { login(L"alice"); }), "SM_LOGIN_FAILURE");
}

TEST_F(UserGroups, BulkDeletionAnswersForEachGroup)
{
    const int idle = createGroup(admin(), L"idle");
    createUser(admin(), L"bob");
    // An open session of a member keeps ops from being deleted.
    login(L"alice");
    EventRecorder events;

    // Results follow the order of the request. Idle is named twice, by name and by ID, and the
    // second mention answers 0 like the first instead of reporting an unknown group.
    EXPECT_THAT(
        deleteAll(admin(), {groupNamed(L"Administrators"), groupNamed(L"nobody"), groupByID(987654), groupNamed(L"ops"),
                            groupNamed(L"_private_bob"), groupNamed(L"idle"), groupByID(idle)}),
        ElementsAre(10, 27, 27, 29, 10, 0, 0));

    // The unknown ID has no name to show and leaves an empty place between two commas. Idle is
    // listed once despite its two mentions, and the deletion event also carries it once.
    EXPECT_THAT(audit(), Pair(kPartial, HasSubstr("Administrators,nobody,,ops,_private_bob,idle,")));
    const auto deleted = events.of(SMEvent::kUserGroupsDeleted);
    EXPECT_THAT(toVector(deleted.at(0).payload<UserGroupNameSeq>(), &UserGroupName::id), ElementsAre(idle));
    EXPECT_EQ(refusalOf([&] { userGroups().deleteUserGroup(admin(), groupByID(ops)); }), "SM_NOT_IDLE_GROUP");
    EXPECT_EQ(refusalOf([&] { userGroups().deleteUserGroup(admin(), groupByID(idle)); }), "SM_UNKNOWN_GROUP");
}

TEST_F(UserGroups, DeletionLeavesNoRowAndNoCachedGrant)
{
    const SecurityToken sam = loginSSAOperator();
    const int id = createGroup(sam, L"local");
    // From here on the group is given a member, a record, a pair of sets, a policy and a
    // sub-resource, so that the tables checked below have something to lose.
    addMembers(admin(), id, {L"alice"});
    userGroups().addAllGroupAccess(admin(), id, recordsFor({reboot()}),
                                   pairOfSets(kDefaultDeviceSetID, kDefaultMOOperationSetID),
                                   policiesOn(L"Router", {L"View"}));
    userGroups().allocateGroupSubResAccess(admin(), groupByID(id), "NE=1",
                                           toSequence<SubResAccInfoSeq>({SubResAccInfo{"port", 1, L""}}), {});
    {
        // The blank at the end of the pattern keeps it from matching tbl_SMGroupUserMap. The
        // failure thus hits the group's own row, and the membership must still be there
        // afterwards.
        const SqlFault fault(pool(), SqlFault::containing("delete from tbl_SMGroup "));
        EXPECT_EQ(refusalOf([&] { deleteAll(sam, {groupByID(id)}); }), "SM_DB_ERROR");
        EXPECT_THAT(members(id), ElementsAre(L"alice"));
    }

    userGroups().deleteUserGroup(sam, groupByID(id));

    for (const std::string table : {"SMGroup", "SMGroupUserMap", "AccessRec", "GroupOprDevMap", "SubSORight"}) {
        EXPECT_EQ(count("tbl_" + table + " where GroupID = :1", id), 0) << table;
    }
    EXPECT_EQ(count("tbl_SMAccessPolicyItem where UserGroupID = :1", id), 0);
    // The group is also an object that others can hold rights over; such rows carry its ID as SOID
    // and would be missed by a search on GroupID.
    EXPECT_EQ(count("tbl_AccessRec where SOID = :1", std::to_string(id)), 0);
    AccessCache::Rows cached;
    // Both lookups use the same container, so one check covers the group as an object and as a
    // holder of rights.
    AccessCacheSingleton::instance()->findAccessBySO(std::to_string(id), cached);
    AccessCacheSingleton::instance()->findAccessByGroup(id, cached);
    EXPECT_THAT(cached, IsEmpty());
    EXPECT_FALSE(may(login(L"alice"), reboot()));
}

TEST_F(UserGroups, GroupsAreFoundByMemberAccessAndName)
{
    const int noc = createGroup(admin(), L"noc");
    userIn(admin(), L"bob", {L"noc"});
    grant(admin(), noc, reboot());
    const auto found = [&](std::vector<std::wstring> users, std::vector<AccessInfo> accesses,
                           std::vector<UserGroupName> candidates) {
        return namesOf(own(userGroups().getUserGroupsBy(admin(), toSequence<CommonNameSeq>(users),
                                                        toSequence<AccessInfoSeq>(accesses),
                                                        toSequence<UserGroupNameSeq>(candidates))));
    };

    // User names are trimmed and compared without regard to case, and belonging to one of the
    // listed users is enough.
    EXPECT_THAT(found({L" ALICE", L"bob"}, {}, {}), ElementsAre(L"noc", L"ops"));
    // Conditions of different kinds must hold together: ops has alice but no right to reboot, so
    // it drops out.
    EXPECT_THAT(found({L"alice", L"bob"}, {reboot()}, {}), ElementsAre(L"noc"));
    // With several accesses a group needs each of them; noc lacks NE=2.
    EXPECT_THAT(found({L"bob"}, {reboot(), reboot("NE=2")}, {}), IsEmpty());
    // Unlike user names, group names are case-sensitive. "NOC" matches nothing and is silently
    // dropped, while an unknown ID throws.
    EXPECT_THAT(found({}, {}, {groupNamed(L"NOC"), groupByID(ops)}), ElementsAre(L"ops"));
    EXPECT_EQ(refusalOf([&] { found({}, {}, {groupByID(987654)}); }), "SM_UNKNOWN_GROUP");
    // The private groups of the users do not appear in this list.
    EXPECT_THAT(namesOf(own(userGroups().getAllUserGroups())),
                ElementsAre(L"Administrators", L"SMManagers", L"ops", L"noc"));
    EXPECT_THAT(administeredBy(login(L"alice")), IsEmpty());
}

TEST_F(UserGroups, MembersAreAddedOnceAndOnlyTheNewOnesAreAnnounced)
{
    createUser(admin(), L"bob");
    EventRecorder events;

    // Alice is a member already and "BOB" is bob again, so one of three entries succeeds and the
    // event names bob alone.
    addMembers(admin(), ops, {L"alice", L"bob", L"BOB"});

    EXPECT_THAT(audit(), Pair(kPartial, HasSubstr("Succeeded: 1")));
    EXPECT_THAT(namesOf(events.of(SMEvent::kUserGroupChanged).at(0).payload<UserNameSeq>()), ElementsAre(L"bob"));
    // Unknown and repeated names do not stop a removal.
    removeMembers(admin(), ops, {L"nobody", L"alice", L"alice"});
    restart();
    EXPECT_THAT(members(ops), ElementsAre(L"bob"));
}

TEST_F(UserGroups, SomeMembershipsCannotBeChanged)
{
    const int region = createSSAGroup(admin(), L"region");
    const SecurityToken manager = login(userIn(admin(), L"mia", {L"SMManagers"}));
    const auto adding = [](const SecurityToken& by, int group, const wchar_t* user) {
        return refusalOf([&] { addMembers(by, group, {user}); });
    };

    // A manager cannot add herself, and writing her name in another case does not get round that.
    EXPECT_EQ(adding(manager, ops, L"MIA"), "SM_EXCEED_RIGHT");
    EXPECT_EQ(adding(manager, ops, L"administrator"), "SM_EXCEED_RIGHT");
    EXPECT_EQ(adding(manager, ops, L"nobody"), "SM_UNKNOWN_USER");
    EXPECT_EQ(adding(admin(), idOfGroup(L"_private_alice"), L"mia"), "SM_UNKNOWN_GROUP");
    // Mia, a member of SMManagers, may not join an SSA group. Her refusal also keeps out alice,
    // who is listed before her.
    EXPECT_EQ(thrownBy<SM_SMGROUPRIGHT_RESTRICT>([&] { addMembers(admin(), region, {L"alice", L"mia"}); }).kind, 3);
    EXPECT_THAT(members(region), IsEmpty());
    EXPECT_EQ(refusalOf([&] { removeMembers(manager, idOfGroup(L"Administrators"), {kAdmin}); }), "SM_EXCEED_RIGHT");

    // Max must become a manager before the setting is switched on, since the restriction below is
    // about users who already are.
    userIn(admin(), L"max", {L"SMManagers"});
    setSetting("common/SMRightRestrict", "1");
    // The setting takes effect with the restart; mia then needs a new login, so the earlier token
    // is not used again.
    restart();
    EXPECT_EQ(adding(login(L"mia"), idOfGroup(L"SMManagers"), L"alice"), "SM_SMGROUPRIGHT_RESTRICT");
    EXPECT_EQ(adding(login(L"mia"), ops, L"max"), "SM_SMGROUPRIGHT_RESTRICT");
    EXPECT_EQ(adding(admin(), ops, L"max"), "");
}

TEST_F(UserGroups, ANewAdministratorRaisesOneAlarm)
{
    addMembers(admin(), idOfGroup(L"Administrators"), {L"alice"});
    // Alice is already an administrator, so the second call adds nobody and raises no further
    // alarm.
    addMembers(admin(), idOfGroup(L"Administrators"), {L"alice"});

    ASSERT_EQ(alarms().size(), 1);
    EXPECT_THAT(alarms()[0].dump(), HasSubstr("alice"));
}

TEST_F(UserGroups, AnSSAOperatorAloneSeesAndChangesWhatHeCreated)
{
    const SecurityToken sam = loginSSAOperator();
    createSSAGroup(admin(), L"elsewhere");
    // Sue belongs to another SSA group and serves as the counterpart: what sam creates must stay
    // out of her list and her reach.
    const SecurityToken sue = login(userIn(admin(), L"sue", {L"elsewhere"}));
    const int local = createGroup(sam, L"local");
    createUser(sam, L"bob");

    addMembers(sam, local, {L"bob"});
    grant(sam, local, reboot());

    EXPECT_TRUE(may(login(L"bob"), reboot()));
    EXPECT_THAT(administeredBy(sam),
                testing::AllOf(testing::Contains(L"local"), testing::Not(testing::Contains(L"ops"))));
    EXPECT_THAT(administeredBy(sue), IsEmpty());
    EXPECT_EQ(refusalOf([&] { removeMembers(sue, local, {L"bob"}); }), "SM_EXCEED_RIGHT");
    EXPECT_EQ(refusalOf([&] { revoke(sue, local, reboot()); }), "SM_EXCEED_RIGHT");
    // In a bulk deletion the groups he did not create are refused one by one in the results,
    // without an exception.
    EXPECT_THAT(deleteAll(sam, {groupByID(ops), groupNamed(L"elsewhere")}), ElementsAre(10, 10));
}

TEST_F(UserGroups, AnSSAOperatorCannotWidenHisReach)
{
    const SecurityToken sam = loginSSAOperator();
    const int local = createGroup(sam, L"local");
    const auto copyOnto = [&](const char* oid) {
        userGroups().copyGroupSubResAccess(sam, groupByID(local),
                                           toSequence<CopySubResAccInfoSeq>({CopySubResAccInfo{oid, "port", 0, 1}}));
    };
    // Each attempt crosses a different border: creating an SSA group, adding himself or a user he
    // did not create, granting to his own groups, and using devices or sets beyond NE=1. An
    // unknown object is refused too, although the administrator may copy onto one.
    const std::function<void()> attempts[] = {
        [&] { createGroup(sam, L"wider", SSA_GROUP); },
        [&] { addMembers(sam, local, {L"sam"}); },
        [&] { addMembers(sam, local, {L"alice"}); },
        [&] { grant(sam, idOfGroup(L"region"), reboot()); },
        [&] { grant(sam, idOfGroup(L"_private_sam"), reboot()); },
        [&] { grant(sam, local, reboot("NE=2")); },
        [&] {
            userGroups().addGroupAccess(sam, local, {}, {ids({kDefaultDeviceSetID}), {}, {}});
        },
        [&] { copyOnto("NE=2"); },
        [&] { copyOnto("NE=unknown"); },
    };
    for (const auto& attempt : attempts) {
        EXPECT_EQ(refusalOf(attempt), "SM_EXCEED_RIGHT") << "attempt " << &attempt - attempts;
    }
    // The same copy onto the router he manages succeeds, so the two refusals were due to the
    // object and not to the copy.
    EXPECT_EQ(refusalOf([&] { copyOnto("NE=1"); }), "");
}

} // namespace
} // namespace Nerbsm::Testing
