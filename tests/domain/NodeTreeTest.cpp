/*
 * Checks which ancestors, NEs and memberships a tree of subnets and NEs reports while its nodes
 * are unmanaged, deleted or moved. The fixture builds the same three-level chain on the singleton
 * manager before each test, and above() and nesBelow() turn its output sets into values to
 * compare.
 */
#include "domain/topology/SMEAMManager.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// "/" holds the subnet "a", that the unmanaged subnet "b", and that the NE "ne".
class NodeTree : public Service {
protected:
    NodeTree()
    {
        tree.createEAMNode("a", EAMNodeType::Subnet, true, kRootDN);
        tree.createEAMNode("b", EAMNodeType::Subnet, false, "a");
        tree.createEAMNode("ne", EAMNodeType::NE, true, "b");
    }

    std::set<std::string> above(const std::string& dn) const
    {
        std::set<std::string> dns;
        tree.getAllParent(dn, dns);
        return dns;
    }

    std::set<std::string> nesBelow(const std::string& dn) const
    {
        std::set<std::string> nes;
        std::set<std::string> subnets;
        tree.getAllChildren(dn, nes, subnets);
        return nes;
    }

    SMEAMManager& tree = *SMEAMManagerSingleton::instance();
};

TEST_F(NodeTree, UnmanagedNodesArePassedThroughButNotReported)
{
    EXPECT_THAT(above("ne"), ElementsAre("/", "a", "ne"));
    EXPECT_THAT(nesBelow(kRootDN), ElementsAre("ne"));
    // The first name is the possible ancestor. An unmanaged subnet still counts here, and a node
    // lies within itself, but the reverse direction and an empty name give false.
    EXPECT_TRUE(tree.isEAMTreeNode("b", "ne"));
    EXPECT_TRUE(tree.isEAMTreeNode("ne", "ne"));
    EXPECT_FALSE(tree.isEAMTreeNode("a", "b"));
    EXPECT_FALSE(tree.isEAMTreeNode("ne", "a"));
    EXPECT_FALSE(tree.isEAMTreeNode("", "ne"));
}

TEST_F(NodeTree, ChildrenOfADeletedSubnetMoveUp)
{
    tree.deleteEAMNode("a");
    tree.deleteEAMNode("b");

    EXPECT_THAT(above("ne"), ElementsAre("/", "ne"));
    EXPECT_THAT(nesBelow(kRootDN), ElementsAre("ne"));
}

TEST_F(NodeTree, NoChangeClosesACycle)
{
    tree.moveEAMNode("a", "a");
    tree.moveEAMNode("a", "ne");
    EXPECT_THAT(above("ne"), ElementsAre("/", "a", "ne"));

    // A parent that does not exist yet is accepted, which cuts "a" off from the root. Creating
    // "missing" below "b" would then close a loop, so the ancestors still end at "a".
    tree.moveEAMNode("a", "missing");
    tree.createEAMNode("missing", EAMNodeType::Subnet, true, "b");
    EXPECT_THAT(above("ne"), ElementsAre("a", "ne"));
    EXPECT_THAT(nesBelow(kRootDN), IsEmpty());
}

} // namespace
} // namespace Nerbsm::Testing
