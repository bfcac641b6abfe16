/*
 * Compares the access manager's answers with what a small world of one router, one group and one
 * user should allow. Tests start from the fixture, where alice belongs to Operators but has been
 * granted nothing, then change grants, settings or modes and look at the answers that follow. The
 * same requests can be asked by token, by user name or by user ID, and the answers must agree.
 * Changed settings are followed by a restart before anything is asked.
 */
#include "access/AccessManagerImpl.h"
#include "platform/config/Setting.h"
#include "support/Groups.h"
#include "support/Service.h"
#include "support/Sets.h"
#include "support/SqlFault.h"
#include "support/Topology.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;

class Checks : public Service {
protected:
    Checks()
    {
        registerClass(L"Router", {L"Reboot", L"Configure"});
        addNE("NE=1", "Router");
        operators = createGroup(admin(), L"Operators");
        alice = login(userIn(admin(), L"alice", {L"Operators"}));
    }

    static AccessManagerImpl& manager() { return *AccessManagerSingleton::instance(); }
    static AccessInfoSeq all(std::initializer_list<AccessInfo> requests) { return toSequence<AccessInfoSeq>(requests); }
    // own takes over the returned raw pointer, so the tests do not release the results themselves.
    static auto answers(CheckingResults* results) { return toVector(own(results)); }

    // Members are initialised before the constructor body runs, so these requests are built before
    // Router and NE=1 are registered; they must need nothing but the strings.
    const AccessInfo reboot = request(L"Router", "NE=1", L"Reboot");
    const AccessInfo configure = request(L"Router", "NE=1", L"Configure");
    std::int32_t operators = 0;
    SecurityToken alice;
};

TEST_F(Checks, EachRequestIsAnsweredOnItsOwn)
{
    grant(admin(), operators, reboot);
    const AccessInfoSeq requests =
        all({reboot, configure, request(L"Modem", "NE=1", L"Reboot"), request(L"Router", "NE=1", L"reboot"),
             request(L"Router", "NE=2", L"Reboot"), request(L"*", "NE=1", L"Reboot")});
    // Only the granted request and the one with the class wildcard pass. The zeros come from an
    // access not granted, a wrong class, a wrong case in the access name and an object that does
    // not exist.
    const auto expected = ElementsAre(1, 0, 0, 0, 0, 1);

    EXPECT_THAT(answers(manager().checkAccess(alice, requests)), expected);
    // The user name matches in spite of its case, while the access name above does not.
    EXPECT_THAT(answers(manager().checkUserAccess(L"ALICE", requests)), expected);
    EXPECT_THAT(answers(manager().checkAccessByUserID(userID(L"alice"), requests)), expected);
    EXPECT_THAT(answers(manager().checkAccess(admin(), requests)), testing::Each(1));
    EXPECT_TRUE(manager().checkCombinedAccess(alice, all({reboot})));
    EXPECT_FALSE(manager().checkCombinedAccess(alice, all({reboot, configure})));
}

TEST_F(Checks, WhatCannotBeDecidedIsRefused)
{
    // Without a class in the request and without an object to take it from, there is no answer to
    // give: the list form throws, and the combined form says no.
    const AccessInfoSeq classless = all({request(L"*", "NE=2", L"Reboot")});
    EXPECT_THROW(manager().checkAccess(alice, classless), CORBA::UNKNOWN);
    EXPECT_FALSE(manager().checkCombinedAccess(alice, classless));
    EXPECT_THROW(manager().checkUserAccess(L"nobody", all({reboot})), SM_UNKNOWN_USER);
    EXPECT_THROW(manager().checkAccessByUserID(4711, all({reboot})), SM_UNKNOWN_USER);

    SecurityToken forged = admin();
    forged[forged.length() - 2] ^= 1;
    EXPECT_THROW(may(forged, reboot), SM_INVALID_TOKEN);
}

/// Neither the super user's name nor the look of a service token lets a forged token through any door.
TEST_F(Checks, EveryTokenCheckRefusesAForgedToken)
{
    SecurityToken forgedAdmin = admin();
    forgedAdmin[forgedAdmin.length() - 2] ^= 1;
    SecurityToken forgedService = serviceToken();
    forgedService[forgedService.length() - 2] ^= 1;
    const auto items = toSequence<SubResAccInfoSeq>(std::vector<SubResAccInfo>{{"Port=1", 7, L"Reboot"}});

    for (const SecurityToken& forged : {forgedAdmin, forgedService}) {
        EXPECT_THROW(manager().checkAccess(forged, all({reboot})), SM_INVALID_TOKEN);
        // An empty list has nothing to decide, yet the token must still be refused.
        EXPECT_THROW(manager().checkAccess(forged, {}), SM_INVALID_TOKEN);
        EXPECT_THROW(manager().checkCombinedAccess(forged, all({reboot})), SM_INVALID_TOKEN);
        EXPECT_THROW(manager().checkSubResAccess(forged, "NE=1", L"Router", items), SM_INVALID_TOKEN);
    }
}

