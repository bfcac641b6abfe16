// The tree of classes, and the display texts.

#include <algorithm>
#include <optional>

#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "platform/log/Trace.h"
#include "runtime/OutArgument.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "statictype/managers/CatalogueChange.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"

namespace Nerbsm {
namespace {

using Views = SMDBStaticTypeViewManager::Views;

const std::wstring& kNone = SMGlobalInfo::StaticTypeCCharWstr;

SMDBStaticTypeViewManager& mapper()
{
    return *SMDBStaticTypeViewManagerSingleton::instance();
}

StaticTypeViewCache& viewCache()
{
    return *StaticTypeViewCacheSingleton::instance();
}

bool classExists(const SecurityObjType& type)
{
    Views rows;
    SMManagerBase::handleSMDBResult(
        mapper().queryByClassName(type.getClassType(), type.getClassName(), rows, kNoTransaction));
    return !rows.empty();
}

Views contentsOf(const SecurityObjType& container)
{
    Views rows;
    SMManagerBase::handleSMDBResult(
        mapper().queryByContainer(container.getClassType(), container.getClassName(), rows, kNoTransaction));
    return rows;
}

template <class Exception>
void requireOfContainment(bool holds, const char* otherwise)
{
    if (!holds) {
        SM_TRACE(Failure, "StaticTypeViewManagerImpl::updateContainRelation>>%s, throw exception!", otherwise);
        throw Exception();
    }
}

enum class Containment { Register, Unregister };

void updateContainRelation(Containment change, const SecurityObjType& container, const SecurityObjType& element)
{
    requireOfContainment<SM_UNKNOWN_SO_CLASS>(!element.getClassName().empty() && !container.getClassName().empty(),
                                              "input class is empty");
    requireOfContainment<SM_UNKNOWN_SO_CLASS>(classExists(element), "element class is not exist");
    requireOfContainment<SM_UNKNOWN_SO_CLASS>(classExists(container), "contain class is not exist");

    const auto putInto = [&](std::int32_t containerType, const std::wstring& containerName) {
        SMManagerBase::handleSMDBResult(mapper().setContainerClass(containerType, containerName, element.getClassType(),
                                                                   element.getClassName(), kTransaction));
    };
    if (change == Containment::Register) {
        return putInto(container.getClassType(), container.getClassName());
    }
    const auto isElement = [&](const StaticTypeViewInfo& row) { return SecurityObjType(row.staticType) == element; };
    requireOfContainment<SM_UNKNOWN_CONTAIN_RELATION>(std::ranges::any_of(contentsOf(container), isElement),
                                                      "unknown contain relation");
    putInto(SMDBStaticTypeViewManager::kNoContainer, kNone);
}

StaticTypeSeq* do_queryViewNode(const SecurityObjType& container)
{
    if (container.getClassName().empty() || !classExists(container)) {
        throw SM_UNKNOWN_SO_CLASS();
    }
    return new StaticTypeSeq(toSequence<StaticTypeSeq>(contentsOf(container), [](const StaticTypeViewInfo& row) {
        return classRecord(row.staticType.classType, row.staticType.className);
    }));
}

/// The names of the row that a view belongs to.
struct ViewRow {
    SMGlobalInfo::SOClassType classType;
    std::wstring className;
    std::wstring operationName;
    std::wstring accessName;
};

/// Nothing for an unknown type of view.
std::optional<ViewRow> rowOf(const StaticTypeViewInfo& view)
{
    if (view.viewType != CLASS_VIEW && view.viewType != OPERATION_VIEW && view.viewType != ACCESS_VIEW) {
        return std::nullopt;
    }
    const SecurityStaticType& type = view.staticType;
    return ViewRow{SecurityObjType::getIClassType(type.classType), type.className.in(),
                   view.viewType == OPERATION_VIEW ? type.operationName.in() : kNone,
                   view.viewType == ACCESS_VIEW ? type.accessName.in() : kNone};
}

void updateStaticViewInfo(const StaticTypeViewInfo& view)
{
    const auto row = rowOf(view);
    if (!row) {
        throw SM_UNKNOWN_STATIC_VIEWTYPE();
    }
    Views found;
    SMManagerBase::handleSMDBResult(mapper().prequeryViewInfo(row->classType, trimWString(row->className),
                                                              trimWString(row->operationName),
                                                              trimWString(row->accessName), found, kTransaction));
    if (found.empty()) {
        switch (view.viewType) {
        case CLASS_VIEW: throw SM_UNKNOWN_SO_CLASS();
        case OPERATION_VIEW: throw SM_UNKNOWN_SO_CLASS_OPERATION();
        default: throw SM_UNKNOWN_SO_CLASS_ACCESSID();
        }
    }
    constexpr auto kBothTexts = SMDBStaticTypeViewManager::kViewText | SMDBStaticTypeViewManager::kViewDescription;
    SMManagerBase::handleSMDBResult(mapper().setViewInfo(view, kTransaction, false, kBothTexts));
}

void changeTexts(const char* operation, const wchar_t* eventText, const StaticTypeViewInfo& view)
{
    guardedViewChange<SM_UNKNOWN_SO_CLASS_OPERATION, SM_UNKNOWN_SO_CLASS_ACCESSID, SM_UNKNOWN_STATIC_VIEWTYPE>(
        operation, eventText, [&] { updateStaticViewInfo(view); });
}

void fillTexts(StaticTypeViewInfo& view)
{
    Views found;
    if (const auto row = rowOf(view)) {
        SMManagerBase::handleSMDBResult(mapper().queryViewInfo(row->classType, row->className, row->operationName,
                                                               row->accessName, found, kNoTransaction, true));
    }
    if (!found.empty()) {
        view.viewInfo = found.front().viewInfo;
        view.viewDesc = found.front().viewDesc;
    }
}

} // namespace

void StaticTypeViewManagerImpl::regSOClassContainRelation(const SecurityStaticType& container,
                                                          const SecurityStaticType& element) const
{
    guardedViewChange("StaticTypeViewManagerImpl::regSOClassContainRelation", L"reg SOClass contain relation", [&] {
        updateContainRelation(Containment::Register, SecurityObjType(container), SecurityObjType(element));
    });
}

void StaticTypeViewManagerImpl::unregSOClassContainRelation(const SecurityStaticType& container,
                                                            const SecurityStaticType& element) const
{
    guardedViewChange<SM_UNKNOWN_CONTAIN_RELATION>(
        "StaticTypeViewManagerImpl::unregSOClassContainRelation", L"unreg SOClass contain relation",
        [&] { updateContainRelation(Containment::Unregister, SecurityObjType(container), SecurityObjType(element)); });
}

StaticTypeSeq* StaticTypeViewManagerImpl::queryViewNode(const SecurityStaticType& container) const
{
    return guardedViewQuery<SM_DB_ERROR, SM_UNKNOWN_SO_CLASS>(
        "StaticTypeViewManagerImpl::queryViewNode", [&] { return do_queryViewNode(SecurityObjType(container)); });
}

void StaticTypeViewManagerImpl::queryAllViewNode(ViewNodeSeq_out containments) const
{
    guardedViewQuery<SM_DB_ERROR>("StaticTypeViewManagerImpl::queryAllViewNode", [&] {
        handleSMDBResult(mapper().queryAllNodeRel(allocate(containments), kNoTransaction));
    });
}

void StaticTypeViewManagerImpl::registerViewInfo(const StaticTypeViewInfo& view) const
{
    changeTexts("StaticTypeViewManagerImpl::registerViewInfo", L"register view info", view);
}

void StaticTypeViewManagerImpl::unregisterViewInfo(const StaticTypeViewInfo& view) const
{
    changeTexts("StaticTypeViewManagerImpl::unregisterViewInfo", L"unregister view info",
                {view.viewType, view.staticType, kNone.c_str(), kNone.c_str()});
}

void StaticTypeViewManagerImpl::queryStaticTypeViewInfo(StaticTypeViewInfoSeq& views) const
{
    guardedViewQuery<SM_DB_ERROR>("StaticTypeViewManagerImpl::queryStaticTypeViewInfo", [&] {
        for (StaticTypeViewInfo& view : views) {
            fillTexts(view);
        }
    });
}

void StaticTypeViewManagerImpl::queryAllInfo(StaticTypeViewInfoSeq_out views) const
{
    guardedViewQuery("StaticTypeViewManagerImpl::queryAllInfo", [&] { viewCache().queryAllInfo(allocate(views)); });
}

void StaticTypeViewManagerImpl::queryAllAPPInfo(SimpleStaticTypeInfoSeq_out views) const
{
    guardedViewQuery("StaticTypeViewManagerImpl::queryAllAPPInfo",
                     [&] { viewCache().queryAllAPPInfo(allocate(views)); });
}

void StaticTypeViewManagerImpl::querySOClassName(Nerbcommon::StringSeq_out classNames,
                                                 Nerbcommon::ULongSeq_out viewCounts) const
{
    guardedViewQuery<NoSystemExceptions>("StaticTypeViewManagerImpl::querySOClassName", [&] {
        viewCache().querySOClassName(allocate(classNames), allocate(viewCounts));
    });
}

void StaticTypeViewManagerImpl::queryStaticTypeView(const StringSeq& classNames, StaticTypeViewInfoSeq_out views) const
{
    guardedViewQuery<NoSystemExceptions>("StaticTypeViewManagerImpl::queryStaticTypeView",
                                         [&] { viewCache().queryStaticTypeView(classNames, allocate(views)); });
}

void StaticTypeViewManagerImpl::refreshStaticTypeViewCache(bool all) const
{
    const ChangeLocks locks;
    guarded("StaticTypeViewManagerImpl::refreshStaticTypeViewCache", [&] {
        StaticTypeCacheSingleton::instance()->refresh();
        reloadViews();
        SecurityObjectCacheSingleton::instance()->refresh();
        SM_TRACE(Progress, "StaticTypeViewManagerImpl::refreshStaticTypeViewCache>>refresh cache.");
        announceCatalogueChange(all ? L"Refresh all" : L"Refresh static type.");
    });
}

} // namespace Nerbsm
