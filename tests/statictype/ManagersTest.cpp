/*
 * Checks the administration of the static type catalogue from the managers' calls down to the
 * tables, caches, events and permissions. `building` and `dismantling` give ordered lists of calls
 * with their expected events, which the fixture runs while a `CatalogueOpen` is in scope, since
 * changes are refused otherwise. The tests then compare query answers, whole database contents and
 * the rights of a logged-in user, before and after failures, restarts and deletions. The calls
 * depend on each other, so their order in the lists matters.
 */
#include <numeric>

#include "db/core/IDGenerator.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/events/SMEventType.h"
#include "platform/os/Utf8.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "support/Classes.h"
#include "support/DatabaseTest.h"
#include "support/Sets.h"
#include "support/Users.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::wstring>;

// The sequence type defaults to a list of static types; calls that take relations or nodes name
// theirs. The elements of one call must share a type, as they form one braced list.
template <class Sequence = StaticTypeSeq, class... Elements>
Sequence listOf(const Elements&... elements)
{
    return toSequence<Sequence>({elements...});
}

// The "*" defaults leave access and category open, for calls that identify an operation by class
// and name alone.
SecurityStaticType operationNamed(const wchar_t* className, const wchar_t* operation, const wchar_t* access = L"*",
                                  const wchar_t* category = L"*")
{
    return {SO_MO, className, operation, access, category, 0, 0};
}

// The source is on Router throughout, while the target's class can vary, so that tests can try a
// dependency across classes.
AccessRelation dependency(const wchar_t* source, const wchar_t* target, const wchar_t* targetClass = L"Router")
{
    return {DEPEND_ON_SAME_SO, accessNamed(L"Router", source), accessNamed(targetClass, target)};
}

AccessViewNode viewNode(const wchar_t* id, const wchar_t* className = L"Router")
{
    return {classNamed(className), id, L"Name", L"Description"};
}

// `target` is read according to `kind`: as the ID of another node for STRUCTURE_VIEW_NODE, as the
// name of an access for STRUCTURE_ACCESS.
AccessViewNodeRelation edge(const wchar_t* node, AccessViewStructureType kind, const wchar_t* target)
{
    return {
        VIEW_NODE_CONTAINS, {STRUCTURE_VIEW_NODE, classNamed(L"Router"), node}, {kind, classNamed(L"Router"), target}};
}

StaticTypeViewInfo view(StaticViewType viewType, const SecurityStaticType& type, const wchar_t* text = L"Text")
{
    return {viewType, type, text, L"Description"};
}

/// A call with the exception that it must throw, or with the text of the event that it must send.
struct Call {
    std::string expected;
    std::function<void()> run;
};

/// Builds the class "Router" inside "Rack", with one of everything.
std::vector<Call> building()
{
    // The lambdas run after this function has returned, so the managers behind these references
    // have to outlive it.
    const auto& types = staticTypes();
    const auto& views = staticViews();
    return {
        {"register accessID",
         [&] {
             // The second element is padded with blanks, a tab and a newline. Later calls and
             // queries use plain "Router" and "Read", so the names must be trimmed on the way in.
             types.registerAccessID(listOf(accessNamed(L"Router", L"Reboot"), accessNamed(L" Router\t", L" Read\n")));
         }},
        {"register operation",
         [&] {
             types.registerOperation(listOf(operationNamed(L"Router", L"restart", L"Read", L"Ignored"),
                                            operationNamed(L"Router", L"ping", L"Read", L"Ignored")));
         }},
        {"set accessID", [&] { types.setAccessID(listOf(operationNamed(L"Router", L"restart", L"Reboot"))); }},
        {"set audit category",
         [&] { types.setAuditCategory(listOf(operationNamed(L"Router", L"restart", L"*", L"Upkeep"))); }},
        {"reg SOClass contain relation",
         [&] { views.regSOClassContainRelation(classNamed(L"Rack"), classNamed(L"Router")); }},
        {"register view info",
         [&] { views.registerViewInfo(view(OPERATION_VIEW, operationNamed(L"Router", L"restart"), L"Restart")); }},
        {"register access relation",
         [&] {
             // The same dependency twice in one request is accepted and stored once.
             views.registerAccessRelation(
                 listOf<AccessRelationSeq>(dependency(L"Reboot", L"Read"), dependency(L"Reboot", L"Read")));
         }},
        {"register access view node",
         [&] { views.registerAccessViewNode(listOf<AccessViewNodeSeq>(viewNode(L"top"), viewNode(L"power"))); }},
        {"register access view node relation",
         [&] {
             // Both nodes come from the call before this one; an edge to or from an unknown node
             // is refused.
             views.registerAccessViewNodeRelation(listOf<AccessViewNodeRelationSeq>(
                 edge(L"top", STRUCTURE_VIEW_NODE, L"power"), edge(L"power", STRUCTURE_ACCESS, L"Reboot")));
         }},
    };
}