TEST_F(Checks, WithCaseSensitiveNamesALookAlikeIsNoSuperUser)
{
    // Alice is renamed directly in the table, so the service needs the restart below. She holds no
    // grant here, so a 1 could come only from taking her for the super user.
    db()->execute("update tbl_SMUser set UserName = 'administrator' where UserName = 'alice'");
    setSetting("common/isUserNameSensitive", "YES");
    restart();

    EXPECT_THAT(answers(manager().checkUserAccess(L"administrator", all({reboot}))), ElementsAre(0));
    EXPECT_THAT(answers(manager().checkUserAccess(kAdmin, all({reboot}))), ElementsAre(1));
}

TEST_F(Checks, RestrictedModeBindsTheSuperUserButNoService)
{
    ASSERT_EQ(DomainManagerSingleton::instance()->setSystemRestricted(1), 0);
    EXPECT_FALSE(may(admin(), reboot));
    EXPECT_TRUE(may(admin(), request(L"Router", "NE=1", L"MANAGED_RIGHT")));
    EXPECT_TRUE(may(serviceToken(), reboot));

    ASSERT_EQ(DomainManagerSingleton::instance()->setSystemRestricted(0), 0);
    EXPECT_TRUE(may(admin(), reboot));
}

TEST_F(Checks, ASubResourceNeedsBothRights)
{
    // The first item is the one granted below. Each of the others differs from it in one field and
    // must miss the grant.
    const auto items = toSequence<SubResAccInfoSeq>(std::vector<SubResAccInfo>{
        {"Port=1", 7, L"Reboot"}, {"Port=2", 7, L"Reboot"}, {"Port=1", 8, L"Reboot"}, {"Port=1", 7, L"Configure"}});
    grant(admin(), operators, reboot);
    userGroups().allocateGroupSubResAccess(admin(), groupByID(operators), "NE=1",
                                           toSequence<SubResAccInfoSeq>({items[0]}), {});

    EXPECT_THAT(answers(manager().checkSubResAccess(alice, "NE=1", L"Router", items)), ElementsAre(1, 0, 0, 0));
    EXPECT_THAT(answers(manager().checkSubResAccess(admin(), "NE=1", L"Router", items)), testing::Each(1));
}

TEST_F(Checks, TheDefaultApplicationSetLeavesOutSecurityManagement)
{
    constexpr std::int32_t kDefaultApplicationSetID = 42;
    registerClass(L"Alarms", {L"Acknowledge"}, SO_APP);
    const AccessInfo acknowledge = request(L"Alarms", "Alarms", L"Acknowledge", SO_APP);
    longSeq_var codes;
    DomainManagerSingleton::instance()->createSO(serviceToken(), toSequence<SOSeq>({acknowledge.so}), codes.out());
    // Without this check, the later success could come from a grant other than set 42. No step
    // here adds Alarms to that set by hand.
    ASSERT_FALSE(may(alice, acknowledge));

    userGroups().addGroupAccess(admin(), operators, {}, {{}, ids({kDefaultApplicationSetID})});

    EXPECT_TRUE(may(alice, acknowledge));
    EXPECT_FALSE(may(alice, manageSecurity()));
}

TEST_F(Checks, ANewObjectGivesItsCreatorTheAutomaticGrants)
{
    setSetting("smgrant/AutoGrant/routers/SecurityType", "MO");
    setSetting("smgrant/AutoGrant/routers/ObjectClassName", "Router");
    setSetting("smgrant/AutoGrant/routers/AccessName", "Reboot");
    restart();
    alice = login(L"alice");

    addNE("NE=2", "Router", "/", "alice");

    EXPECT_TRUE(may(alice, request(L"Router", "NE=2", L"MANAGED_RIGHT")));
    EXPECT_TRUE(may(alice, request(L"Router", "NE=2", L"Reboot")));
    EXPECT_FALSE(may(alice, request(L"Router", "NE=2", L"Configure")));
    // The automatic grant covers the new object, not a router that was there before.
    EXPECT_FALSE(may(alice, reboot));
}

TEST_F(Checks, AChangeThatIsNotCommittedChangesNoAnswer)
{
    grant(admin(), operators, reboot);
    settle();
    // If a change showed in spite of the failed commit, the grant would turn the answers into 1, 1
    // and the revocation into 0, 0.
    for (const auto& [change, access] : {std::pair{&grant, configure}, {&revoke, reboot}}) {
        const SqlFault fault(pool(), SqlFault::commit());
        EXPECT_THROW(change(admin(), operators, access), SM_DB_ERROR);
        EXPECT_THAT(answers(manager().checkAccess(alice, all({reboot, configure}))), ElementsAre(1, 0));
    }
}

} // namespace
} // namespace Nerbsm::Testing
