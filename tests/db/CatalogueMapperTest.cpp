/*
 * Checks how the class catalogue and its view table are changed and looked up through `types` and
 * `views`, reading the tables back with plain SQL. The fixture commits one class, Router, with
 * three accesses and one guarded operation, and each test starts from that state. A catalogue row
 * is told apart by its stars: both names are * for the class itself, the operation is * for an
 * access, and an operation's row names the operation and the access that guards it. Changes made
 * with kTransaction need an open transaction, either from committed() or from an auto_transaction
 * that the test commits itself.
 */
#include "runtime/Sequences.h"
#include "support/CatalogueTest.h"

namespace Nerbsm::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using ViewMapper = SMDBStaticTypeViewManager;

class CatalogueMappers : public CatalogueTest {
protected:
    CatalogueMappers()
    {
        // MANAGED_RIGHT gets bit 1 and takes nothing from the run that starts at 5, so Reboot gets
        // 5 and Ping 6 although it is listed between them.
        addClass(L"Router", {L"Reboot", L"MANAGED_RIGHT", L"Ping"});
        // row() takes class, access, operation, while the selects below print the operation before
        // the access.
        committed([&] { return types.addOperation(row(L"Router", L"Reboot", L"restart"), kTransaction); });
    }

    static Lines catalogue()
    {
        return select("select SOClassName, OperationName, AccessName, AccessBit from tbl_StaticTypeTable");
    }

    static Lines viewRows()
    {
        return select("select SOClassName, OperationName, AccessName from tbl_StaticTypeViewTable");
    }

    // Runs without a transaction of the caller's. The mask decides which part is stored: kViewText
    // stores the text, 0 the description.
    short setView(const wchar_t* access, const wchar_t* text, const wchar_t* description, std::int32_t mask)
    {
        StaticTypeViewInfo info{};
        info.viewType = ACCESS_VIEW;
        info.staticType.className = L"Router";
        info.staticType.accessName = access;
        info.viewInfo = text;
        info.viewDesc = description;
        return views.setViewInfo(info, kNoTransaction, true, mask).getResult();
    }
};

TEST_F(CatalogueMappers, BothTablesFollowAddingRenamingAndDeleting)
{
    EXPECT_THAT(catalogue(), ElementsAre("Router|*|*|0", "Router|*|MANAGED_RIGHT|1", "Router|*|Ping|6",
                                         "Router|*|Reboot|5", "Router|restart|Reboot|0"));

    auto_transaction transaction;
    // The new name holds a quote, a non-ASCII letter and a percent sign, which must reach the
    // table as plain characters. The rename also carries over to restart, the operation that
    // Reboot guards.
    EXPECT_TRUE(types.modifyAccessID(row(L"Router", L"Reboot"), L"Re'böot%", kTransaction).succeeded());
    EXPECT_TRUE(types.addOperation(row(L"Router", L"Ping", L"probe"), kTransaction).succeeded());
    // An operation may be added with an access that does not exist; setAccessID() refuses the
    // same, as RefusalsChangeNothing shows.
    EXPECT_TRUE(types.addOperation(row(L"Router", L"Missing", L"loose"), kTransaction).succeeded());
    // Deleting Ping keeps probe, whose access falls back to *, and frees bit 6, which Trace then
    // gets.
    EXPECT_TRUE(types.deleteAccessID(row(L"Router", L"Ping"), kTransaction).succeeded());
    EXPECT_TRUE(types.addAccessID(row(L"Router", L"Trace"), kTransaction).succeeded());
    EXPECT_TRUE(types.setAccessID(row(L"Router", L"Trace", L"loose"), kTransaction).succeeded());
    // The * in the access position does not narrow the search: loose is found by its own name
    // although Trace now guards it.
    EXPECT_TRUE(types.modifyOperation(row(L"Router", L"*", L"loose"), L"bound", kTransaction).succeeded());
    // Comes last because the steps above still address the rows as Router.
    EXPECT_TRUE(types.modifyClass(row(L"Router"), L"R", kTransaction).succeeded());
    ASSERT_TRUE(transaction.commit().succeeded());

    EXPECT_THAT(catalogue(), ElementsAre("R|*|*|0", "R|*|MANAGED_RIGHT|1", "R|*|Re'böot%|5", "R|*|Trace|6",
                                         "R|bound|Trace|0", "R|probe|*|0", "R|restart|Re'böot%|0"));
    // Operations stand here with * as their access even where the catalogue binds them to one, as
    // with restart and bound.
    EXPECT_THAT(viewRows(), ElementsAre("R|*|*", "R|*|MANAGED_RIGHT", "R|*|Re'böot%", "R|*|Trace", "R|bound|*",
                                        "R|probe|*", "R|restart|*"));
}