/// Takes all that away again, but for the classes.
std::vector<Call> dismantling()
{
    const auto& types = staticTypes();
    const auto& views = staticViews();
    return {
        {"deregister access view node relation",
         [&] {
             // Removes just one of the two edges. The one from "top" to "power" must go along with
             // its nodes, or the tables would not end as they began.
             views.deregisterAccessViewNodeRelation(
                 listOf<AccessViewNodeRelationSeq>(edge(L"power", STRUCTURE_ACCESS, L"Reboot")));
         }},
        {"deregister access view node", [&] { views.deregisterAccessViewNode(viewNode(L"power")); }},
        {"deregister access view node", [&] { views.deregisterAccessViewNode(viewNode(L"top")); }},
        {"deregister access relation",
         [&] {
             // The second dependency was never registered, and deregistering it is no error.
             views.deregisterAccessRelation(
                 listOf<AccessRelationSeq>(dependency(L"Reboot", L"Read"), dependency(L"Read", L"Reboot")));
         }},
        {"unregister view info",
         [&] { views.unregisterViewInfo(view(OPERATION_VIEW, operationNamed(L"Router", L"restart"))); }},
        {"unreg SOClass contain relation",
         [&] { views.unregSOClassContainRelation(classNamed(L"Rack"), classNamed(L"Router")); }},
        {"deregister operation",
         [&] {
             // Finds restart by its name although its row now holds the access Reboot and the
             // category Upkeep, which the "*" fields do not repeat.
             types.deregisterOperation(
                 listOf(operationNamed(L"Router", L"restart"), operationNamed(L"Router", L"ping")));
         }},
        {"deregister accessID",
         [&] { types.deregisterAccessID(listOf(accessNamed(L"Router", L"Reboot"), accessNamed(L"Router", L"Read"))); }},
    };
}

// Holds the steps that several tests share: creating the classes, building Router, planting an
// object, granting on it and reading the catalogue back. `kOID` is the one object that the grants
// refer to.
class CatalogueAdministration : public Service {
protected:
    static constexpr char kOID[] = "Router=1";

    static void createClasses()
    {
        // Changes to the catalogue are accepted only in single-user mode, which this object holds
        // for its scope. The same guard stands wherever a test changes static types.
        const CatalogueOpen open;
        staticTypes().createSOClass(listOf(classNamed(L"Rack"), classNamed(L"Router")));
    }

    static void buildRouter()
    {
        // Opens and closes the catalogue by itself, so it comes before the guard of this function.
        createClasses();
        const CatalogueOpen open;
        for (const Call& call : building()) {
            call.run();
        }
    }

    static void plantObject(const std::wstring& className, const std::string& oid)
    {
        // Inserts the object past the managers, so the caches know nothing of it until the refresh
        // that follows.
        db()->execute("insert into tbl_SecurityObjectTable (SOTypeID, OID, IndexID) values (:1, :2, :3)",
                      idOfAccess(className, L"*"), oid, IDGeneratorSingleton::instance()->get());
        staticViews().refreshStaticTypeViewCache(true);
    }

    static const UserGroupManagerImpl& groups() { return *UserGroupManagerSingleton::instance(); }

    std::int32_t newGroup(const std::wstring& name)
    {
        return groups().createUserGroup(admin(), {groupNamed(name), -1});
    }

    void grantOnObject(std::int32_t group, const std::wstring& access)
    {
        // The grant covers this one object and one access. Whatever else a member may do
        // afterwards has to come from dependencies.
        groups().addGroupAccess(admin(), group,
                                listOf<AccessRecordSeq>(AccessRecord{kOID, ids({idOfAccess(L"Router", access)})}), {});
    }

    /// As "operation/access/category".
    Lines rowsOfClass(const std::wstring& name, SecurityObjectType classType = SO_MO)
    {
        return toVector(
            own(staticTypes().query(admin(), classNamed(name, classType))), [](const SecurityStaticType& row) {
                return std::wstring(row.operationName) + L"/" + row.accessName.in() + L"/" + row.auditCategory.in();
            });
    }

