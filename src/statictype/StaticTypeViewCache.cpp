#include "statictype/StaticTypeViewCache.h"

#include <ranges>

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"
#include "runtime/Sequences.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

using Graph = AccessDependencies::Graph;

/// Gives each access all that can be reached from it. On a cycle that includes the access itself.
Graph dependsRebuild(const Graph& direct)
{
    Graph closure;
    for (const auto& [start, neighbours] : direct) {
        auto& reached = closure[start];
        std::vector pending(neighbours.begin(), neighbours.end());
        while (!pending.empty()) {
            const std::int32_t id = pending.back();
            pending.pop_back();
            const auto next = direct.find(id);
            if (reached.insert(id).second && next != direct.end()) {
                pending.insert(pending.end(), next->second.begin(), next->second.end());
            }
        }
    }
    return closure;
}

void appendRelated(const Graph& graph, std::int32_t accessID, std::vector<std::int32_t>& related)
{
    if (const auto found = graph.find(accessID); found != graph.end()) {
        related.insert(related.end(), found->second.begin(), found->second.end());
    }
}

SimpleStaticTypeInfo simplified(const StaticTypeViewInfo& view)
{
    const SecurityStaticType& type = view.staticType;
    return {view.viewType, type.classType, type.className, type.accessName, type.accessID, type.accessBit};
}

} // namespace

struct StaticTypeViewCache::Content {
    bool load();
    std::vector<std::int32_t> related(const char* method, const Graph& graph, const SOType& type,
                                      const longSeq& accessIDs) const;

    std::map<std::wstring, std::vector<StaticTypeViewInfo>> views;
    std::vector<AccessViewNode> nodes;
    std::vector<AccessViewNodeRelation> nodeRelations;
    AccessDependencies dependencies;
    Graph parents;
    Graph children;
};

bool StaticTypeViewCache::Content::load()
{
    if (const int status = SMDBEngine::queryStaticViewInfoByClassName({}, views)) {
        SM_TRACE(Failure, "StaticTypeViewCache::refresh>>queryAllInfo fail; %d", status);
        return false;
    }
    if (const SMDBResult result = SMDBEngine::queryAccessViewNodeNew(nodes); !result.succeeded()) {
        SM_TRACE(Failure, "StaticTypeViewCache::refresh>>queryAccessViewNodeNew fail; %d", result.getResult());
        return false;
    }
    if (const int status = SMDBEngine::queryAccessViewNodeRelation({}, nodeRelations)) {
        SM_TRACE(Failure, "StaticTypeViewCache::refresh>>queryAccessViewNodeRelationNew fail; %d", status);
        return false;
    }
    if (const int status = SMDBEngine::queryAccessRelation({}, dependencies)) {
        SM_TRACE(Failure, "StaticTypeViewCache::refresh>>queryAccessRelationNew fail; %d", status);
        return false;
    }
    parents = dependsRebuild(dependencies.targetsBySource);
    children = dependsRebuild(dependencies.sourcesByTarget);
    return true;
}

std::vector<std::int32_t> StaticTypeViewCache::Content::related(const char* method, const Graph& graph,
                                                                const SOType& type, const longSeq& accessIDs) const
{
    if (!dependencies.byTargetClass.contains(type.getTypeID())) {
        SM_TRACE(Failure, "StaticTypeViewCache::%s>>This SOType has not accessRelations", method);
        return {};
    }
    const auto catalogue = StaticTypeCacheSingleton::instance()->read();
    std::vector<std::int32_t> found;
    for (CORBA::ULong i = 0; i < accessIDs.length(); ++i) {
        const AccessType* access = catalogue->getAccessType(accessIDs[i]);
        if (!access) {
            SM_TRACE(Failure, "StaticTypeViewCache::%s>>unkown access, ID:%d", method, accessIDs[i]);
        } else if (access->getSOType() == type) {
            appendRelated(graph, accessIDs[i], found);
        }
    }
    return found;
}

StaticTypeViewCache::StaticTypeViewCache() : m_content(std::make_shared<Content>()) {}

StaticTypeViewCache::~StaticTypeViewCache() = default;

short StaticTypeViewCache::refreshInternal()
{
    const std::lock_guard reloading(m_reloadMutex);
    // The flag is set first, so that a change committed during the load marks the cache stale again.
    if (m_refreshFlag.exchange(kLoaded) != kStale) {
        return SMGlobalInfo::SUCCESS;
    }
    const auto content = std::make_shared<Content>();
    if (!content->load()) {
        m_refreshFlag = kStale;
        return SMGlobalInfo::FAILURE;
    }
    SMDBTransactionManager::onRollback([this] { m_refreshFlag = kStale; });

    const WriteGuard guard(StaticTypeViewMutex);
    m_content = content;
    SM_TRACE(Detail, "StaticTypeViewCache::refresh is ok.");
    return SMGlobalInfo::SUCCESS;
}

std::shared_ptr<const StaticTypeViewCache::Content> StaticTypeViewCache::loaded() const
{
    const ReadGuard guard(StaticTypeViewMutex);
    return m_content;
}

