#include "framework/audit/RecordAuthDetail.h"
#include "platform/os/Files.h"
#include "user/GroupStory.h"

namespace Nerbsm::Testing {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Pair;
using testing::StartsWith;

class DetailedAudit : public GroupStory {
protected:
    DetailedAudit()
    {
        setSetting("RecordAuthDetail/Open", "YES");
        setSetting("RecordAuthDetail/RecordMaxCapacity", "100");
        restart();
    }

    /// A change whose description is over 5000 characters long.
    void grantMuch(std::int32_t groupID)
    {
        std::vector<AccessInfo> accesses;
        for (int i = 0; i < 50; ++i) {
            const std::string oid = "NE=\"" + std::string(100, 'x') + "\"," + std::to_string(i);
            addRouter(oid);
            accesses.push_back(reboot(oid));
        }
        userGroups().addGroupAccess(admin(), groupID, recordsFor(accesses), {});
    }

    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            names.insert(entry.path().filename());
        }
        return names;
    }

    const fs::path folder = root.path() / "var/seclogDetailFolder";
};

TEST_F(DetailedAudit, ListsEveryObjectSetAndPolicy)
{
    DevOprAccStruct sets = pairOfSets(newDeviceSet(admin(), L"core"), newOperationSet(admin(), L"power"));
    sets.VisibleDevSet = ids({newDeviceSet(admin(), L"north"), newDeviceSet(admin(), L"south")});
    sets.AppOprSet = ids({newOperationSet(admin(), L"tools", {}, SO_APP)});

    userGroups().addAllGroupAccess(admin(), createGroup(admin(), L"ops.east"), recordsFor({manageSecurity(), reboot()}),
                                   sets, policiesOn(L"TopoSubnet", {L"MANAGED_RIGHT"}));

    EXPECT_THAT(audit(), Pair(kSuccess,
                              "Total: 7;Succeeded: 7;Failed: 0User group: ops.east \n\n"
                              "Objects\nSecurity Management: 101#SecurityApplication: Manage security;\n"
                              "Operation sets\ntools;\n"
                              "Device sets\nnorth,south;\n"
                              "Operation sets on device sets\ncore: power;\n"
                              "NEs\nNE=1: *;\n"
                              "Access policies\nSubnet: Visibility right;"));
}

TEST_F(DetailedAudit, APrivateGroupIsDescribedAsItsOwnerAndARefusalPlainly)
{
    grant(admin(), idOfGroup(L"_private_alice"), reboot());
    EXPECT_THAT(audit(), Pair(kSuccess, HasSubstr("User: alice \n")));

    EXPECT_THROW(grant(admin(), idOfGroup(L"SMManagers"), reboot()), SM_EXCEED_RIGHT);
    EXPECT_THAT(audit(), Pair(kFailure, StartsWith("User group name: SMManagers \nRights added: 1")));
}

TEST_F(DetailedAudit, ALongChangeIsShortenedAndGoesToAFile)
{
    grantMuch(ops);

    // The new routers' own records may be written after the grant's, so the grant's is found by its counts.
    settle();
    const auto records = auditRecords();
    const auto grant = std::ranges::find_if(records.rbegin(), records.rend(), [](const nlohmann::json& record) {
        return record["detail"].get<std::string>().starts_with("Total: 50;");
    });
    ASSERT_NE(grant, records.rend());
    const std::string text = (*grant)["detail"];
    ASSERT_THAT(files(), ElementsAre(testing::MatchesRegex("ops_[0-9]{14}-1\\.csv")));
    const fs::path file = folder / *files().begin();
    EXPECT_EQ(text.substr(4093), "...    The whole record is in: " + file.string() + " ");
    EXPECT_THAT(
        Nerb::readFile(file),
        testing::Optional(AllOf(
            StartsWith("\"Terminal\",\"Operator\",\"User group\",\"Details\"\r\n"
                       "\"192.0.2.1\",\"Administrator\",\"ops\",\"Total: 50;Succeeded: 50;Failed: 0\nNEs\nNE=\"\"x"),
            EndsWith("x\"\",9: *;\n\"\r\n"))));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

TEST_F(DetailedAudit, AFileThatCannotBeWrittenStillLeavesTheShortenedRecord)
{
    fs::remove_all(folder);
    ASSERT_TRUE(Nerb::replaceFile(folder, "in the way"));

    grantMuch(ops);

    EXPECT_THAT(audit(), Pair(kSuccess, EndsWith("could not be written to: " + folder.string() + "/")));
}

TEST_F(DetailedAudit, FileNamesAreUniqueAndStayInTheFolder)
{
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RecordAuthDetail::createFile(RecordAuthDetail::makeFileName("../a\\b"), {"title"}, {"cell"}));
    }

    EXPECT_THAT(files(), ElementsAre("___a_b-1.csv", "___a_b_1-1.csv", "___a_b_2-1.csv"));
}

TEST_F(DetailedAudit, TheHourlyCheckDeletesTheOldestFilesOfAFullFolder)
{
    constexpr std::uintmax_t kMegabyte = 1 << 20;
    fs::create_directories(folder / "sub");
    const auto plant = [&](const char* name, std::uintmax_t size, int daysOld) {
        ASSERT_TRUE(Nerb::replaceFile(folder / name, ""));
        fs::resize_file(folder / name, size);
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - daysOld * 24h);
    };
    plant("sub/oldest", 15 * kMegabyte, 9);
    plant("old", 15 * kMegabyte, 8);
    plant("kept", 70 * kMegabyte, 7);

    pass(1h);
    EXPECT_THAT(files(), ElementsAre("kept", "old", "oldest", "sub"));

    plant("new", 1, 0);
    pass(1h);
    EXPECT_THAT(files(), ElementsAre("kept", "new", "sub"));
}

} // namespace
} // namespace Nerbsm::Testing