TEST_F(CatalogueMappers, LookUpsTellAccessesFromTheOperationsTheyGuard)
{
    addClass(L"Rack", {});
    // The container comes first: this puts Router into Rack.
    committed(
        [&] { return views.setContainerClass(SMGlobalInfo::MO, L"Rack", SMGlobalInfo::MO, L"Router", kTransaction); });
    ASSERT_EQ(setView(L"Ping", L"Reach", L"", ViewMapper::kViewText), SMGlobalInfo::SUCCESS);

    std::int32_t id = 0;
    // Two rows carry the access name Reboot, the access's own and that of restart. The id must
    // belong to the first, whose operation is *.
    EXPECT_TRUE(types.getAccessIDByName(SMGlobalInfo::MO, L"Router", L"Reboot", id).succeeded());
    EXPECT_THAT(select("select OperationName, AccessName from tbl_StaticTypeTable where ID = " + std::to_string(id)),
                ElementsAre("*|Reboot"));
    int classType = 0;
    std::wstring className;
    std::wstring accessName;
    EXPECT_TRUE(types.getAccessNameByID(id, classType, className, accessName).succeeded());
    EXPECT_EQ(std::tuple(classType, className, accessName), std::tuple(1, L"Router", L"Reboot"));

    std::vector<S_StaticTypeTable> classes;
    // Router has five rows in the catalogue but is reported once.
    EXPECT_TRUE(types.queryStaticTypeAll(classes, kNoTransaction).succeeded());
    EXPECT_THAT(toVector(classes, &S_StaticTypeTable::SOClassName), testing::UnorderedElementsAre(L"Router", L"Rack"));

    std::map<std::wstring, std::wstring> texts;
    EXPECT_TRUE(views.queryClassViewInfo(SMGlobalInfo::MO, L"Router", L"*", texts, kNoTransaction).succeeded());
    EXPECT_EQ(texts[L"Ping"], L"Reach");
    std::map<std::wstring, std::set<std::wstring>> contained;
    EXPECT_TRUE(views.queryContainer(contained, kNoTransaction).succeeded());
    EXPECT_THAT(contained, ElementsAre(testing::Pair(L"Rack", ElementsAre(L"Router"))));
}

TEST_F(CatalogueMappers, RefusalsChangeNothing)
{
    // Billing is of another type than Router, yet its name counts as taken, so renaming Router to
    // it is refused below.
    addClass(L"Billing", {}, SMGlobalInfo::APP);
    const StaticType wildcard = row(L"Router");
    const StaticType reboot = row(L"Router", L"Reboot");
    // The texts are compared in full, so their odd spelling and the differences in case between
    // entries must be kept.
    const std::vector<std::pair<const char*, std::function<SMDBResult()>>> cases{
        {"exist same accessid", [&] { return types.addAccessID(reboot, kTransaction); }},
        {"exist same operation", [&] { return types.addOperation(row(L"Router", L"", L"restart"), kTransaction); }},
        {"unknownSOType name had been used", [&] { return types.modifyClass(wildcard, L"Billing", kTransaction); }},
        {"unknownAccess", [&] { return types.setAccessID(row(L"Router", L"Missing", L"restart"), kTransaction); }},
        {"need to start s transaction", [&] { return types.deleteAccessID(reboot, kNoTransaction); }},
        // "*" must not reach the rows of the class and of its accesses.
        {"unknown Operation", [&] { return types.deleteOperation(wildcard, kTransaction); }},
        {"unknown AccessID", [&] { return types.deleteAccessID(wildcard, kTransaction); }},
        {"unknown operation", [&] { return types.setAccessID(reboot, kTransaction); }},
        {"unknown operation", [&] { return types.setAuditCategory(wildcard, kTransaction); }},
        {"unknownnot found the Operation", [&] { return types.modifyOperation(wildcard, L"x", kTransaction); }},
        {"unknownnot found the AccessName", [&] { return types.modifyAccessID(wildcard, L"x", kTransaction); }},
        {"a class cannot be named *", [&] { return types.modifyClass(wildcard, L"*", kTransaction); }},
    };
    // One snapshot serves the whole list, since no case may change anything; a change that slipped
    // through would also fail the cases after it.
    const Contents before = contents();
    for (const auto& [text, change] : cases) {
        EXPECT_EQ(committed(change).getDesc(), text);
        EXPECT_EQ(contents(), before) << text;
    }
}

TEST_F(CatalogueMappers, ApplicationClassComesWithItsObjectOrNotAtAll)
{
    // Declared outside the lambda because the object's key, checked at the end, is built from it:
    // id 7 would give 7#Billing.
    std::int32_t id = 0;
    expectAllOrNothing([&] {
        // A failed step ends the && chain before commit(), and the transaction then rolls back
        // when it goes out of scope.
        auto_transaction transaction;
        return types.addClass(row(L"Billing", L"*", L"*", SMGlobalInfo::APP), id, kTransaction).succeeded() &&
               types.addSeriesSOClassMap({id, 1}).succeeded() && transaction.commit().succeeded();
    });
    // SMTypeViewROOT is an application class too but gets no object, so Billing's stays the only
    // row.
    addClass(L"SMTypeViewROOT", {}, SMGlobalInfo::APP);

    EXPECT_THAT(select("select OID from tbl_SecurityObjectTable"), ElementsAre(std::to_string(id) + "#Billing"));
}

