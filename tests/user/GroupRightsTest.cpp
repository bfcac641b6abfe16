/*
 * Checks how rights reach a user group and leave it again, and what its members may do as a
 * result. The tests change the rights of a group, usually "ops", and judge the outcome by may() on
 * a member's session, by the newest audit record, and by table rows or recorded events. Order
 * matters: audit() returns only the newest record, so it is read straight after the call it
 * judges. A recorder must exist before the changes it observes, and a restart() before a check
 * shows that the answer does not depend on memory alone.
 */
#include <future>

#include "domain/DomainManagerImpl.h"
#include "user/GroupStory.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;

class GroupRights : public GroupStory {
protected:
    // The device set holds NE=1 only, so the pair covers reboot() but not reboot("NE=2"). Tests
    // call this once and keep the result, because each call creates sets under the same two names.
    DevOprAccStruct rebootSets()
    {
        return pairOfSets(newDeviceSet(admin(), L"core", {"NE=1"}),
                          newOperationSet(admin(), L"power", {idOfAccess(L"Router", L"Reboot")}));
    }

    /// The answer in alice's live session, and again after a restart.
    void expectReboot(SecurityToken& alice, bool allowed)
    {
        EXPECT_EQ(may(alice, reboot()), allowed);
        restart();
        alice = login(L"alice");
        EXPECT_EQ(may(alice, reboot()), allowed) << "after the restart";
    }

    // The flag decides the direction: true grants the access, false revokes it, with the same
    // operation code in both cases.
    static AuthInfo change(const AccessInfo& access, bool granted) { return {access, {}, GRANT_OBJ_OP, granted}; }

    // Adds one entry that cannot succeed, on top of whatever the caller wants to succeed. The
    // sequence is taken by value, so the caller's own records stay as they were.
    static AccessRecordSeq withUnknownAccess(AccessRecordSeq records)
    {
        append(records, AccessRecord{"NE=2", ids({987654})});
        return records;
    }
};

TEST_F(GroupRights, EachKindOfGrantComesAndGoesAtOnceAndForGood)
{
    const DevOprAccStruct sets = rebootSets();
    const AccessPolicySeq policies = policiesOn(L"Router", {L"Reboot"});
    // Binds the accessor itself and not its result, so each manager() call asks anew after the
    // restarts inside the loop.
    const auto& manager = userGroups;
    const auto byRecord = [&] { grant(admin(), ops, reboot()); };
    // Rows share one group and run in order, so each must leave alice without the right.
    // "membership" has to stay last: it takes alice out of ops but leaves the record there, and a
    // row after it would find her no longer a member. "all" gives the same right three ways at
    // once, so its removal passes only if none of the three survives.
    const struct {
        const char* name;
        std::function<void()> give, take;
    } ways[] = {
        {"record", byRecord, [&] { revoke(admin(), ops, reboot()); }},
        {"own record", [&] { grant(admin(), idOfGroup(L"_private_alice"), reboot()); },
         [&] { revoke(admin(), idOfGroup(L"_private_alice"), reboot()); }},
        {"pair", [&] { manager().addGroupAccess(admin(), ops, {}, sets); },
         [&] { manager().delGroupAccess(admin(), ops, {}, sets); }},
        {"policy", [&] { manager().registerPolicy(admin(), groupNamed(L"ops"), policies); },
         [&] { manager().deregisterPolicy(admin(), groupByID(ops), policies); }},
        {"all", [&] { manager().addAllGroupAccess(admin(), ops, recordsFor({reboot()}), sets, policies); },
         [&] { manager().delAllGroupAccess(admin(), ops, recordsFor({reboot()}), sets, policies); }},
        {"membership", byRecord, [&] { removeMembers(admin(), ops, {L"alice"}); }},
    };
    SecurityToken alice = login(L"alice");
    for (const auto& [name, give, take] : ways) {
        SCOPED_TRACE(name);
        give();
        EXPECT_EQ(audit().first, kSuccess);
        expectReboot(alice, true);
        take();
        EXPECT_EQ(audit().first, kSuccess);
        expectReboot(alice, false);
    }
}

