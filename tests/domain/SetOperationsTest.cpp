/*
 * Tests device sets and operation sets from creation to deletion, together with the rights they
 * carry. A group gets a right through a pair: the device set says on what, the operation set says
 * which accesses, and either may take its content from sets nested one level below. Most tests
 * change one side through the domain manager and then look at the effect on a signed-in user, the
 * events, the audit record or the table rows. Single calls refuse with an exception, whereas bulk
 * calls answer with one code per record. The tests also fix who may change a set and what survives
 * a restart.
 */
#include "SetWorld.h"
#include "domain/sets/DevOprSetManager.h"
#include "domain/sets/SetItemResult.h"
#include "platform/os/Utf8.h"
#include "support/Groups.h"
#include "support/SqlFault.h"

namespace Nerbsm::Testing {
namespace {

using namespace SetItemResult;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// An access of a managed-object class in the applications' series.
constexpr std::int32_t kSeeUser = 203;

class SetOperations : public SetWorld {
protected:
    // Gives the pair to Operators, the group through which alice gets her rights in these tests.
    // Neither set grants anything without the other.
    void grant(std::int32_t deviceSetID, std::int32_t operationSetID)
    {
        userGroups().addGroupAccess(admin(), kOperators, {}, pairOfSets(deviceSetID, operationSetID));
    }

    // Builds each record from the ID and a made-up name, so the deletion has to go by the ID
    // alone. The codes come back in the order of setIDs, which lets tests compare them by
    // position.
    std::vector<std::int32_t> deleteDeviceSets(const SecurityToken& token, const std::vector<std::int32_t>& setIDs)
    {
        longSeq_var results;
        const auto record = [](std::int32_t setID) { return deviceSetRecord(L"set", setID); };
        domain().deleteDeviceSetBulk(token, toSequence<DeviceSetSeq>(setIDs, record), results.out());
        return toVector(results.in());
    }

    std::vector<std::int32_t> deleteOperationSets(const SecurityToken& token, const std::vector<std::int32_t>& setIDs)
    {
        longSeq_var results;
        const auto record = [](std::int32_t setID) { return operationSetRecord(L"set", SO_MO, setID); };
        domain().deleteOperationSetBulk(token, toSequence<OperationSetSeq>(setIDs, record), results.out());
        return toVector(results.in());
    }

