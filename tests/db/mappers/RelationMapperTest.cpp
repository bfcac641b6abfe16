/*
 * Checks how SMDBAccessRelationManager keeps two things: which access depends on which other, and
 * the tree of view nodes that contain nodes or accesses. Small builders turn class and access
 * names into the records the mapper takes; dependencies are stored as pairs of ids, while edges
 * keep names as keys. Results are read back through the mapper or with plain SQL, inside one
 * transaction that the fixture opens and no test commits. Two tests at the end read dependencies
 * and views through SMDBEngine instead.
 */
#include "MapperTest.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "runtime/records/AccessModel.h"
#include "statictype/StaticType.h"

namespace Nerbsm::Testing {
namespace {

// Tool gives an application class and any other name, including *, a managed-object class. Ids and
// bits stay zero, so the mapper has to go by the names.
SecurityStaticType typeOf(const std::wstring& className, const wchar_t* access = L"")
{
    SecurityStaticType type{};
    type.classType = className == L"Tool" ? SO_APP : SO_MO;
    type.className = className.c_str();
    type.accessName = access;
    return type;
}

EAccessRelation dependency(const wchar_t* className, const wchar_t* source, const wchar_t* target)
{
    return EAccessRelation({DEPEND_ON_SAME_SO, typeOf(className, source), typeOf(className, target)});
}

EAccessViewNode node(const wchar_t* className, const wchar_t* id, const wchar_t* name = L"", const wchar_t* text = L"")
{
    return EAccessViewNode({typeOf(className), id, name, text});
}

AccessViewStructure nodeEnd(const wchar_t* className, const wchar_t* id)
{
    return {STRUCTURE_VIEW_NODE, typeOf(className), id};
}

// The name goes into the third field, and the access name inside the static type stays empty. Only
// the structure type tells this end from a node with the same name.
AccessViewStructure accessEnd(const wchar_t* className, const wchar_t* name)
{
    return {STRUCTURE_ACCESS, typeOf(className), name};
}

EAccessViewNodeRelation edge(const AccessViewStructure& source, const AccessViewStructure& target)
{
    return EAccessViewNodeRelation({VIEW_NODE_CONTAINS, source, target});
}

class RelationMapper : public MapperTest {
protected:
    short add(const EAccessRelation& relation) { return mapper.addAccessRelation(relation, kTransaction).getResult(); }
    short add(const EAccessViewNode& added) { return mapper.addAccessViewNode(added, kTransaction).getResult(); }
    short add(const EAccessViewNodeRelation& relation)
    {
        return mapper.addAccessViewNodeRelation(relation, kTransaction).getResult();
    }

    static Lines edges() { return select("select SrcViewNodeKey, TarViewNodeKey from tbl_AccessViewNodeRelTable"); }

