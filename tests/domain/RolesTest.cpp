/*
 * Tests the agent interface for roles, areas and groups, whose calls answer with result codes, and
 * checks the outcome by asking whether a signed-in user may run a request. A role is a named list
 * of commands; it takes effect once giveOperators() puts it on an area for the group "Operators",
 * to which alice belongs. setRole(), commandsOf() and rootArea() run as the administrator and
 * expect success themselves, so the tests can concentrate on what follows.
 */
#include "SetWorld.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "platform/os/Utf8.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using enum SMTovinManagerImpl::Result;

class Roles : public SetWorld {
protected:
    // The first number is the command and the second the object type, which is why
    // getAllOperationRights shows the reboot as "7.11" further down.
    static constexpr OperationRightID kRebootCommand{11, 7, 1};
    static constexpr OperationRightID kConfigureCommand{12, 7, 1};
    static constexpr OperationRightID kReportCommand{21, 201, 8};

    static const SMTovinManagerImpl& agent() { return *SMTovinManagerImpl::instance(); }

    // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
    void setRole(const char* role, std::initializer_list<OperationRightID> commands)
    {
        ASSERT_EQ(agent().setRole(admin(), role, toSequence<OperationIdSeq>(commands)), kSuccess);
    }

    std::vector<std::int32_t> commandsOf(const char* role)
    {
        OperationIdSeq_var commands;
        EXPECT_EQ(agent().getRole(admin(), role, commands.out()), kSuccess);
        return toVector(commands.in(), &OperationRightID::CmdID);
    }

    // Gives an empty string unless there is exactly one area, so a test cannot go on with an
    // arbitrary one.
    std::string rootArea()
    {
        AreaSeq_var areas;
        EXPECT_EQ(agent().getAllAreas(admin(), areas.out()), kSuccess);
        return areas->length() == 1 ? areas[0].id.in() : "";
    }

    // Sends the complete list of rights for the group: what an earlier call gave and this one
    // leaves out is lost.
    SMTovinManagerImpl::Result giveOperators(const std::string& area, const std::vector<std::string>& roles)
    {
        const AccessRight right{widen(area).c_str(), L"", texts(roles)};
        return agent().setGroupAccessRight(admin(), "Operators", toSequence<AccessRightSeq>({right}));
    }
};

TEST_F(Roles, ARoleIsSetGivenOnAnAreaReadBackCheckedAndDeleted)
{
    const AccessInfo report = request(L"201_8", "201_8", L"21", SO_APP);
    const auto alice = signIn(L"alice");
    const std::string area = rootArea();
    setRole("duty", {kRebootCommand, kReportCommand});
    setRole("other", {kConfigureCommand});
    ASSERT_FALSE(may(alice, reboot("/")));

    ASSERT_EQ(giveOperators(area, {"duty"}), kSuccess);
    EXPECT_TRUE(may(alice, reboot("/")));
    EXPECT_TRUE(may(alice, report));

    AccessRightSeq_var rights;
    ASSERT_EQ(agent().getGroupAccessRight(admin(), "Operators", rights.out()), kSuccess);
    ASSERT_EQ(rights->length(), 1);
    EXPECT_EQ(narrow(rights[0].areaID.in()), area);
    EXPECT_THAT(toVector(std::as_const(rights[0].roles)), ElementsAre("duty"));
    AreaAccessRightSeq_var holders;
    ASSERT_EQ(agent().getAreaGroupAccessRight(admin(), area.c_str(), holders.out()), kSuccess);
    EXPECT_THAT(toVector(holders.in(), &AreaAccessRight::groupID), ElementsAre(kOperators));

    // One unknown role refuses the whole call, so "other" is not given and alice keeps what "duty"
    // allows. The next call succeeds and replaces "duty", which takes the reboot away.
    EXPECT_EQ(giveOperators(area, {"other", "no such role"}), kFailure);
    EXPECT_TRUE(may(alice, reboot("/")));
    EXPECT_EQ(giveOperators(area, {"other"}), kSuccess);
    EXPECT_FALSE(may(alice, reboot("/")));
    EXPECT_FALSE(may(alice, report));

    ASSERT_EQ(giveOperators(area, {"duty"}), kSuccess);
    // The role is deleted while the group still holds it, and the rights it carried must go with
    // it at once.
    EXPECT_EQ(agent().deleteRole(admin(), "duty"), kSuccess);
    EXPECT_FALSE(may(alice, reboot("/")));
    EXPECT_FALSE(may(alice, report));
    OperationIdSeq_var commands;
    EXPECT_EQ(agent().getRole(admin(), "duty", commands.out()), kNotFound);
    stringSeq_var names;
    ASSERT_EQ(agent().getAllRoleName(admin(), 0, names.out()), kSuccess);
    EXPECT_THAT(toVector(names.in()), ElementsAre("other"));
}