    static std::wstring textOfView(StaticViewType viewType, const SecurityStaticType& type)
    {
        // The query fills in the text of the element it is given. "unset" therefore survives where
        // no view is registered, and tells that case from a registered text.
        auto views = listOf<StaticTypeViewInfoSeq>(view(viewType, type, L"unset"));
        staticViews().queryStaticTypeViewInfo(views);
        return views[0].viewInfo.in();
    }

    void expectBuiltRouter()
    {
        const SecurityStaticType router = classNamed(L"Router");
        // Six rows: the class, its three accesses and its two operations. MANAGED_RIGHT is not
        // among the calls of `building`; it comes with the creation of the class.
        EXPECT_THAT(rowsOfClass(L"Router"), ElementsAre(L"*/*/*", L"*/MANAGED_RIGHT/*", L"*/Reboot/*", L"*/Read/*",
                                                        L"restart/Reboot/Upkeep", L"ping/*/*"));
        EXPECT_EQ(textOfView(ACCESS_VIEW, accessNamed(L"Router", L"MANAGED_RIGHT")),
                  SMGlobalInfo::getManageRightView());
        EXPECT_EQ(textOfView(OPERATION_VIEW, operationNamed(L"Router", L"restart")), L"Restart");
        EXPECT_EQ(textOfView(OPERATION_VIEW, operationNamed(L"Router", L"ping")), L"unset");
        EXPECT_THAT(toVector(own(staticViews().queryViewNode(classNamed(L"Rack"))), &SecurityStaticType::className),
                    ElementsAre(L"Router"));
        // Only Reboot on Read was asked for. The dependencies on MANAGED_RIGHT are added for each
        // access that is registered.
        EXPECT_THAT(toVector(own(staticViews().queryAccessRelation(router)),
                             [](const AccessRelation& r) {
                                 return std::wstring(r.source.accessName) + L">" + r.target.accessName.in();
                             }),
                    ::testing::UnorderedElementsAre(L"Reboot>MANAGED_RIGHT", L"Read>MANAGED_RIGHT", L"Reboot>Read"));
        EXPECT_THAT(toVector(own(staticViews().queryAccessViewNode(router)), &AccessViewNode::viewNodeID),
                    ::testing::UnorderedElementsAre(L"top", L"power"));
        EXPECT_THAT(toVector(own(staticViews().queryAccessViewNodeRelation(router)),
                             [](const AccessViewNodeRelation& r) {
                                 return std::tuple(std::wstring(r.source.id), r.target.structureType,
                                                   std::wstring(r.target.id));
                             }),
                    ::testing::UnorderedElementsAre(std::tuple(L"top", STRUCTURE_VIEW_NODE, L"power"),
                                                    std::tuple(L"power", STRUCTURE_ACCESS, L"Reboot")));

        StaticTypeViewInfoSeq_var views;
        staticViews().queryStaticTypeView(texts({"Router"}), views.out());
        // One view for the class and one for each of its three accesses; the two operations do not
        // count here.
        EXPECT_EQ(views->length(), 4U);
        AccessViewNodeSeq_var nodes;
        AccessViewNodeRelationSeq_var edges;
        AccessRelationSeq_var dependencies;
        staticViews().queryAllAccessView(nodes.out(), edges.out(), dependencies.out());
        // The query covers the whole catalogue, so the two edges of Router are the only ones in
        // it.
        EXPECT_EQ(edges->length(), 2U);
        expectTheWholeCatalogueShowsRouter();
    }