std::shared_ptr<const StaticTypeViewCache::Content> StaticTypeViewCache::upToDate()
{
    refreshInternal();
    return loaded();
}

void StaticTypeViewCache::queryAllInfo(StaticTypeViewInfoSeq& views)
{
    const auto content = upToDate();
    views = toSequence<StaticTypeViewInfoSeq>(content->views | std::views::values | std::views::join);
}

void StaticTypeViewCache::queryAllAPPInfo(SimpleStaticTypeInfoSeq& views)
{
    const auto content = upToDate();
    views.length(0);
    for (const StaticTypeViewInfo& view : content->views | std::views::values | std::views::join) {
        if (view.staticType.classType == SO_APP) {
            append(views, simplified(view));
        }
    }
}

void StaticTypeViewCache::queryStaticTypeView(const Nerbcommon::StringSeq& classNames, StaticTypeViewInfoSeq& views)
{
    SM_TRACE(Failure, "StaticTypeViewCache::queryStaticTypeView>>wait for StaticTypeViewMutex");
    const auto content = upToDate();
    views.length(0);
    for (CORBA::ULong i = 0; i < classNames.length(); ++i) {
        const auto found = content->views.find(widen(classNames[i].in()));
        if (found == content->views.end() || found->first.empty()) {
            continue;
        }
        for (const StaticTypeViewInfo& view : found->second) {
            append(views, view);
        }
    }
}

void StaticTypeViewCache::querySOClassName(Nerbcommon::StringSeq& classNames, Nerbcommon::ULongSeq& viewCounts)
{
    SM_TRACE(Failure, "StaticTypeViewCache::querySOClassName>>wait for StaticTypeViewMutex");
    const auto content = upToDate();
    classNames.length(0);
    viewCounts.length(0);
    for (const auto& [name, views] : content->views) {
        append(classNames, narrow(name));
        append(viewCounts, static_cast<CORBA::ULong>(views.size()));
    }
    SM_TRACE(Failure, "StaticTypeViewCache::querySOClassName>>SOClass size %d.", content->views.size());
}

void StaticTypeViewCache::queryAllAccessView(AccessViewNodeSeq& nodes, AccessViewNodeRelationSeq& nodeRelations,
                                             AccessRelationSeq& accessRelations)
{
    const auto content = upToDate();
    nodes = toSequence<AccessViewNodeSeq>(content->nodes);
    nodeRelations = toSequence<AccessViewNodeRelationSeq>(content->nodeRelations);
    accessRelations = toSequence<AccessRelationSeq>(content->dependencies.relations);
}

void StaticTypeViewCache::querySMDetailedAuditInfo(SecurityObjectType classType, const std::wstring& className,
                                                   const std::wstring& operationName,
                                                   std::map<std::wstring, std::wstring>& texts)
{
    const auto content = upToDate();
    texts.clear();
    const auto found = content->views.find(className);
    if (found == content->views.end()) {
        SM_TRACE(Progress, "StaticTypeViewCache::querySMDetailedAuditInfo>>find soclass name failed, soclassName :%s",
                 className);
        return;
    }
    for (const StaticTypeViewInfo& view : found->second) {
        if (view.staticType.classType == classType && operationName == view.staticType.operationName.in()) {
            texts[view.staticType.accessName.in()] = view.viewInfo.in();
        }
    }
}

std::vector<std::int32_t> StaticTypeViewCache::getParentAccessID(std::int32_t accessID, bool skipManagedRight) const
{
    std::vector<std::int32_t> parents;
    appendRelated(loaded()->parents, accessID, parents);
    if (parents.empty()) {
        SM_TRACE(Failure, "StaticTypeViewCache::getParentAccessID>>No parent access id for %d.", accessID);
    } else if (skipManagedRight) {
        const auto catalogue = StaticTypeCacheSingleton::instance()->read();
        std::erase_if(parents, [&](std::int32_t id) {
            const AccessType* access = catalogue->getAccessType(id);
            return access && access->getAccessName() == SMGlobalInfo::getManagedRight();
        });
    }
    return parents;
}

std::vector<std::int32_t> StaticTypeViewCache::getChildAccessID(std::int32_t accessID) const
{
    std::vector<std::int32_t> children;
    appendRelated(loaded()->children, accessID, children);
    if (children.empty()) {
        SM_TRACE(Failure, "StaticTypeViewCache::getChildAccessID>>No child access id for %d.", accessID);
    }
    return children;
}

std::vector<std::int32_t> StaticTypeViewCache::getParentAccessID(const SOType& type, const longSeq& accessIDs) const
{
    const auto content = loaded();
    return content->related("getParentAccessID", content->parents, type, accessIDs);
}

std::vector<std::int32_t> StaticTypeViewCache::getChildAccessID(const SOType& type, const longSeq& accessIDs) const
{
    const auto content = loaded();
    return content->related("getChildAccessID", content->children, type, accessIDs);
}

} // namespace Nerbsm