TEST_F(Roles, CommandsTranslateToAccessesAndBack)
{
    // Command 90 needs both router accesses, and is the first command of each.
    setRole("duty", {kRebootCommand, {13, 7, 1}, kReportCommand});
    // A role keeps accesses, not the commands it was given. Commands 11 and 13 come back as one
    // 90, the first command of their access; setting 90 itself yields both router accesses, and so
    // 90 twice.
    EXPECT_THAT(commandsOf("duty"), ElementsAre(21, 90));
    setRole("duty", {{90, 7, 1}});
    EXPECT_THAT(commandsOf("duty"), ElementsAre(90, 90));
    setRole("duty", {});
    EXPECT_THAT(commandsOf("duty"), IsEmpty());

    OperationRightSeq_var rights;
    ASSERT_EQ(agent().getAllOperationRights(admin(), rights.out()), kSuccess);
    const auto describe = [](const OperationRight& right) {
        return narrow(std::wstring(right.category.in()) + L"/" + right.className.in() + L"/" + right.displayText.in()) +
               "/" + std::to_string(right.ObjectTID) + "." + std::to_string(right.CmdID);
    };
    EXPECT_THAT(toVector(rights.in(), describe),
                ElementsAre("Network Management Application/201_8/Report/201.21", "Network Device/Router/Reboot/7.11"));
}

TEST_F(Roles, RefusalsAreResultsAndStillGiveASequence)
{
    setRole("duty", {kReportCommand});
    for (const SecurityToken& token : {signIn(L"alice"), SecurityToken()}) {
        AreaSeq_var areas;
        EXPECT_EQ(agent().getAllAreas(token, areas.out()), kFailure);
        // Reading the length needs a sequence even after a refusal, so the call has to fill its
        // out parameter with an empty one.
        EXPECT_EQ(areas->length(), 0);
        EXPECT_EQ(agent().setRole(token, "duty", {}), kFailure);
        EXPECT_EQ(agent().deleteRole(token, "duty"), kFailure);
        EXPECT_EQ(agent().setGroupAccessRight(token, "Operators", {}), kFailure);
    }
    // Shows that neither the refused change nor the refused deletion in the loop touched the role.
    EXPECT_THAT(commandsOf("duty"), ElementsAre(21));
    EXPECT_EQ(agent().setRole(admin(), nullptr, {}), kInvalidArgument);
    EXPECT_EQ(agent().setGroupAccessRight(admin(), "nobody", {}), kNotFound);
}

TEST_F(Roles, TheAgentAdministersOrdinaryGroups)
{
    const UserGroupName night{L"Night", 0, SSA_GROUP, L""};
    EXPECT_EQ(agent().createGroup(admin(), night), kSuccess);
    EXPECT_EQ(agent().createGroup(admin(), night), kConflict);
    EXPECT_EQ(agent().createGroup(admin(), groupNamed(L"")), kInvalidArgument);
    EXPECT_EQ(agent().setGroup(admin(), "Night", groupNamed(L"Operators")), kConflict);
    EXPECT_EQ(agent().setGroup(admin(), "Night", groupNamed(L"Day")), kSuccess);

    UserGroupNameSeq_var groups;
    ASSERT_EQ(agent().getAllGroupInfos(admin(), groups.out()), kSuccess);
    EXPECT_THAT(toVector(groups.in(), [](const UserGroupName& group) { return narrow(group.name.in()); }),
                testing::UnorderedElementsAre("Operators", "Day"));

    signIn(L"alice");
    // Operators still has alice as a member and is refused, while "Day", which nobody joined, can
    // go. "Night" is no longer found because the group was renamed.
    EXPECT_EQ(agent().deleteGroup(admin(), "Operators"), kConflict);
    EXPECT_EQ(agent().deleteGroup(admin(), "Night"), kNotFound);
    EXPECT_EQ(agent().deleteGroup(admin(), "Day"), kSuccess);
}

} // namespace
} // namespace Nerbsm::Testing