    /// The queries of everything answer what the queries of one class do.
    static void expectTheWholeCatalogueShowsRouter()
    {
        ViewNodeSeq_var containments;
        staticViews().queryAllViewNode(containments.out());
        EXPECT_THAT(toVector(containments.in(),
                             [](const ViewNode& node) {
                                 return std::wstring(node.containerName) + L">" + node.className.in();
                             }),
                    ElementsAre(L"Rack>Router"));

        Nerbcommon::StringSeq_var classNames;
        Nerbcommon::ULongSeq_var viewCounts;
        staticViews().querySOClassName(classNames.out(), viewCounts.out());
        const auto names = toVector(classNames.in());
        // The two lists run in parallel, and the position of a name in the first is its index in
        // the second. Their lengths must agree before that index is used below.
        ASSERT_EQ(viewCounts->length(), names.size());
        const auto router = std::ranges::find(names, "Router");
        ASSERT_NE(router, names.end());
        EXPECT_EQ(viewCounts[CORBA::ULong(router - names.begin())], 4U);

        StaticTypeViewInfoSeq_var all;
        staticViews().queryAllInfo(all.out());
        EXPECT_EQ(std::ranges::count_if(toVector(all.in()),
                                        [](const StaticTypeViewInfo& view) {
                                            return std::wstring_view(view.staticType.className) == L"Router";
                                        }),
                  4);
        const auto counts = toVector(viewCounts.in());
        // Ties the two queries together: the counts per class must add up to the number of views
        // that the full query returns.
        EXPECT_EQ(all->length(), std::accumulate(counts.begin(), counts.end(), CORBA::ULong(0)));

        SimpleStaticTypeInfoSeq_var applications;
        staticViews().queryAllAPPInfo(applications.out());
        // Without this check, an empty list would pass the test of all its elements that follows.
        EXPECT_GT(applications->length(), 0U);
        EXPECT_TRUE(std::ranges::all_of(toVector(applications.in()), [](const SimpleStaticTypeInfo& view) {
            return view.classType == SO_APP && std::wstring_view(view.className) != L"Router";
        }));
    }
};

TEST_F(CatalogueAdministration, EachChangeIsAnnouncedAnsweredByTheQueriesAndOutlastsARestart)
{
    // Recording starts before the classes are created, as their events are part of the expected
    // sequence.
    EventRecorder events;
    buildRouter();

    // Creating two classes sends one event for both, and then for each class the registration of
    // its MANAGED_RIGHT and of that access's view, five in all. The events of `building` follow in
    // order.
    Lines expected{L"create SOClass", L"register accessID", L"register view info", L"register accessID",
                   L"register view info"};
    for (const Call& call : building()) {
        expected.push_back(widen(call.expected));
    }
    const auto sent = events.of(SMEvent::kStaticTypesChanged);
    EXPECT_EQ(toVector(sent, &EventRecorder::Event::description), expected);
    // The event carries the whole request, here Rack and Router.
    EXPECT_EQ(sent.front().payload<StaticTypeSeq>().length(), 2U);
    expectBuiltRouter();

    // After the restart the same answers have to come from what was stored.
    restart();
    expectBuiltRouter();
}

TEST_F(CatalogueAdministration, EachChangeNeedsSingleUserModeAndIsAllOrNothing)
{
    createClasses();
    settle();
    // Taken with the two classes in place, since the calls below neither create nor delete any.
    const auto bareClasses = DatabaseTest::contents();
    std::vector<Call> calls = building();
    // Appended in order, because each call works on the state that the calls before it left.
    std::ranges::copy(dismantling(), std::back_inserter(calls));

    for (const Call& call : calls) {
        SCOPED_TRACE(call.expected);
        // A recorder for each call, so that the single event expected at the end covers the
        // refused call and the failed attempts too: none of them may announce anything.
        EventRecorder events;
        EXPECT_EQ(refusalOf(call.run), "SM_NOT_SINGLE_USER_MODE");

        const CatalogueOpen open;
        // The lambda tells by its result whether the change went through. A refusal has to be one
        // of those listed, and must leave the database as it was.
        DatabaseTest::expectAllOrNothing([&] {
            const std::string refusal = refusalOf(call.run);
            // The view table's refusal of an access, for whatever reason, counts as a duplicate.
            EXPECT_THAT(refusal, ::testing::AnyOf("", "SM_DB_ERROR", "SM_EXIST_SO_CLASS_ACCESSID"));
            return refusal.empty();
        });
        EXPECT_THAT(toVector(events.all(), &EventRecorder::Event::description), ElementsAre(widen(call.expected)));
    }

    // The dismantling calls must undo the building ones exactly, with no stray row for the edge or
    // the dependencies that they do not name.
    EXPECT_EQ(DatabaseTest::contents(), bareClasses);
    // Creating and deleting classes is not in either list, so their refusal outside single-user
    // mode is checked here.
    EXPECT_EQ(refusalOf([] { staticTypes().createSOClass(listOf(classNamed(L"Switch"))); }), "SM_NOT_SINGLE_USER_MODE");
    EXPECT_EQ(refusalOf([] { staticTypes().deleteSOClass(listOf(classNamed(L"Rack"))); }), "SM_NOT_SINGLE_USER_MODE");
}