    /// Rows of any table that still name the set.
    static int rowsAbout(std::int32_t setID)
    {
        return count("tbl_DeviceSet where device_set_id = :1", setID) +
               count("tbl_DevSetSOMap where device_set_id = :1", setID) +
               count("tbl_SOG2SOG where :1 in (SOGID, SubSOGID)", setID) +
               count("tbl_OperationSet where operation_set_id = :1", setID) +
               count("tbl_OptSetAccessIDMap where operation_set_id = :1", setID) +
               count("tbl_GroupOprDevMap where :1 in (device_set_id, operation_set_id)", setID) +
               count("tbl_AccessRec where SOID = :1", std::to_string(setID));
    }
};

TEST_F(SetOperations, WhateverIsTakenFromAPairIsGoneAtOnceAndAfterARestart)
{
    using Removal = std::function<void(std::int32_t devices, std::int32_t operations)>;
    // Each entry takes away one part of a pair in its own way and ignores the ID it does not need.
    // The key also names the sets made for that round, so keys must be unique and valid as set
    // names. The map runs in the order of its keys, not in the order written here.
    const std::map<std::wstring, Removal> removals{
        {L"member", [&](auto devices, auto) { domain().delMembersOfDeviceSet(admin(), devices, texts({"NE=1"})); }},
        {L"access", [&](auto, auto set) { domain().delAccessOfOperationSet(admin(), set, ids({kReboot})); }},
        {L"devices", [&](auto devices, auto) { domain().deleteDeviceSet(admin(), deviceSetRecord(L"", devices)); }},
        {L"operations",
         [&](auto, auto set) { domain().deleteOperationSet(admin(), operationSetRecord(L"", SO_MO, set)); }},
        {L"bulk devices", [&](auto devices, auto) { deleteDeviceSets(admin(), {devices}); }},
        {L"bulk operations", [&](auto, auto set) { deleteOperationSets(admin(), {set}); }},
    };
    // Alice signs in once, before the loop, so each removal has to reach a session that is already
    // open.
    const auto alice = signIn(L"alice");
    for (const auto& [name, remove] : removals) {
        SCOPED_TRACE(narrow(name));
        const auto devices = newDeviceSet(admin(), name, {"NE=1"});
        const auto operations = newOperationSet(admin(), name, {kReboot});
        grant(devices, operations);
        ASSERT_TRUE(may(alice, reboot("NE=1")));
        ASSERT_FALSE(may(alice, reboot("NE=2")));

        remove(devices, operations);

        EXPECT_FALSE(may(alice, reboot("NE=1")));
    }
    // This pair stays in place, so the check after the restart can tell rights that were removed
    // from rights that were simply not loaded.
    grant(newDeviceSet(admin(), L"kept", {"NE=3"}), newOperationSet(admin(), L"kept", {kReboot}));

    restart();

    const auto again = signIn(L"alice");
    EXPECT_FALSE(may(again, reboot("NE=1")));
    EXPECT_TRUE(may(again, reboot("NE=3")));
}

TEST_F(SetOperations, NestedSetsCarryRightsAndTellTheirUsers)
{
    const auto region = newDeviceSet(admin(), L"region");
    const auto site = newDeviceSet(admin(), L"site", {"NE=1"});
    const auto duties = newOperationSet(admin(), L"duties");
    const auto rebooting = newOperationSet(admin(), L"rebooting", {kReboot});
    grant(region, duties);
    const auto alice = signIn(L"alice");
    EventRecorder events;

    // Site brings the device but duties is still empty, so the reboot stays forbidden. Only when
    // rebooting joins duties are both halves of the pair filled. Naming site twice is accepted and
    // counts once.
    domain().addSOGToSOG(admin(), region, ids({site, site}));
    EXPECT_FALSE(may(alice, reboot("NE=1")));
    domain().addOPGToOPG(admin(), duties, ids({rebooting}));
    EXPECT_TRUE(may(alice, reboot("NE=1")));
    // Site is already nested, so this call changes nothing and must stay silent: the counts below
    // expect one nesting event, and two changes of rights for the three calls.
    domain().addSOGToSOG(admin(), region, ids({site}));

    const auto nested = events.of(SMEvent::kSOGroupNestingChanged);
    ASSERT_EQ(nested.size(), 1);
    EXPECT_THAT(toVector(nested[0].payload<longSeq>()), ElementsAre(kOperators));
    const auto visible = events.of(SMEvent::kManagedObjectsChanged);
    ASSERT_EQ(visible.size(), 1);
    EXPECT_STREQ(visible[0].payload<ManagedSOUpdate>().users[0].name.in(), L"alice");
    EXPECT_EQ(events.of(SMEvent::kUserRightsChanged).size(), 2);

    domain().delOPGFromOPG(admin(), duties, ids({rebooting}));
    EXPECT_FALSE(may(alice, reboot("NE=1")));
    // Puts the operation back first, so that losing the device is the only reason for the last
    // refusal. The removal also accepts a repeated and an unknown ID in its list.
    domain().addOPGToOPG(admin(), duties, ids({rebooting}));
    domain().delSOGFromSOG(admin(), region, ids({site, site, kNoSuchID}));
    EXPECT_FALSE(may(alice, reboot("NE=1")));
}

TEST_F(SetOperations, SetsNestOneLevelAndNoDeeper)
{
    const auto parent = newDeviceSet(admin(), L"parent");
    const auto child = newDeviceSet(admin(), L"child");
    const auto other = newDeviceSet(admin(), L"other");
    DeviceSet foreign = deviceSetRecord(L"foreign");
    foreign.SeriesID = kAppSeries;
    const auto foreignID = domain().createDeviceSet(admin(), foreign);
    domain().addSOGToSOG(admin(), parent, ids({child}));
    // Returns the ID carried by the exception, which names the set that stands in the way. With
    // child already inside parent, child may not hold another set, parent may not be put into one,
    // and no set may hold itself.
    const auto tooDeep = [&](std::int32_t above, std::int32_t below) {
        return thrownBy<SM_DEVSET_LAYER_ERR>([&] { domain().addSOGToSOG(admin(), above, ids({below})); }).id;
    };

    EXPECT_EQ(tooDeep(child, other), child);
    EXPECT_EQ(tooDeep(other, parent), parent);
    EXPECT_EQ(tooDeep(other, other), other);
    // The valid ID comes first in both lists, yet nothing of it may remain: the count afterwards
    // still finds only the link from parent to child.
    EXPECT_THROW(domain().addSOGToSOG(admin(), parent, ids({other, foreignID})), SM_DIFFERENT_SERIESID);
    EXPECT_THROW(domain().addSOGToSOG(admin(), parent, ids({other, kNoSuchID})), SM_UNKNOWN_DEVSET);
    EXPECT_EQ(count("tbl_SOG2SOG"), 1);

    const auto outer = newOperationSet(admin(), L"outer");
    const auto inner = newOperationSet(admin(), L"inner");
    const auto third = newOperationSet(admin(), L"third");
    const auto application = newOperationSet(admin(), L"application", {}, SO_APP);
    domain().addOPGToOPG(admin(), outer, ids({inner}));

    EXPECT_THROW(domain().addOPGToOPG(admin(), inner, ids({third})), SM_OPRSET_LAYER_ERR);
    EXPECT_THROW(domain().addOPGToOPG(admin(), third, ids({outer})), SM_OPRSET_LAYER_ERR);
    EXPECT_THROW(domain().addOPGToOPG(admin(), third, ids({application})), SM_DIFFERENT_SERIESID);
    EXPECT_THROW(domain().addOPGToOPG(admin(), kDefaultMOOperationSetID, ids({third})), SM_FORBIDDEN_OPDEFAULTOPRSET);
    EXPECT_EQ(count("tbl_OPG2OPG"), 1);
}

TEST_F(SetOperations, AnSsaOperatorChangesOnlyWhatHeCreatedAndCannotWidenHisReach)
{
    const auto foreignDevices = newDeviceSet(admin(), L"foreign", {"NE=2"});
    const auto foreignOperations = newOperationSet(admin(), L"foreign");
    const auto sam = signIn(L"sam");
    const auto own = newDeviceSet(sam, L"own", {"NE=1"});
    // What sam created himself he may also change, here by renaming his operation set. This shows
    // that the refusals below depend on the set and not on a general ban.
    domain().modifyOperationSetInfo(sam, newOperationSet(sam, L"own", {kReboot}), L"renamed", L"");
    const auto create = [&](std::int16_t type, const char* originalID) {
        DeviceSet set = deviceSetRecord(L"wide");
        set.Type = type;
        set.OriginalID = originalID;
        domain().createDeviceSet(sam, set);
    };

    // The first two attempts try to widen sam's own set, the next five touch sets the
    // administrator created, and the four create calls ask for types or subnets beyond him. The
    // last is made by alice, who may not create device sets at all.
    const std::function<void()> attempts[] = {
        [&] { domain().addMembersOfDeviceSet(sam, own, texts({"NE=2"})); },
        [&] { domain().addSOGToSOG(sam, own, ids({foreignDevices})); },
        [&] { domain().delMembersOfDeviceSet(sam, foreignDevices, texts({"NE=2"})); },
        [&] { domain().modifyDeviceSetInfo(sam, foreignDevices, L"mine", L""); },
        [&] { domain().deleteDeviceSet(sam, deviceSetRecord(L"", foreignDevices)); },
        [&] { domain().addAccessOfOperationSet(sam, foreignOperations, ids({kReboot})); },
        [&] { domain().deleteOperationSet(sam, operationSetRecord(L"", SO_MO, foreignOperations)); },
        [&] { create(1, ""); },
        [&] { create(3, ""); },
        [&] { create(2, "/"); },
        [&] { create(2, "/not-yet-there"); },
        [&] { newDeviceSet(signIn(L"alice"), L"hers"); },
    };
    for (const auto& attempt : attempts) {
        // The loop variable is a reference into the array, so the pointer difference is the index
        // of the attempt. With a copy the subtraction would have no meaning.
        EXPECT_EQ(refusalOf(attempt), "SM_EXCEED_RIGHT") << "attempt " << &attempt - attempts;
    }

    // Who created a set must survive the restart: sam is still turned away from the foreign set
    // and can still delete his own.
    restart();
    EXPECT_THAT(deleteDeviceSets(signIn(L"sam"), {foreignDevices, own}), ElementsAre(kNotManaged, kDone));
}

TEST_F(SetOperations, AnSsaOperatorCannotReachOtherGroupsThroughTheSetOfTheWholeDomain)
{
    S_DeviceSet wholeDomain;
    ASSERT_EQ(DevOprSetManagerSingleton::instance()->getAllDomainDevSet(wholeDomain), STATUS_OK);
    addMembers(admin(), createSSAGroup(admin(), L"South"), {L"sam"});
    grant(wholeDomain.ID, kDefaultMOOperationSetID);
    const auto sam = signIn(L"sam");
    const auto own = newDeviceSet(sam, L"own", {"NE=1"});
    // The general check of management rights lets sam through for this set. The two refusals that
    // follow must therefore come from rules about the set itself, and they differ: nesting fails
    // on the series, adding members on the ban for default sets.
    ASSERT_NO_THROW(SMManagerBase::checkSMManageAccess(sam, MO_DEVICE_SET, wholeDomain.ID));

    EXPECT_THROW(domain().addSOGToSOG(sam, wholeDomain.ID, ids({own})), SM_DIFFERENT_SERIESID);
    EXPECT_THROW(domain().addMembersOfDeviceSet(sam, wholeDomain.ID, texts({"NE=1"})), SM_FORBIDDEN_OPDEFAULTDEVSET);

    // Alice's group holds the set of the whole domain, so if one of sam's calls had worked, his
    // device would have reached her through it.
    EXPECT_FALSE(may(signIn(L"alice"), reboot("NE=1")));
}

TEST_F(SetOperations, BulkDeletionsAnswerPerRecordAndLeaveNothingBehind)
{
    const auto sam = signIn(L"sam");
    const auto devices = newDeviceSet(sam, L"devices", {"NE=1"});
    const auto operations = newOperationSet(sam, L"operations", {kReboot});
    // The set is nested in a parent and also granted to a group, so its deletion has links to
    // clear in several tables.
    domain().addSOGToSOG(admin(), newDeviceSet(admin(), L"parent"), ids({devices}));
    grant(devices, operations);
    {
        // The failed delete is answered with a code for its own record while the other record
        // still gets its proper one. The set must outlive the failure, as the next deletion
        // reports it done and not unknown.
        const SqlFault fault(pool(), SqlFault::containing("delete from tbl_DeviceSet"));
        EXPECT_THAT(deleteDeviceSets(admin(), {devices, kDefaultDeviceSetID}),
                    ElementsAre(kDatabaseError, kDefaultDeviceSet));
    }
    EventRecorder events;

    // The same set named twice is answered with kDone in both places, yet it is deleted once, and
    // the event further down lists a single set.
    EXPECT_THAT(deleteDeviceSets(admin(), {devices, kNoSuchID, kDefaultDeviceSetID, devices}),
                ElementsAre(kDone, kUnknownDeviceSet, kDefaultDeviceSet, kDone));
    EXPECT_THAT(deleteOperationSets(admin(), {kNoSuchID, operations, kDefaultMOOperationSetID}),
                ElementsAre(kUnknownOperationSet, kDone, kDefaultOperationSet));

    // The last bulk call had both successes and failures, and the audit record marks such a mix
    // with 2. A call refused outright is recorded with 1.
    EXPECT_EQ(lastAudit()["result"], 2);
    EXPECT_EQ(rowsAbout(devices) + rowsAbout(operations), 0);
    EXPECT_EQ(events.of(SMEvent::kDeviceSetsDeleted).at(0).payload<DeviceSetSeq>().length(), 1);
    EXPECT_THAT(deleteDeviceSets(admin(), {devices}), ElementsAre(kUnknownDeviceSet));
    EXPECT_THAT(deleteOperationSets(admin(), {}), IsEmpty());
}

TEST_F(SetOperations, BulkCreationIsTheSuperUsersAndAnswersPerRecord)
{
    // The records fail for different reasons, in this order: a name taken by the first record of
    // the same call, a leading blank, an unknown access, an access of the wrong kind, a series
    // that does not fit the kind, and an unknown series. Blanks are refused here, whereas the
    // creation of a single set trims them.
    auto sets = toSequence<OperationSetAllInfoSeq>({
        OperationSetAllInfo{0, kMOSeries, SO_MO, L"first", L"", ids({kReboot})},
        OperationSetAllInfo{7, kMOSeries, SO_MO, L"first", L"", {}},
        OperationSetAllInfo{0, kMOSeries, SO_MO, L" blank", L"", {}},
        OperationSetAllInfo{0, kMOSeries, SO_MO, L"unknown", L"", ids({kNoSuchID})},
        OperationSetAllInfo{0, kAppSeries, SO_APP, L"mixed", L"", ids({kSeeUser})},
        OperationSetAllInfo{0, kAppSeries, SO_MO, L"series", L"", {}},
        OperationSetAllInfo{0, kNoSuchID, SO_MO, L"no series", L"", {}},
    });
    longSeq_var results;
    EXPECT_THROW(domain().bulkCreateOperationSet(signIn(L"sam"), sets, results.out()), SM_EXCEED_RIGHT);

    domain().bulkCreateOperationSet(admin(), sets, results.out());

    EXPECT_THAT(toVector(results.in()), ElementsAre(kDone, kNameUsed, kInvalidName, kUnknownAccess, kWrongAccessKind,
                                                    kDifferentSeries, kUnknownSeries));
    // The call writes the new IDs back into the records it was given. A refused record ends with
    // 0, even the second one, which came in with 7.
    EXPECT_EQ(count("tbl_OptSetAccessIDMap where operation_set_id = :1 and access_id = :2", sets[0].ID, kReboot), 1);
    EXPECT_EQ(sets[1].ID, 0);
    // A set whose accesses are refused is not created either.
    EXPECT_EQ(sets[3].ID, 0);
    EXPECT_EQ(count("tbl_OperationSet where operation_set_name in ('unknown', 'mixed')"), 0);
}

TEST_F(SetOperations, RefusalsNameTheirCauseToTheCallerAndTheAuditTrail)
{
    // The blanks and the tab are cut off before the name is stored, so creating "devices" below
    // meets a name already in use.
    const auto devices = newDeviceSet(admin(), L"  devices\t");
    const auto operations = newOperationSet(admin(), L"operations", {kReboot});
    const struct {
        std::function<void()> call;
        const char* refusal;
        std::optional<LogResult> cause; ///< The record of a list shows counts instead.
    } cases[] = {
        {[&] { newDeviceSet(admin(), L"devices"); }, "SM_DEV_EXISTNAME", LogResult::ExistDeviceSet},
        {[&] { newDeviceSet(admin(), L" "); }, "SM_INVALID_NAME", LogResult::InvalidName},
        {[&] { newOperationSet(admin(), L"operations "); }, "SM_OPR_EXISTNAME", LogResult::ExistOperationSet},
        {[&] { domain().modifyDeviceSetInfo(admin(), kDefaultDeviceSetID, L"mine", L""); },
         "SM_FORBIDDEN_OPDEFAULTDEVSET", LogResult::ExceedRight},
        {[&] {
             domain().addMembersOfDeviceSet(admin(), devices, texts({"NE=1", "NE=9"}));
         },
         "SM_UNKNOWN_SECURITY_OBJECT"},
        {[&] { domain().deleteDeviceSet(admin(), deviceSetRecord(L"", kNoSuchID)); }, "SM_UNKNOWN_DEVSET",
         LogResult::UnknownDeviceSet},
        {[&] {
             // The first access fits an application set and the second does not, so the set must
             // not be created with only the half that fits.
             newOperationSet(admin(), L"mixed", {kReport, kSeeUser}, SO_APP);
         },
         "SM_NOTMATCH_OPRSETACCESS"},
        {[&] {
             domain().delAccessOfOperationSet(admin(), operations, ids({kReboot, kNoSuchID}));
         },
         "SM_UNKNOWN_SO_CLASS_ACCESSID"},
    };
    for (const auto& [call, refusal, cause] : cases) {
        EXPECT_EQ(refusalOf(call), refusal);
        const auto record = lastAudit();
        EXPECT_EQ(record["result"], 1) << refusal;
        // Cases without a cause only have their failed result checked, not the wording of the
        // record.
        if (cause) {
            EXPECT_THAT(record["detail"].get<std::string>(), HasSubstr(narrow(textOf(*cause)))) << refusal;
        }
    }
    // Both lists held one valid entry beside a bad one. The device set must still be empty and the
    // operation set must still have its reboot, so a partly valid list changes nothing.
    EXPECT_EQ(count("tbl_DevSetSOMap where device_set_id = :1", devices), 0);
    EXPECT_EQ(count("tbl_OptSetAccessIDMap where operation_set_id = :1", operations), 1);
}

TEST_F(SetOperations, QueriesShowChangedSetsButNotThoseOfSubnets)
{
    DeviceSet record = deviceSetRecord(L"north");
    record.OriginalID = "region=1";
    const auto north = domain().createDeviceSet(admin(), record);
    const auto site = newDeviceSet(admin(), L"site", {"NE=2", "NE=1"});
    domain().addSOGToSOG(admin(), north, ids({site}));
    domain().modifyDeviceSetInfo(admin(), site, L"harbour", L"by the sea");
    // The record gives the old name next to the new description, so a reader of the audit trail
    // can tell which set was changed.
    EXPECT_THAT(lastAudit()["detail"].get<std::string>(), testing::AllOf(HasSubstr("site"), HasSubstr("by the sea")));
    record.OriginalID = "/east";
    const auto mirror = domain().createEamDeviceSet(L"sam", record);

    DeviceSetAllInfoExSeq_var found;
    domain().getDeviceSetByCondition(admin(), 1, "region=1", found.out());
    // The search finds the set with this OriginalID and also the set nested in it. The parent
    // comes first, and the child already shows its new name.
    ASSERT_EQ(found->length(), 2);
    EXPECT_THAT(toVector(found[0].subSets), ElementsAre(site));
    EXPECT_STREQ(found[1].deviceSet.Name.in(), L"harbour");
    // The members were given as NE=2, NE=1 and come back sorted.
    EXPECT_THAT(toVector(std::as_const(found[1].members)), ElementsAre("NE=1", "NE=2"));
    domain().getDeviceSetByCondition(admin(), 1, "/east", found.out());
    // A subnet's set is not an error for the query; it is just left out, and the sequence is
    // empty. A null condition, in contrast, is refused.
    EXPECT_EQ(found->length(), 0);
    EXPECT_THROW(domain().getDeviceSetByCondition(admin(), 1, nullptr, found.out()), BAD_PARAM);

    DeviceSetAllInfoSeq_var all;
    domain().getAllDeviceSetAllInfos(admin(), all.out());
    const auto listedIDs = toVector(all.in(), [](const DeviceSetAllInfo& set) { return set.deviceSet.ID; });
    EXPECT_THAT(listedIDs, testing::IsSupersetOf({north, site, kDefaultDeviceSetID}));
    DeviceSet_var everything;
    domain().getDefaultDeviceSet(everything.out());
    EXPECT_EQ(everything->ID, kDefaultDeviceSetID);

    // The record gets type 2 and still carries "/east"; the test never copies the mirror's ID into
    // it. The empty token is refused first, so the set is still there for sam, in whose name it
    // was created.
    record.Type = 2;
    EXPECT_THROW(domain().deleteDeviceSet({}, record), SM_INVALID_TOKEN);
    domain().deleteDeviceSet(signIn(L"sam"), record);
    EXPECT_EQ(rowsAbout(mirror), 0);
}

TEST_F(SetOperations, TheSetCacheNamesSubnetSetsTooAndKnowsWhatHoldsWhat)
{
    DeviceSet record = deviceSetRecord(L"east");
    record.OriginalID = "/east";
    const auto mirror = domain().createEamDeviceSet(L"sam", record);
    const auto outer = newOperationSet(admin(), L"outer");
    const auto inner = newOperationSet(admin(), L"inner", {kReboot});
    domain().addOPGToOPG(admin(), outer, ids({inner}));
    const DevOprSetManager& sets = *DevOprSetManagerSingleton::instance();

    std::wstring name;
    EXPECT_EQ(sets.getDeviceSetNameById(mirror, name), STATUS_OK);
    EXPECT_EQ(name, L"east");
    EXPECT_EQ(sets.getDeviceSetNameById(kNoSuchID, name), STATUS_UNKNOWN_DEVICE_SET);
    DevOprSetManager::IDSet parents;
    sets.getParentOPGsByOPG(inner, parents);
    // The lookup goes upwards, from the nested set to the one that holds it.
    EXPECT_THAT(parents, ElementsAre(outer));
    std::map<std::int32_t, DevOprSetManager::IDSet> accesses;
    sets.getOprSetIDAndAccessIDMap(accesses);
    EXPECT_THAT(accesses[inner], testing::Contains(kReboot));
    // The map lists only accesses a set holds itself, so outer, which has the reboot merely
    // through inner, gets no entry. The test asks with contains because operator[] would insert
    // the missing entry.
    EXPECT_FALSE(accesses.contains(outer));
}

} // namespace
} // namespace Nerbsm::Testing
