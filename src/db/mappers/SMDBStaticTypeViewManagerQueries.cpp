/*
 * Reads the view table and returns its rows as views, as pairs of container and class, or as maps
 * of names. Queries for views share one select, whose rows `viewOf` converts, working out the view
 * type from which names are set. They differ in their conditions and in whether results are added
 * to or replace the output. Only the query for the whole table filters rows after reading: it
 * skips those with an unknown type or an inconsistent set of names, and completes accesses from
 * the static type cache.
 */
#include "db/mappers/CatalogueRows.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "runtime/Sequences.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Nerb::Sql::Row;

// `viewOf` reads these columns by position, 0 to 5, so a change in their order must be made there
// too. There is no `where`, so callers add their own or read the whole table.
const std::string kSelectViews =
    "select SOClassType, SOClassName, OperationName, AccessName, ViewInfo, ViewDesc from tbl_StaticTypeViewTable";

// Takes two steps, from the stored number to the internal class type and from there to the
// external one, since only the internal type has a conversion to the external.
SecurityObjectType externalType(std::int32_t stored)
{
    return SecurityObjType::getCClassType(SMGlobalInfo::getSOClassType(stored));
}

/// From a row of `kSelectViews`.
StaticTypeViewInfo viewOf(const Row& row)
{
    const std::wstring operationName = row.wstring(2);
    const std::wstring accessName = row.wstring(3);
    StaticTypeViewInfo view{};
    // The operation name is tested first. A row with neither name is a class view, one with only
    // an access name an access view, and one with an operation name an operation view. A row with
    // both also counts as an operation view, which `isWellFormed` then rejects.
    view.viewType = operationName != kNoName ? OPERATION_VIEW : accessName != kNoName ? ACCESS_VIEW : CLASS_VIEW;
    view.staticType.classType = externalType(row.int32(0));
    view.staticType.className = row.wstring(1).c_str();
    view.staticType.operationName = operationName.c_str();
    view.staticType.accessName = accessName.c_str();
    view.viewInfo = row.wstring(4).c_str();
    view.viewDesc = row.wstring(5).c_str();
    return view;
}

// A class view needs a real class name, and an operation view must not have an access name as
// well. Access views always pass, as `viewOf` chooses that type only when the operation name is
// absent.
bool isWellFormed(const StaticTypeViewInfo& view)
{
    const SecurityStaticType& type = view.staticType;
    return view.viewType == CLASS_VIEW ? type.className.in() != kNoName
                                       : view.viewType == ACCESS_VIEW || type.accessName.in() == kNoName;
}

} // namespace

SMDBResult SMDBStaticTypeViewManager::queryByClassName(SOClassType classType, const std::wstring& className,
                                                       Views& views, short transID)
{
    return run("SMDBStaticTypeViewManager::queryByClassName", transID, [&](Db& db) {
        const std::string ofType = kSelectViews + " where SOClassType = :1";
        // An empty name selects the query without the name test, so operation and access rows of
        // every class of the type are returned too.
        for (const Row row : className.empty() ? db.query(ofType, classType)
                                               : db.query(ofType + " and SOClassName = :2", classType, className)) {
            views.push_back(viewOf(row));
        }
    });
}

SMDBResult SMDBStaticTypeViewManager::queryByContainer(SOClassType containerType, const std::wstring& containerName,
                                                       Views& views, short transID)
{
    return run("SMDBStaticTypeViewManager::queryByContainer", transID, [&](Db& db) {
        for (const Row row :
             db.query(kSelectViews + " where ContainerClassType = :1 and (:2 = '' or ContainerClassName = :2)",
                      containerType, containerName)) {
            // The reference points into `views` and is valid only until the next row is added,
            // which may move the elements. It is not kept beyond this pass.
            const StaticTypeViewInfo& view = views.emplace_back(viewOf(row));
            const SecurityStaticType& type = view.staticType;
            SM_TRACE(Progress,
                     "SMDBStaticTypeViewManager::queryByContainer>>soclass type: %d soclass name: %ls operation name: "
                     "%ls access name: %ls container soclass type: %d container soclass name: %ls view type: %d "
                     "view info: %ls view desc: %ls",
                     row.int32(0), type.className, type.operationName, type.accessName, containerType, containerName,
                     view.viewType, view.viewInfo, view.viewDesc);
        }
    });
}

// All four values must match, so `kNoName` has to be passed for a name that does not apply: with
// it for both operation and access, the class's own row is returned.
SMDBResult SMDBStaticTypeViewManager::queryViewInfo(SOClassType classType, const std::wstring& className,
                                                    const std::wstring& operationName, const std::wstring& accessName,
                                                    Views& views, short transID, bool onlySetViews)
{
    return run("SMDBStaticTypeViewManager::queryViewInfo", transID, [&](Db& db) {
        for (const Row row :
             db.query(kSelectViews +
                          " where SOClassType = :1 and SOClassName = :2 and OperationName = :3 and AccessName = :4" +
                          (onlySetViews ? " and (ViewInfo not in ('*', '') or ViewDesc not in ('*', ''))" : ""),
                      classType, className, operationName, accessName)) {
            const StaticTypeViewInfo& view = views.emplace_back(viewOf(row));
            SM_TRACE(Progress,
                     "SMDBStaticTypeViewManager::queryViewInfo>>soclass type: %d soclass name: %ls operation name: %ls "
                     "access name: %ls view type: %d view info: %ls view desc: %ls",
                     classType, className, operationName, accessName, view.viewType, view.viewInfo, view.viewDesc);
        }
    });
}