TEST_F(CatalogueAdministration, ARequestWithABadLastElementLeavesNothing)
{
    buildRouter();
    const auto& types = staticTypes();
    const auto& views = staticViews();
    // Each helper puts a valid element before the bad one, so a request that applied its elements
    // one by one would leave the first behind. `name` is copied because the calls run later.
    const auto create = [&](const std::wstring& name) {
        return [&types, name] { types.createSOClass(listOf(classNamed(L"Fine"), classNamed(name))); };
    };
    // `change` is a pointer to a member function, so registering and deregistering share the
    // helper. `good` must suit the call: a new name for one, an existing access for the other.
    const auto onAccess = [&](auto change, const wchar_t* good, const SecurityStaticType& bad) {
        return [&types, change, good, bad] { (types.*change)(listOf(accessNamed(L"Router", good), bad)); };
    };
    const auto onOperation = [&](auto change, const wchar_t* name, const wchar_t* access = L"Read") {
        // Ping exists already, so it is a valid first element for deregistering and setting, but
        // not for registering, where it is refused just as restart would be.
        return [&types, change, name, access] {
            (types.*change)(listOf(operationNamed(L"Router", L"ping", L"Read", L"New"),
                                   operationNamed(L"Router", name, access, L"New")));
        };
    };
    const auto depend = [&](const AccessRelation& bad) {
        return [&views, bad] {
            views.registerAccessRelation(listOf<AccessRelationSeq>(dependency(L"Read", L"Reboot"), bad));
        };
    };
    const auto link = [&](const AccessViewNodeRelation& bad) {
        return [&views, bad] {
            views.registerAccessViewNodeRelation(
                listOf<AccessViewNodeRelationSeq>(edge(L"top", STRUCTURE_ACCESS, L"Read"), bad));
        };
    };
    // An access cannot contain anything, so an edge that starts at one is refused although its
    // target exists.
    AccessViewNodeRelation fromAccess = edge(L"top", STRUCTURE_VIEW_NODE, L"power");
    fromAccess.source.structureType = STRUCTURE_ACCESS;
    using Types = StaticTypeManagerImpl;
    // Names are compared after trimming, and a name repeated within one request counts as
    // existing. A class name may have 99 characters but not 100. Fifty of U+1F511 are refused as
    // well: they take 100 units in UTF-16 and 200 bytes in UTF-8.
    const Call calls[] = {
        {"SM_EXIST_SO_CLASS", create(L" Router ")},
        {"SM_EXIST_SO_CLASS", create(L"Fine")},
        {"SM_DB_ERROR", create(L" \t")},
        {"SM_DB_ERROR", create(std::wstring(100, L'x'))},
        {"SM_DB_ERROR", create(std::wstring(50, L'\U0001F511'))},
        // "*" would stand for every class of its type, in the mappers that delete view nodes among others.
        {"SM_DB_ERROR", create(L"*")},
        {"SM_DB_ERROR", create(L" * ")},
        {"SM_DB_ERROR", onAccess(&Types::registerAccessID, L"New", accessNamed(L"Router", std::wstring(50, L'x')))},
        {"SM_UNKNOWN_SO_CLASS", onAccess(&Types::registerAccessID, L"New", accessNamed(L"Router", L"New", SO_APP))},
        {"SM_EXIST_SO_CLASS_ACCESSID", onAccess(&Types::registerAccessID, L"New", accessNamed(L"Router", L"Read"))},
        {"SM_UNKNOWN_SO_CLASS_ACCESSID", onAccess(&Types::deregisterAccessID, L"Read", accessNamed(L"Router", L"Fly"))},
        {"SM_UNKNOWN_SO_CLASS_ACCESSID", onAccess(&Types::deregisterAccessID, L"Read", accessNamed(L"Router", L"*"))},
        {"SM_EXIST_SO_CLASS_OPERATION", onOperation(&Types::registerOperation, L"restart")},
        {"SM_UNKNOWN_SO_CLASS_OPERATION", onOperation(&Types::deregisterOperation, L"fly")},
        {"SM_UNKNOWN_SO_CLASS_OPERATION", onOperation(&Types::deregisterOperation, L"*")},
        {"SM_UNKNOWN_SO_CLASS_OPERATION", onOperation(&Types::setAuditCategory, L"*")},
        {"SM_UNKNOWN_SO_CLASS_OPERATION", onOperation(&Types::setAccessID, L"*")},
        {"SM_UNKNOWN_SO_CLASS_OPERATION", onOperation(&Types::setAccessID, L"fly")},
        {"SM_UNKNOWN_SO_CLASS_ACCESSID", onOperation(&Types::setAccessID, L"restart", L"Fly")},
        {"SM_UNKNOWN_SO_CLASS", depend(dependency(L"Read", L"Read", L"Ghost"))},
        {"SM_UNKNOWN_ACCESSRELATION", depend(dependency(L"Read", L"MANAGED_RIGHT", L"Rack"))},
        {"SM_UNKNOWN_SO_CLASS_ACCESSID", depend(dependency(L"Read", L"Fly"))},
        {"SM_UNKNOWN_ACCESSVIEWNODERELATION", link(fromAccess)},
        {"SM_UNKNOWN_ACCESSVIEWNODERELATION", link(edge(L"top", STRUCTURE_ACCESS, L"Fly"))},
        {"SM_UNKNOWN_ACCESSVIEWNODERELATION", link(edge(L"top", STRUCTURE_VIEW_NODE, L"ghost"))},
        {"SM_UNKNOWN_ACCESSVIEWNODERELATION", link(edge(L"ghost", STRUCTURE_ACCESS, L"Read"))},
        {"SM_UNKNOWN_SO_CLASS",
         [&] { views.registerAccessViewNode(listOf<AccessViewNodeSeq>(viewNode(L"new"), viewNode(L"x", L"Ghost"))); }},
        {"SM_UNKNOWN_ACCESSVIEWNODE", [&] { views.deregisterAccessViewNode(viewNode(L"ghost")); }},
        {"SM_UNKNOWN_SO_CLASS", [&] { views.regSOClassContainRelation(classNamed(L""), classNamed(L"Rack")); }},
        {"SM_DB_ERROR", [&] { views.regSOClassContainRelation(classNamed(L"TopoSubnet"), classNamed(L"Router")); }},
        {"SM_UNKNOWN_CONTAIN_RELATION",
         [&] { views.unregSOClassContainRelation(classNamed(L"TopoSubnet"), classNamed(L"Router")); }},
        {"SM_UNKNOWN_SO_CLASS", [&] { views.registerViewInfo(view(CLASS_VIEW, classNamed(L"Ghost"))); }},
        {"SM_UNKNOWN_SO_CLASS_OPERATION",
         [&] { views.registerViewInfo(view(OPERATION_VIEW, operationNamed(L"Router", L"fly"))); }},
        {"SM_UNKNOWN_SO_CLASS_ACCESSID",
         [&] { views.unregisterViewInfo(view(ACCESS_VIEW, accessNamed(L"Router", L"Fly"))); }},
        {"SM_UNKNOWN_STATIC_VIEWTYPE",
         [&] { views.registerViewInfo(view(static_cast<StaticViewType>(3), classNamed(L"Router"))); }},
        {"SM_UNKNOWN_SO_CLASS", [&] { own(views.queryAccessViewNode(classNamed(L"Ghost"))); }},
        {"SM_INVALID_TOKEN", [&] { own(types.query({}, classNamed(L"Router"))); }},
    };
    const CatalogueOpen open;
    // One snapshot serves for all cases: as no case may leave a trace, each starts from the same
    // content.
    const auto before = DatabaseTest::contents();
    EventRecorder events;

    for (const Call& call : calls) {
        // The distance from the start of the array gives the index of the case, since many share
        // an expected refusal.
        EXPECT_EQ(refusalOf(call.run), call.expected) << "case " << &call - calls;
    }

    EXPECT_EQ(DatabaseTest::contents(), before);
    EXPECT_THAT(events.all(), IsEmpty());
    // The cache must not keep the class either, although it was the valid first element of several
    // requests.
    EXPECT_EQ(StaticTypeCacheSingleton::instance()->getSOType(L"Fine"), nullptr);
    // The longest name that is accepted. The request also creates "Fine" again, which would be
    // refused had an earlier one left it behind.
    EXPECT_EQ(refusalOf(create(std::wstring(99, L'x'))), "");
}