TEST_F(GroupRights, GrantAccessGrantsBeforeItRevokesAndSkipsWhatItDoesNotKnow)
{
    // The outer sequence of changes runs parallel to this one: one group here, hence one inner
    // list in submit.
    const auto groups = toSequence<UserGroupNameSeq>({groupNamed(L"ops")});
    const auto submit = [&](std::initializer_list<AuthInfo> changes) {
        userGroups().grantAccess(admin(), groups, toSequence<AuthInfoSeqSeq>({toSequence<AuthInfoSeq>(changes)}));
    };
    const SecurityToken alice = login(L"alice");

    submit({change(reboot(), true), change(on("NE=1", L"View"), true)});
    EXPECT_EQ(audit().first, kSuccess);
    // The revocation is listed before the grant of the same right. Applied as listed, NE=2 would
    // end up granted; with grants first it ends up revoked. "*" and "Fly" are not among the
    // accesses registered for Router, and they are passed over without an exception.
    submit({change(reboot("NE=2"), false), change(reboot("NE=2"), true), change(on("NE=2", L"*"), true),
            change(on("NE=2", L"Fly"), true)});

    EXPECT_TRUE(may(alice, reboot()) && may(alice, on("NE=1", L"View")));
    EXPECT_FALSE(may(alice, reboot("NE=2")) || may(alice, on("NE=2", L"View")));
    // One group with zero change lists: the two lengths must agree.
    EXPECT_THROW(userGroups().grantAccess(admin(), groups, {}), CORBA::BAD_PARAM);
}

TEST_F(GroupRights, ARefusalAfterASuccessIsAuditedAsAFailure)
{
    const auto changes = toSequence<AuthInfoSeq>({change(reboot(), true)});

    // The change for ops is valid and comes first, so the refusal by SMManagers arrives when part
    // of the work is done. The newest record has to report the failure and name the group that
    // caused it.
    EXPECT_THROW(
        userGroups().grantAccess(admin(), toSequence<UserGroupNameSeq>({groupByID(ops), groupNamed(L"SMManagers")}),
                                 toSequence<AuthInfoSeqSeq>({changes, changes})),
        SM_EXCEED_RIGHT);

    EXPECT_THAT(audit(), Pair(kFailure, HasSubstr("SMManagers")));
}

TEST_F(GroupRights, SomeGroupsHaveFixedRights)
{
    const int region = createGroup(admin(), L"region", SSA_GROUP);
    // The private group of Administrator is refused here, whereas alice's private group accepts
    // the same grant in the first test.
    for (const wchar_t* name : {L"Administrators", L"SMManagers", L"_private_Administrator"}) {
        EXPECT_THROW(grant(admin(), idOfGroup(name), reboot()), SM_EXCEED_RIGHT) << name;
        EXPECT_THROW(revoke(admin(), idOfGroup(name), reboot()), SM_EXCEED_RIGHT) << name;
    }
    // The policy list is empty, so the refusal can only come from the group and not from a policy.
    for (const wchar_t* name : {L"Administrators", L"SMManagers", L"region"}) {
        EXPECT_THROW(userGroups().registerPolicy(admin(), groupNamed(name), {}), SM_EXCEED_RIGHT) << name;
    }
    // An SSA group may hold device sets, as the next test shows, but not this default pair.
    EXPECT_THROW(
        userGroups().addGroupAccess(admin(), region, {}, pairOfSets(kDefaultDeviceSetID, kDefaultMOOperationSetID)),
        SM_EXCEED_RIGHT);
    // Here the caller is at fault and not the group: alice is a plain member of ops and may not
    // grant rights to it.
    EXPECT_THROW(grant(login(L"alice"), ops, reboot()), SM_EXCEED_RIGHT);
    EXPECT_THROW(grant(admin(), 987654, reboot()), SM_UNKNOWN_GROUP);
}

TEST_F(GroupRights, AnSSAGroupManagesTheSetsItIsGranted)
{
    const int region = createSSAGroup(admin(), L"region");
    const DevOprAccStruct first = rebootSets();
    const int devices = first.DevMOOprRelation[0].deviceSetID;
    // Counts the group's rows whose object is the device set itself, as opposed to rows for the
    // devices inside it.
    const auto managedRights = [&] {
        return count("tbl_AccessRec where GroupID = :1 and SOID = :2", region, std::to_string(devices));
    };

    userGroups().addGroupAccess(admin(), region, {}, first);
    // The second pair repeats the device set with another operation set. The group's row for the
    // set must not be doubled, and the listing must show one relation with two operation sets.
    userGroups().addGroupAccess(admin(), region, {}, pairOfSets(devices, newOperationSet(admin(), L"more")));

    EXPECT_EQ(managedRights(), 1);
    DevOprAccStruct_var held;
    userGroups().getDevOprAccByGroup(admin(), region, held.out());
    EXPECT_THAT(toVector(held->VisibleDevSet), ElementsAre(devices));
    EXPECT_EQ(held->DevMOOprRelation[0].operationSetIDs.length(), 2);
    // Naming the device set without any operation set is enough to remove the group's right over
    // it.
    userGroups().delGroupAccess(admin(), region, {}, {ids({devices}), {}, {}});
    EXPECT_EQ(managedRights(), 0);
}