// Traces and errors of this call appear under the name of `queryViewInfo`, which does the work.
SMDBResult SMDBStaticTypeViewManager::prequeryViewInfo(SOClassType classType, const std::wstring& className,
                                                       const std::wstring& operationName,
                                                       const std::wstring& accessName, Views& views, short transID)
{
    return queryViewInfo(classType, className, operationName, accessName, views, transID, false);
}

SMDBResult SMDBStaticTypeViewManager::queryClassViewInfo(SOClassType classType, const std::wstring& className,
                                                         const std::wstring& operationName,
                                                         std::map<std::wstring, std::wstring>& texts, short transID)
{
    return run("SMDBStaticTypeViewManager::queryViewInfo", transID, [&](Db& db) {
        for (const Row row : db.query("select AccessName, ViewInfo from tbl_StaticTypeViewTable "
                                      "where SOClassType = :1 and SOClassName = :2 and OperationName = :3",
                                      classType, className, operationName)) {
            // An entry already in the map is overwritten when its access name turns up, and others
            // stay. With `kNoName` as operation name the result holds the class's own text under
            // `kNoName` and the text of each access under its name.
            texts[row.wstring(0)] = row.wstring(1);
        }
    });
}

SMDBResult SMDBStaticTypeViewManager::queryAllInfo(StaticTypeViewInfoSeq& views, short transID)
{
    // Emptied before the query, so after a failure the sequence holds no views from an earlier
    // call.
    views.length(0);
    return run("SMDBStaticTypeViewManager::queryAllInfo", transID, [&](Db& db) {
        for (const Row row : db.query(kSelectViews)) {
            StaticTypeViewInfo view = viewOf(row);
            // A stored number that the conversion does not give back unchanged is not a known
            // type. The test needs the row itself, since the view holds only the converted type.
            // Such a row is traced and skipped, and the rest are still read.
            if (SMGlobalInfo::getSOClassType(row.int32(0)) != row.int32(0)) {
                SM_TRACE(Failure, "SMDBStaticTypeViewManager::queryAllInfo>>unknown so class type");
                continue;
            }
            if (!isWellFormed(view)) {
                SM_TRACE(Failure, "SMDBStaticTypeViewManager::queryAllInfo>>unknown view type");
                continue;
            }
            // Only access views are looked up in the cache. One that cannot be resolved is traced
            // but still appended below, so receiving an access view does not prove that the cache
            // knew it.
            if (view.viewType == ACCESS_VIEW && !StaticTypeCacheSingleton::instance()->resolveAccess(view.staticType)) {
                SM_TRACE(
                    Failure,
                    "SMDBAccessManager::queryAllInfo>>unknown access type, so class type : %d, so class name: %ls, "
                    "access name: %ls",
                    row.int32(0), view.staticType.className, view.staticType.accessName);
            }
            append(views, view);
        }
    });
}

SMDBResult SMDBStaticTypeViewManager::queryAllNodeRel(ViewNodeSeq& containments, short transID)
{
    containments.length(0);
    return run("SMDBStaticTypeViewManager::queryAllNodeRel", transID, [&](Db& db) {
        // Only the container type is tested, so a row with a container type but "*" as container
        // name is included here, while `queryContainer` leaves it out.
        for (const Row row : db.query("select ContainerClassType, ContainerClassName, SOClassType, SOClassName "
                                      "from tbl_StaticTypeViewTable where ContainerClassType <> :1",
                                      kNoContainer)) {
            ViewNode containment{};
            containment.containerType = externalType(row.int32(0));
            containment.containerName = row.wstring(1).c_str();
            containment.classType = externalType(row.int32(2));
            containment.className = row.wstring(3).c_str();
            append(containments, containment);
        }
    });
}

SMDBResult SMDBStaticTypeViewManager::queryContainer(std::map<std::wstring, std::set<std::wstring>>& classes,
                                                     short transID)
{
    return run("SMDBStaticTypeViewManager::queryContainer", transID, [&](Db& db) {
        for (const Row row : db.query("select ContainerClassName, SOClassName from tbl_StaticTypeViewTable "
                                      "where ContainerClassType <> :1 and ContainerClassName <> '*'",
                                      kNoContainer)) {
            // The set keeps a class name once per container. Types are not part of the result, so
            // containers of different types that share a name also share an entry. Entries already
            // in the map are kept and extended.
            classes[row.wstring(0)].insert(row.wstring(1));
        }
    });
}

} // namespace Nerbsm