TEST_F(CatalogueAdministration, AFailedReadIsAnErrorAndNotAShortList)
{
    buildRouter();
    // Fails the statements that mention this table. The query must throw then, as an empty or
    // partial list would look like a true answer.
    const SqlFault fault(pool(), SqlFault::containing("tbl_AccessViewNodeTable"));
    EXPECT_EQ(refusalOf([] { own(staticViews().queryAccessViewNode(classNamed(L"Router"))); }), "SM_DB_ERROR");
}

TEST_F(CatalogueAdministration, ANewDependencyCountsForTheNextGrant)
{
    createClasses();
    plantObject(L"Router", kOID);
    const std::int32_t group = newGroup(L"Operators");
    // Alice logs in before Router has its accesses and dependencies, so her running session must
    // take up what comes later.
    const SecurityToken alice = login(userIn(admin(), L"alice", {L"Operators"}));
    // The guard sits in the loop's own scope, so single-user mode ends with the loop and the grant
    // happens outside it.
    for (const CatalogueOpen open; const Call& call : building()) {
        call.run();
    }

    grantOnObject(group, L"Reboot");

    // Read was never granted. It follows from Reboot, which depends on it.
    EXPECT_TRUE(may(alice, request(L"Router", kOID, L"Read")));
}

TEST_F(CatalogueAdministration, ADeregisteredAccessIsNotHeldByItsSuccessorOnTheSameBit)
{
    registerClass(L"Router", {L"Reboot"});
    plantObject(L"Router", kOID);
    const std::int32_t reboot = idOfAccess(L"Router", L"Reboot");
    const std::int32_t group = newGroup(L"Operators");
    // The access is now used in three places: a grant on an object, a policy of the group and an
    // operation set. Deregistering it must clear each.
    grantOnObject(group, L"Reboot");
    groups().registerPolicy(admin(), groupNamed(L"Operators"),
                            listOf<AccessPolicySeq>(AccessPolicy{SO_MO, L"Router", L"Reboot"}));
    newOperationSet(admin(), L"Upkeep", {reboot});
    const SecurityToken alice = login(userIn(admin(), L"alice", {L"Operators"}));
    // Read while the access still exists, to compare it with the bit of its successor.
    const short bit = StaticTypeCacheSingleton::instance()->getAccessType(reboot)->getAccessBit();
    settle();

    const CatalogueOpen open;
    DatabaseTest::expectAllOrNothing([&] {
        // Checked before each attempt, so an attempt that failed must have left the right in
        // place, in memory too.
        EXPECT_TRUE(may(alice, request(L"Router", kOID, L"Reboot")));
        return refusalOf([] { staticTypes().deregisterAccessID(listOf(accessNamed(L"Router", L"Reboot"))); }).empty();
    });
    staticTypes().registerAccessID(listOf(accessNamed(L"Router", L"Erase")));

    // The rest proves nothing unless the new access really got the freed bit, hence the assertion.
    ASSERT_EQ(StaticTypeCacheSingleton::instance()->getAccessType(idOfAccess(L"Router", L"Erase"))->getAccessBit(),
              bit);
    // Grants are stored as bits, so one left behind would now give Alice the new access.
    EXPECT_FALSE(may(alice, request(L"Router", kOID, L"Erase")));
    EXPECT_EQ(count("tbl_SMAccessPolicyItem where AccesstypeID = :1", reboot), 0);
    EXPECT_EQ(count("tbl_OptSetAccessIDMap where access_id = :1", reboot), 0);
}