TEST_F(GroupRights, ClientsHearOfEveryChangeButReloadOnlyForNewObjects)
{
    EventRecorder events;

    grant(admin(), ops, reboot());
    // NE=1 is already within alice's reach after the first grant, so this one changes her rights
    // without bringing a new object. That gives two change events but a single reload.
    grant(admin(), ops, on("NE=1", L"View"));

    const auto changes = events.of(SMEvent::kUserRightsChanged);
    ASSERT_THAT(changes, SizeIs(2));
    EXPECT_EQ(changes[0].role, std::to_wstring(ops) + L",");
    const std::int32_t lastEventID = DomainManagerSingleton::instance()->getEventID();
    EXPECT_EQ(changes[1].description, std::to_wstring(lastEventID) + L",");
    // Reading the ID must not advance it, or clients comparing it with the event they received
    // would see a difference where nothing had changed.
    EXPECT_EQ(DomainManagerSingleton::instance()->getEventID(), lastEventID);
    const auto reloads = events.of(SMEvent::kManagedObjectsChanged);
    ASSERT_THAT(reloads, SizeIs(1));
    EXPECT_THAT(namesOf(reloads[0].payload<ManagedSOUpdate>().users), ElementsAre(L"alice"));
}

TEST_F(GroupRights, NoRecordStaysWhenTheSetsAreRefusedOrTheCommitFails)
{
    const SecurityToken alice = login(L"alice");
    EventRecorder events;
    settle();
    {
        // The fault lives only inside these braces, so the statements after them run against a
        // working database.
        const SqlFault fault(pool(), SqlFault::commit());
        EXPECT_THROW(grant(admin(), ops, reboot()), SM_DB_ERROR);
    }
    EXPECT_FALSE(may(alice, reboot()));

    // The record is valid and only the set is unknown, so the record must not outlive the refusal.
    // The exception carries the ID of the refused set.
    const auto refusal = thrownBy<SM_UNKNOWN_DEVSET>([&] {
        userGroups().addGroupAccess(admin(), ops, recordsFor({reboot()}), {ids({987654}), {}, {}});
    });

    EXPECT_EQ(refusal.id, 987654);
    EXPECT_FALSE(may(alice, reboot()));
    EXPECT_EQ(audit().first, kFailure);
    EXPECT_THAT(events.of(SMEvent::kUserRightsChanged), IsEmpty());
}

TEST_F(GroupRights, APartialResultStopsThePoliciesOfARemovalOnly)
{
    const SecurityToken alice = login(L"alice");
    const AccessRecordSeq records = withUnknownAccess(recordsFor({reboot()}));
    const AccessPolicySeq policies = policiesOn(L"Router", {L"View"});

    // The only record is unknown, so none of the records succeeds; the policies are then not
    // tried, and View stays closed.
    userGroups().addAllGroupAccess(admin(), ops, withUnknownAccess({}), {}, policies);
    EXPECT_EQ(audit().first, kFailure);
    EXPECT_FALSE(may(alice, on("NE=2", L"View")));

    // Two records and one policy make a total of 3. The reboot record and the policy succeed and
    // the unknown record fails, so a partly successful record step does not hold back the policies
    // when adding. "Rights added: 3" counts what was requested.
    userGroups().addAllGroupAccess(admin(), ops, records, {}, policies);
    EXPECT_THAT(audit(), Pair(kPartial, "User group name: ops \nRights added: 3 \nTotal: 3;Succeeded: 2;Failed: 1"));

    // The same mix in a removal: the reboot record goes, but the unknown one makes the step
    // partial, so the policy stays and View remains open.
    userGroups().delAllGroupAccess(admin(), ops, records, {}, policies);
    EXPECT_FALSE(may(alice, reboot()));
    EXPECT_TRUE(may(alice, on("NE=2", L"View")));
}