TEST_F(CatalogueMappers, ViewTextsFollowTheMaskAndStayUnique)
{
    // The text is stored without its outer blanks, and uniqueness is judged on that form: Ping is
    // refused Restart below because Reboot already has it.
    EXPECT_EQ(setView(L"Reboot", L" Restart ", L"ignored", ViewMapper::kViewText), SMGlobalInfo::SUCCESS);
    EXPECT_EQ(setView(L"Ping", L"ignored", L"Echo", 0), SMGlobalInfo::SUCCESS);
    EXPECT_EQ(setView(L"Ping", L"Restart", L"", ViewMapper::kViewText), SMGlobalInfo::EXIST);
    EXPECT_EQ(setView(L"Missing", L"x", L"", ViewMapper::kViewText), SMGlobalInfo::UNKNOWN);

    ViewMapper::Views set;
    for (const wchar_t* access : {L"Reboot", L"Ping", L"MANAGED_RIGHT"}) {
        // Each query adds to the same set. MANAGED_RIGHT was given neither text nor description
        // and adds nothing, so two entries remain.
        views.queryViewInfo(SMGlobalInfo::MO, L"Router", L"*", access, set, kNoTransaction, true);
    }
    const auto textsOf = [](const auto& view) { return std::wstring(view.viewInfo) + L'|' + view.viewDesc.in(); };
    // A part that the mask left out reads *, and the refused Restart has left Ping's text as it
    // was.
    EXPECT_THAT(toVector(set, textsOf), ElementsAre(L"Restart|*", L"*|Echo"));
}

TEST_F(CatalogueMappers, ClassHasOneContainerAtATime)
{
    const auto contain = [&](std::int32_t type, const wchar_t* name) {
        return committed([&] { return views.setContainerClass(type, name, SMGlobalInfo::MO, L"Router", kTransaction); })
            .succeeded();
    };
    EXPECT_TRUE(contain(SMGlobalInfo::APP, L"Root"));
    EXPECT_FALSE(contain(SMGlobalInfo::APP, L"Other"));

    ViewMapper::Views contained;
    views.queryByContainer(SMGlobalInfo::APP, L"Other", contained, kNoTransaction);
    EXPECT_THAT(contained, IsEmpty());
    views.queryByContainer(SMGlobalInfo::APP, L"", contained, kNoTransaction);
    EXPECT_THAT(contained, SizeIs(1));

    // kNoContainer takes Router out of Root; only after that can Other have it.
    EXPECT_TRUE(contain(ViewMapper::kNoContainer, L"*"));
    EXPECT_TRUE(contain(SMGlobalInfo::APP, L"Other"));
    ViewNodeSeq containments;
    views.queryAllNodeRel(containments, kNoTransaction);
    ASSERT_EQ(containments.length(), 1U);
    EXPECT_STREQ(containments[0].containerName, L"Other");
}

TEST_F(CatalogueMappers, CheckedCommandsGetAnAccessOfTheirOwn)
{
    db()->runScript(
        "insert into tbl_CommandAccessMap values (202, 1, 3, 1, 'Router', 'Reboot');"
        "insert into tbl_CmdInfo values (202, 1, 3, 1), (201, 8, 4, 1), (201, 5, 5, 1), (202, 1, 6, 0)");
    SMDBStaticTypeManager::CommandMap byCommand;
    SMDBStaticTypeManager::AccessMap byAccess;

    ASSERT_TRUE(types.getAllCommandAccessRelation(byCommand, byAccess).succeeded());

    // Command 202, 1, 3 has a mapped access, Router's Reboot, and also one of its own, named after
    // its numbers: class 202_1, access 3. Command 201, 8, 4 has no mapping and gets only its own,
    // 201_8 and 4. The other two rows of tbl_CmdInfo yield no access.
    EXPECT_EQ(byAccess, (SMDBStaticTypeManager::AccessMap{{{1, L"202_1", L"3"}, {{202, 1, 3}}},
                                                          {{1, L"Router", L"Reboot"}, {{202, 1, 3}}},
                                                          {{2, L"201_8", L"4"}, {{201, 8, 4}}}}));
    // The mapped access comes before the command's own.
    EXPECT_THAT(toVector(byCommand.at({202, 1, 3}), &CommandAccessRelation::AccessName), ElementsAre(L"Reboot", L"3"));
}

} // namespace
} // namespace Nerbsm::Testing