TEST_F(CatalogueAdministration, ADeletedClassLeavesNothingBehindAndSparesItsNamesake)
{
    // An application with the same name as the class to be deleted. It is part of the snapshot, so
    // a deletion by name alone would show.
    registerClass(L"Router", {L"Start"}, SO_APP);
    registerClass(L"Board");
    const std::int32_t group = newGroup(L"Operators");
    const std::int32_t devices = newDeviceSet(admin(), L"Devices");
    const std::int32_t operations = newOperationSet(admin(), L"Upkeep");
    settle();
    // Taken before Rack and the managed object Router exist but after the group, the sets and
    // Board, which have to survive.
    const auto before = DatabaseTest::contents();

    buildRouter();
    plantObject(L"Router", kOID);
    grantOnObject(group, L"Reboot");
    groups().registerPolicy(admin(), groupNamed(L"Operators"),
                            listOf<AccessPolicySeq>(AccessPolicy{SO_MO, L"Router", L"Read"}));
    DomainManagerSingleton::instance()->addMembersOfDeviceSet(admin(), devices, texts({kOID}));
    DomainManagerSingleton::instance()->addAccessOfOperationSet(admin(), operations,
                                                                ids({idOfAccess(L"Router", L"Read")}));
    // Written directly, like the planted object, so the relation cache needs its own entry under
    // the same ID, 7.
    db()->execute(
        "insert into tbl_SMNEUser (NEUserID, nerb_neclass, nerb_neoid, nerb_neusername) values (7, 'Router', :1, "
        "'root')",
        kOID);
    SMRelCacheMgr::instance()->addNEUser(L"Router:Router=1:Type:root:1-2", 7);
    const CatalogueOpen open;
    // Router is now a container as well as contained in Rack, so the deletion has to clear both
    // directions and spare Board.
    staticViews().regSOClassContainRelation(classNamed(L"Router"), classNamed(L"Board"));
    settle();

    DatabaseTest::expectAllOrNothing([&] {
        // These hold before each attempt, so a failed deletion must not have emptied the caches.
        EXPECT_TRUE(SecurityObjectCacheSingleton::instance()->SOExist(kOID));
        EXPECT_TRUE(DevOprSetManagerSingleton::instance()->isDevSetHaveOID(devices, kOID));
        return refusalOf([] { staticTypes().deleteSOClass(listOf(classNamed(L"Router"))); }).empty();
    });
    // The request reports the unknown Ghost and yet deletes Rack, as the checks below show. In
    // this it differs from the requests that leave nothing when their last element is bad.
    EXPECT_EQ(refusalOf([] { staticTypes().deleteSOClass(listOf(classNamed(L"Rack"), classNamed(L"Ghost"))); }),
              "SM_UNKNOWN_SO_CLASS");

    // Equal contents mean that no table keeps a row for the object, the grants, the policy, the
    // set members or the network element's user.
    EXPECT_EQ(DatabaseTest::contents(), before);
    EXPECT_EQ(StaticTypeCacheSingleton::instance()->getSOType(L"Rack"), nullptr);
    EXPECT_FALSE(SecurityObjectCacheSingleton::instance()->SOExist(kOID));
    EXPECT_FALSE(DevOprSetManagerSingleton::instance()->isDevSetHaveOID(devices, kOID));
    EXPECT_THAT(SMRelCacheMgr::instance()->getChildrenByClass(SMClass::kNEUser), IsEmpty());
}