TEST_F(GroupRights, AnUnknownPolicyRefusesARegistrationButNotARemoval)
{
    const SecurityToken alice = login(L"alice");
    const AccessPolicySeq policies = policiesOn(L"Router", {L"View", L"Fly"});

    // One record and two policies are requested. "Fly" is unknown, so both policies are refused,
    // the valid View included, while the record stays: 1 of 3 succeeded, although the call throws.
    EXPECT_THROW(userGroups().addAllGroupAccess(admin(), ops, recordsFor({reboot()}), {}, policies),
                 SM_ILLEGAL_ACCESSPOLICY);
    EXPECT_THAT(audit(), Pair(kPartial, HasSubstr("Total: 3;Succeeded: 1")));
    EXPECT_FALSE(may(alice, on("NE=2", L"View")));

    userGroups().registerPolicy(admin(), groupByID(ops), policiesOn(L"Router", {L"View", L"Reboot"}));
    // The list again contains "Fly", yet View is removed. Reboot was not listed and still applies
    // to NE=2, because a policy covers the class and not a single router.
    userGroups().deregisterPolicy(admin(), groupByID(ops), policies);
    EXPECT_FALSE(may(alice, on("NE=2", L"View")));
    EXPECT_TRUE(may(alice, reboot("NE=2")));

    // Only the Reboot policy is left by now. Removing MANAGED_RIGHT takes it along, so no row
    // remains.
    userGroups().deregisterPolicy(admin(), groupByID(ops), policiesOn(L"Router", {L"MANAGED_RIGHT"}));
    EXPECT_EQ(count("tbl_SMAccessPolicyItem where UserGroupID = :1", ops), 0);
}

TEST_F(GroupRights, AGroupDeletedDuringAChangeGetsNoRows)
{
    const SecurityToken& by = admin();
    // The outcome depends on timing, so the race is run many times. The name can be reused because
    // each round deletes its group.
    for (int round = 0; round < 40; ++round) {
        const int id = createGroup(by, L"fleeting");
        // Repeats the change on its own thread until it is refused for the first time. The
        // function is copied into the thread, so it does not depend on this call's parameter. An
        // empty text means success, so the loop ends only because the group is deleted below.
        const auto keepTrying = [](std::function<void()> change) {
            return std::async(std::launch::async, [change] {
                std::string refusal;
                while ((refusal = refusalOf(change)).empty()) {
                }
                return refusal;
            });
        };
        // The lambda refers to id, which is declared before the futures; they wait for their
        // threads when destroyed, so id outlives its use.
        auto records = keepTrying([&] { grant(by, id, reboot()); });
        auto policies =
            keepTrying([&] { userGroups().registerPolicy(by, groupByID(id), policiesOn(L"Router", {L"View"})); });
        // Makes sure the group has at least one row before it is deleted, however late the threads
        // start.
        grant(by, id, reboot("NE=2"));

        userGroups().deleteUserGroup(by, groupByID(id));

        // The exact name matters: a change that ran into the deletion and failed with some other
        // error would show up here.
        EXPECT_EQ(records.get(), "SM_UNKNOWN_GROUP");
        EXPECT_EQ(policies.get(), "SM_UNKNOWN_GROUP");
        ASSERT_EQ(
            count("tbl_AccessRec where GroupID = :1", id) + count("tbl_SMAccessPolicyItem where UserGroupID = :1", id),
            0);
    }
}

TEST_F(GroupRights, SubResourcesAreAllocatedCopiedAndListed)
{
    const auto allocate = [&](const char* oid, std::vector<SubResAccInfo> added, std::vector<SubResAccInfo> removed) {
        userGroups().allocateGroupSubResAccess(admin(), groupNamed(L"ops"), oid, toSequence<SubResAccInfoSeq>(added),
                                               toSequence<SubResAccInfoSeq>(removed));
    };
    // Type 0 asks for sub-resources of any type; another value narrows the answer to that type.
    const auto held = [&](const SecurityToken& by, int type) {
        Nerbcommon::StringSeq_var oids;
        userGroups().queryGroupSubRes(by, groupByID(ops), "NE=1", type, oids.out());
        return toVector(oids.in());
    };

    allocate("NE=1", {{"port2", 1, L""}, {"port1", 1, L""}, {"board", 2, L""}}, {});
    // port1 is already held, and adding it again neither fails nor duplicates it.
    allocate("NE=1", {{"port1", 1, L""}}, {{"port2", 1, L""}});
    // No router NE=later exists, yet copying onto it is accepted, while the allocation at the end
    // of this test is refused for the same object.
    userGroups().copyGroupSubResAccess(admin(), groupNamed(L"ops"),
                                       toSequence<CopySubResAccInfoSeq>({CopySubResAccInfo{"NE=1", "fan", 0, 2},
                                                                         CopySubResAccInfo{"NE=later", "fan", 0, 2}}));

    // port2, port1 and board were allocated, port2 was removed and fan was copied in, which leaves
    // three.
    EXPECT_THAT(held(admin(), 0), ElementsAre("board", "fan", "port1"));
    restart();
    EXPECT_THAT(held(admin(), 2), ElementsAre("board", "fan"));
    EXPECT_THROW(allocate("NE=later", {}, {}), SM_UNKNOWN_SECURITY_OBJECT);
    EXPECT_THROW(held(login(L"alice"), 0), CORBA::UNKNOWN);
}

} // namespace
} // namespace Nerbsm::Testing
