/*
 * Checks an inventory of NEs and subnets kept as lines of JSON in one file under a temporary root.
 * The fixture writes the file, opens the inventory on it and is itself the listener, so a test
 * sees what queries answer and what already holds when a change is told. Opening again on the
 * file's own content plays a restart.
 */
#include <gmock/gmock.h>

#include "platform/inventory/Inventory.h"
#include "support/TempRoot.h"

namespace {

using Nerb::InventoryNode;
using Texts = std::vector<std::string>;

constexpr char kFile[] = "var/inventory.txt";
const std::string kHeading = "{\"kind\":\"inventory\",\"version\":1}\n";

class InventoryOnFile : public testing::Test, public Nerb::InventoryListener {
protected:
    InventoryOnFile() { reopen(kHeading); }

    void reopen(const std::string& content)
    {
        root.write(kFile, content);
        inventory.emplace(root.path(), *this);
    }

    /// "dn<parent" for each NE, read two at a time; nothing when a query fails.
    std::optional<Texts> nes(const std::string& filter = "")
    {
        Texts found;
        Nerbeam::NESeq page;
        std::int64_t handle = 0;
        std::int32_t error = 0;
        // A failed query or a failed next page gives up what was found, while handle 0 marks the
        // last page: three NEs take a page of two and a page of one.
        for (opened().QueryNE({}, {}, filter, 2, page, handle, error); error == 0;
             opened().QueryNENext(2, handle, page, error)) {
            for (CORBA::ULong index = 0; index < page.length(); ++index) {
                found.push_back(std::string(page[index].dn) + '<' + page[index].primaryParentDN.in());
            }
            if (handle == 0) {
                return found;
            }
        }
        return std::nullopt;
    }

    // Asks the inventory back while it is still telling the change, so the number counts the new
    // node only if it can already be queried.
    std::int32_t created(const InventoryNode&, const std::string&) override
    {
        return static_cast<std::int32_t>(nes().value_or(Texts()).size());
    }
    std::int32_t removed(const InventoryNode&) override { return 0; }
    std::int32_t moved(const InventoryNode&) override { return 0; }
    std::int32_t modified(const InventoryNode&, const std::string&, const std::string&) override { return 0; }

    // The constructor opened it.
    Nerb::Inventory& opened() { return *inventory; } // NOLINT(bugprone-unchecked-optional-access)

    Nerbsm::Testing::TempRoot root;
    std::optional<Nerb::Inventory> inventory;
};

TEST_F(InventoryOnFile, ChangesAreRecordedBeforeTheyAreToldAndOutliveTheProcess)
{
    opened().import({{InventoryNode::Kind::Subnet, "north"},
                     {InventoryNode::Kind::Subnet, "city", "north"},
                     {.dn = "a", .parentDN = "city"},
                     {.dn = "b"}});
    // The listener's answer comes back from create: a, b and c make 3, since subnets are not NEs.
    // The line break in the label must not split the record.
    EXPECT_EQ(opened().create({.dn = "c", .label = "two\nlines"}, "somebody"), 3);
    opened().move("b", "north");
    opened().setRegistered("c", false);
    // The child a passes to north, the parent of the removed subnet.
    opened().remove("city");

    EXPECT_THROW(opened().create({.dn = "a"}, ""), std::invalid_argument);
    EXPECT_THROW(opened().create({.dn = "d", .parentDN = "city"}, ""), std::invalid_argument);
    EXPECT_THROW(opened().move("north", "a"), std::invalid_argument);
    EXPECT_THROW(opened().remove("/"), std::invalid_argument);

    reopen(root.read(kFile));
    EXPECT_EQ(nes(), (Texts{"a<north", "b<north", "c</"}));
    EXPECT_EQ(nes("secu_reg != 0"), (Texts{"a<north", "b<north"}));
}

TEST_F(InventoryOnFile, ALineCutShortByACrashIsDropped)
{
    // The torn removal must not take a away, and b must not be joined to its rest.
    reopen(kHeading + R"({"kind":"ne","dn":"a","parent":"/"})" + '\n' + R"({"kind":"removed","dn":"a)");
    opened().create({.dn = "b"}, "");

    reopen(root.read(kFile));
    EXPECT_EQ(nes(), (Texts{"a</", "b</"}));
}

TEST_F(InventoryOnFile, AnUnusableFileIsNamedAndAnErrorUntilItIsMended)
{
    // The last two contents end without a line break and are still judged, so a whole object
    // counts as a record even then.
    const std::pair<std::string, std::string> cases[] = {
        {"", "var/inventory.txt: it lacks the heading {\"kind\":\"inventory\",\"version\":1}"},
        {kHeading + "garbage\n", "var/inventory.txt: line 2: it is no JSON object"},
        {kHeading + "{\"kind\":\"ne\"}\n", "var/inventory.txt: line 2: key 'dn' not found"},
        {kHeading + R"({"kind":"ne","dn":"a","parent":"gone"})", "var/inventory.txt: a is not below the root"},
        {kHeading + R"({"kind":"ne","dn":"a","parent":"a"})", "var/inventory.txt: a is not below the root"},
    };
    for (const auto& [content, fault] : cases) {
        reopen(content);
        EXPECT_THAT(opened().fault(), testing::HasSubstr(fault)) << content;
        EXPECT_TRUE(opened().IsEAMAvailable());
        EXPECT_EQ(nes(), std::nullopt);
        EXPECT_THROW(opened().create({.dn = "b"}, ""), std::runtime_error);
    }
    std::filesystem::remove(root.path() / kFile);
    // The answer follows the file without a reopen, first to its absence and then to its return.
    EXPECT_THAT(opened().fault(), testing::EndsWith("var/inventory.txt: it does not exist"));
    root.write(kFile, kHeading);
    EXPECT_EQ(opened().fault(), "");
    EXPECT_EQ(nes(), Texts());
}

} // namespace