    SMDBAccessRelationManager mapper{"AccessRelationManager", transactions};
    // Declared after mapper and so destroyed before it. Plain SQL in the tests sees the writes
    // while this transaction is still open.
    auto_transaction transaction;
};

TEST_F(RelationMapper, ADependencyIsStoredOnceAndUnknownNamesComeBeforeAMissingTransaction)
{
    const auto needsRead = dependency(L"Router", L"Write", L"Read");
    EXPECT_EQ(mapper.addAccessRelation(dependency(L"Router", L"Write", L"?"), 0).getDesc(), "unknown access name");
    EXPECT_EQ(mapper.addAccessRelation(needsRead, kNoTransaction).getResult(), SMGlobalInfo::NEEDTRANSACTION);
    EXPECT_EQ(add(needsRead), SMGlobalInfo::SUCCESS);
    EXPECT_EQ(add(needsRead), SMGlobalInfo::EXIST);
    // Write is 10 + 2 and Read 10 + 1; the refused second add left no second row.
    EXPECT_EQ(rowsOf("tbl_StaticTypeRelationTable"), Lines{"12|11|1"});

    EXPECT_TRUE(mapper.deleteAccessRelation(needsRead, kTransaction).succeeded());
    EXPECT_EQ(mapper.deleteAccessRelation(needsRead, kTransaction).getResult(), SMGlobalInfo::INEXISTENT);
}

TEST_F(RelationMapper, AnUnknownAccessEndsThePlainReadButIsSkippedInTheWholeList)
{
    add(dependency(L"Router", L"Write", L"Read"));
    add(dependency(L"Tool", L"Write", L"Read"));
    // No access has the id 99, and the mapper refuses unknown names, so this row has to go in as
    // plain SQL.
    db()->execute("insert into tbl_StaticTypeRelationTable values (99, 11, 1)");

    std::vector<EAccessRelation> ofClass;
    // The read fails at the row with 99, but what it found stays in the list, so a filled list
    // does not mean success.
    EXPECT_EQ(mapper.queryAccessRelation(SMGlobalInfo::MO, L"Router", ofClass, kTransaction).getDesc(),
              "unknown so class name");
    ASSERT_THAT(ofClass, SizeIs(1));
    EXPECT_EQ(ofClass[0].getSAccessID() + L">" + ofClass[0].getTAccessID(), L"Write>Read");

    AccessRelationSeq all;
    EXPECT_TRUE(mapper.queryAccessRelationNew(all, kTransaction).succeeded());
    ASSERT_EQ(all.length(), 2U);
    // The row with 99 is left out, so Tool's dependency is second: its Write has access bit 6 and
    // its Read the id 30 + 1.
    EXPECT_EQ(std::tuple(all[1].source.classType, all[1].source.accessBit, all[1].target.accessID),
              std::tuple(SO_APP, 6, 31));
}

TEST_F(RelationMapper, AModificationChangesTheNameOrElseTheDescription)
{
    add(node(L"Router", L"n", L"name", L"text"));
    EXPECT_EQ(add(node(L"Router", L"n")), SMGlobalInfo::EXIST);
    const auto afterModifying = [&](const wchar_t* name, const wchar_t* text, std::int32_t mode) {
        EXPECT_TRUE(mapper.modifyAccessViewNode(node(L"Router", L"n", name, text), mode, kTransaction).succeeded());
        std::vector<EAccessViewNode> nodes;
        mapper.queryAccessViewNode(SMGlobalInfo::MO, L"Router", nodes, kTransaction);
        return nodes.at(0).getViewNodeName() + L"/" + nodes.at(0).getViewNodeDesc();
    };

    // Mode 1 changes nothing and still succeeds. Mode 6 is 4 + 2 and changes only the name; 4
    // alone changes only the description, which may become empty.
    EXPECT_EQ(afterModifying(L"a", L"b", 1), L"name/text");
    EXPECT_EQ(afterModifying(kAwkward.c_str(), L"b", 6), kAwkward + L"/text");
    EXPECT_EQ(afterModifying(L"c", L"", 4), kAwkward + L"/");
    EXPECT_EQ(mapper.modifyAccessViewNode(node(L"Switch", L"n"), 2, kTransaction).getDesc(),
              "unknownnot found the ViewNode");
}

TEST_F(RelationMapper, AnEndHasOneContainerWhichIsANode)
{
    const auto read = accessEnd(L"Tool", L"Read");
    EXPECT_EQ(add(edge(nodeEnd(L"Router", L"a"), read)), SMGlobalInfo::SUCCESS);
    // Read already sits in a, so a second container is refused, even one of another class.
    EXPECT_EQ(add(edge(nodeEnd(L"Switch", L"b"), read)), SMGlobalInfo::EXIST);
    EXPECT_EQ(add(edge(read, nodeEnd(L"Switch", L"b"))), SMGlobalInfo::UNKNOWN);
    // An access that does not exist can still be stored as a target. The list read below skips it,
    // while the read by class returns its name.
    add(edge(nodeEnd(L"Switch", L"b"), accessEnd(L"Tool", L"Unknown")));

    AccessViewNodeRelationSeq all;
    mapper.queryAccessViewNodeRelationNew(all, kTransaction);
    ASSERT_EQ(all.length(), 1U);
    EXPECT_STREQ(all[0].source.staticType.className, L"Router");
    EXPECT_EQ(
        std::tuple(all[0].target.structureType, all[0].target.staticType.classType, all[0].target.staticType.accessID),
        std::tuple(STRUCTURE_ACCESS, SO_APP, 31));

    mapper.deleteAccessViewNodeRelation(edge(nodeEnd(L"Router", L"a"), read), kTransaction);
    std::vector<EAccessViewNodeRelation> ofClass;
    // The class asked for is the target's: the remaining edge starts at a Switch node and ends in
    // Tool.
    mapper.queryAccessViewNodeRelation(SMGlobalInfo::APP, L"Tool", ofClass, kTransaction);
    EXPECT_EQ(toVector(ofClass, &EAccessViewNodeRelation::getTID), std::vector<std::wstring>{L"Unknown"});
}

TEST_F(RelationMapper, ANodeOfEveryClassGoesWithItsEdges)
{
    for (const wchar_t* className : {L"Router", L"Switch", L"Tool"}) {
        add(node(className, L"n"));
        add(edge(nodeEnd(className, L"top"), nodeEnd(className, L"n")));
        add(edge(nodeEnd(className, L"n"), accessEnd(className, L"Read")));
    }

    EXPECT_EQ(mapper.deleteAccessViewNode(node(L"Tool", L"top"), kTransaction).getResult(), SMGlobalInfo::INEXISTENT);
    // The * covers the classes of one class type. typeOf makes it a managed-object class, so
    // Router and Switch lose n and the edges on both sides of it, while Tool keeps its own.
    EXPECT_TRUE(mapper.deleteAccessViewNode(node(L"*", L"n"), kTransaction).succeeded());

    AccessViewNodeSeq nodes;
    mapper.queryAccessViewNodeNew(nodes, kTransaction);
    ASSERT_EQ(nodes.length(), 1U);
    EXPECT_STREQ(nodes[0].staticType.className, L"Tool");
    EXPECT_EQ(edges(), (Lines{"n|Read", "top|n"}));
}

TEST_F(RelationMapper, AnAccessTakesItsDependenciesAndItsPlaceInTheTreeAlong)
{
    add(dependency(L"Router", L"Write", L"Read"));
    add(dependency(L"Router", L"Read", L"Write"));
    add(dependency(L"Switch", L"Write", L"Read"));
    add(edge(nodeEnd(L"Router", L"a"), accessEnd(L"Router", L"Read")));
    // This end is a node that happens to be called Read, so it must survive the removal of the
    // access Read.
    add(edge(nodeEnd(L"Router", L"b"), nodeEnd(L"Router", L"Read")));

    // Dependencies go in both directions, 12 on 11 and 11 on 12, while Switch's 22 on 21 stays.
    mapper.deleteRelationOfAccessID(StaticType(typeOf(L"Router", L"Read")), kTransaction);

    EXPECT_EQ(rowsOf("tbl_StaticTypeRelationTable"), Lines{"22|21|1"});
    EXPECT_EQ(edges(), Lines{"b|Read"});
}

TEST_F(RelationMapper, DependenciesAreReadByIdInBothDirections)
{
    add(dependency(L"Router", L"Write", L"Read"));
    using Map = std::map<ID, std::set<ID>>;
    Map targets;
    Map sources;

    EXPECT_TRUE(mapper.queryAccessRelationID(targets, sources, kTransaction).succeeded());

    // The first map leads from an access to those it depends on, the second back from 11 to 12.
    EXPECT_EQ(targets, (Map{{kRouter + 2, {kRouter + 1}}}));
    EXPECT_EQ(sources, (Map{{kRouter + 1, {kRouter + 2}}}));
}

TEST_F(RelationMapper, EdgesAreWrittenInBulkAndOnlyThoseBetweenNodesGiveContainers)
{
    add(edge(nodeEnd(L"Router", L"top"), nodeEnd(L"Router", L"n")));
    add(edge(nodeEnd(L"Router", L"n"), accessEnd(L"Router", L"Read")));
    const Lines stored = rowsOf("tbl_AccessViewNodeRelTable");
    std::vector<S_AccessViewNodeRelTable> rows;
    ASSERT_TRUE(mapper.queryAccessViewNodeRelAll(rows, kTransaction).succeeded());
    db()->execute("delete from tbl_AccessViewNodeRelTable");

    EXPECT_TRUE(mapper.writeAccessViewNodeRelBulk(rows, kTransaction).succeeded());

    EXPECT_EQ(rowsOf("tbl_AccessViewNodeRelTable"), stored);
    std::map<std::wstring, std::set<std::wstring>> containers;
    EXPECT_TRUE(mapper.queryAccessViewNodeRelationKey(containers, kTransaction).succeeded());
    // The map leads from a node to its containers; the edge to the access Read gives no entry.
    EXPECT_EQ(containers, (decltype(containers){{L"n", {L"top"}}}));
}

TEST_F(RelationMapper, TheEngineLimitsOnlyTheIdMapsToTheAccessesAskedFor)
{
    db()->execute("insert into tbl_StaticTypeRelationTable values (11, 12, 1), (11, 22, 1), (99, 12, 1), (22, 12, 1)");
    AccessDependencies dependencies;

    ASSERT_EQ(SMDBEngine::queryAccessRelation({11, 12}, dependencies), STATUS_OK);

    // The row from 99 to 12 is dropped for its unknown id. The one from 22 to 12 stays among the
    // relations though 22 was not asked for, but the two id maps need both ends in {11, 12}, which
    // leaves 11 to 12.
    EXPECT_EQ(dependencies.relations.size(), 3U);
    EXPECT_EQ(dependencies.byTargetClass.at(kRouter).size(), 2U);
    EXPECT_EQ(dependencies.byTargetClass.at(kSwitch).size(), 1U);
    EXPECT_EQ(dependencies.sourcesByTarget, (AccessDependencies::Graph{{12, {11}}}));
    EXPECT_EQ(dependencies.targetsBySource, (AccessDependencies::Graph{{11, {12}}}));

    db()->execute("insert into tbl_StaticTypeRelationTable values (12, 11, 2)");
    // A single row with relation type 2 fails the whole read.
    EXPECT_EQ(SMDBEngine::queryAccessRelation({}, dependencies), STATUS_UNKNOWN_RELATION_TYPE);
}

TEST_F(RelationMapper, TheEngineReadsViewsOfTheClassesAskedFor)
{
    db()->execute(
        "insert into tbl_StaticTypeViewTable (SOClassType, SOClassName, OperationName, AccessName, ViewInfo, ViewDesc) "
        "values (1, 'Router', '*', 'Read', 'r', 'rd'), (1, 'Router', '*', '*', 'c', 'cd'), "
        "(1, 'Router', '*', 'Gone', 'g', 'gd'), (1, '*', '*', '*', 's', 'sd'), (3, 'Router', '*', '*', 'x', 'xd'), "
        "(1, 'Router', 'Op', 'Read', 'o', 'od'), (1, 'Switch', '*', '*', 'w', 'wd')");
    std::map<std::wstring, std::vector<StaticTypeViewInfo>> views;

    ASSERT_EQ(SMDBEngine::queryStaticViewInfoByClassName({L"Router"}, views), STATUS_OK);

    // Four of the seven rows stay out: s for class *, x for class type 3, o for its operation and
    // w for class Switch.
    ASSERT_EQ(views.size(), 1U);
    std::vector<std::tuple<std::wstring, StaticViewType, std::int32_t, std::int32_t>> found;
    for (const StaticTypeViewInfo& view : views.at(L"Router")) {
        found.emplace_back(view.viewInfo.in(), view.viewType, view.staticType.accessID, view.staticType.accessBit);
    }
    std::ranges::sort(found);
    using View = decltype(found)::value_type;
    // Gone is no known access, so its view comes with id 0 and bit 0 instead of being dropped.
    EXPECT_THAT(found, ElementsAre(View{L"c", CLASS_VIEW, 0, 0}, View{L"g", ACCESS_VIEW, 0, 0},
                                   View{L"r", ACCESS_VIEW, kRouter + 1, 5}));

    views.clear();
    ASSERT_EQ(SMDBEngine::queryStaticViewInfoByClassName({}, views), STATUS_OK);
    // An empty list asks for every class, here Router and Switch; the row for class * still gives
    // no entry.
    EXPECT_EQ(views.size(), 2U);

    std::map<AccessKey, ID> idByKey;
    std::map<ID, AccessKey> keyByID;
    ASSERT_EQ(SMDBEngine::queryAllIDs(idByKey, keyByID), STATUS_OK);
    // Three classes with two accesses each. The rows of the classes themselves have access * and
    // are left out, which is why id 10 is missing below.
    EXPECT_EQ(idByKey.size(), 6U);
    EXPECT_EQ(idByKey.at(AccessKey{SMGlobalInfo::APP, L"Tool", L"Write"}), kTool + 2);
    EXPECT_FALSE(keyByID.contains(kRouter));
}

} // namespace
} // namespace Nerbsm::Testing