TEST_F(CatalogueAdministration, AnApplicationComesAndGoesWithItsObjectAndHasNoManagedRight)
{
    registerClass(L"Reports", {L"Print"}, SO_APP);
    const SecurityObjectCache& objects = *SecurityObjectCacheSingleton::instance();

    // An application gets no MANAGED_RIGHT, so just the class and its one access are listed.
    EXPECT_THAT(rowsOfClass(L"Reports", SO_APP), ElementsAre(L"*/*/*", L"*/Print/*"));
    // No object was planted: registering the application creates one under its own name, and
    // deleting the class removes it again.
    EXPECT_TRUE(objects.SOExist("Reports"));
    EXPECT_EQ(count("tbl_SeriesSOClassMap where SOClassID = :1 and SeriesID = :2", idOfAccess(L"Reports", L"*", SO_APP),
                    kAppSeries),
              1);

    const CatalogueOpen open;
    staticTypes().deleteSOClass(listOf(classNamed(L"Reports", SO_APP)));
    EXPECT_FALSE(objects.SOExist("Reports"));
}

TEST_F(CatalogueAdministration, TheStartGivesAnOldClassItsManagedRightAndGrantsItToEveryGroup)
{
    newGroup(L"Operators");
    // Written by hand, because creating the class through the manager would add the MANAGED_RIGHT
    // that has to be missing here.
    db()->execute("insert into tbl_StaticTypeTable values (1, 'Old', '*', '*', '*', 900, 0)");
    db()->execute("insert into tbl_SeriesSOClassMap values (900, 1)");
    db()->execute(
        "insert into tbl_SecurityObjectTable (SOTypeID, OID, IndexID) values (900, 'Old=1', 902), (900, 'Old=2', 903)");
    // Shows that the gap is noticed before the restart, so that the empty answer afterwards is due
    // to the repair.
    ASSERT_THAT(toVector(staticTypes().checkManagedAccessIntegrity(), &SecurityStaticType::className),
                ElementsAre(L"Old"));

    restart();

    EXPECT_EQ(staticTypes().checkManagedAccessIntegrity().length(), 0U);
    // One record for each pair of object and group, so three groups would give six. The managed
    // right has bit 1, which is the value 1 in the first word.
    EXPECT_EQ(count("tbl_AccessRec where SOTypeID = 900 and ACC1 = 1"), 2 * count("tbl_SMGroup"));
    // Alice has the right solely through her group, and on the second object, so the repair
    // reached more than the first.
    EXPECT_TRUE(may(login(userIn(admin(), L"alice", {L"Operators"})), request(L"Old", "Old=2", L"MANAGED_RIGHT")));
}

} // namespace
} // namespace Nerbsm::Testing
