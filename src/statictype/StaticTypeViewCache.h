#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"

namespace Nerbsm {

class SOType;

/// What clients need to show the catalogue: view texts, the access tree, and which accesses depend on which.
///
/// A change of the catalogue only marks the cache stale, and the next query reloads it. When that fails, the query
/// answers from the last load.
class StaticTypeViewCache {
public:
    /// The values of `setIsRefreshFlag`.
    static constexpr int kStale = 0;
    static constexpr int kLoaded = 1;

    StaticTypeViewCache();
    ~StaticTypeViewCache();

    /// Call it with `kStale` after the change is committed and the static-type cache is reloaded.
    void setIsRefreshFlag(int flag) { m_refreshFlag = flag; }
    /// Reloads a stale cache. `SUCCESS` or `FAILURE`.
    short refreshInternal();

    // Queries. Each replaces its outputs. Classes come in the order of their names.

    void queryAllInfo(StaticTypeViewInfoSeq& views);
    void queryAllAPPInfo(SimpleStaticTypeInfoSeq& views);
    /// In the order of the given names; unknown ones give nothing.
    void queryStaticTypeView(const Nerbcommon::StringSeq& classNames, StaticTypeViewInfoSeq& views);
    /// The classes that have views, and how many each has.
    void querySOClassName(Nerbcommon::StringSeq& classNames, Nerbcommon::ULongSeq& viewCounts);
    void queryAllAccessView(AccessViewNodeSeq& nodes, AccessViewNodeRelationSeq& nodeRelations,
                            AccessRelationSeq& accessRelations);
    /// The view texts of a class's rows with that operation name, by access name.
    void querySMDetailedAuditInfo(SecurityObjectType classType, const std::wstring& className,
                                  const std::wstring& operationName, std::map<std::wstring, std::wstring>& texts);

    // Dependencies, direct or not, as of the last load: these never reload. An access's parents are those that it
    // depends on, its children those that depend on it; both come in ascending order.

    std::vector<std::int32_t> getParentAccessID(std::int32_t accessID, bool skipManagedRight) const;
    std::vector<std::int32_t> getChildAccessID(std::int32_t accessID) const;
    /// For each of the accesses in turn, with repeats. Unknown accesses and those of other classes give nothing.
    std::vector<std::int32_t> getParentAccessID(const SOType& type, const longSeq& accessIDs) const;
    std::vector<std::int32_t> getChildAccessID(const SOType& type, const longSeq& accessIDs) const;

private:
    struct Content;

    std::shared_ptr<const Content> loaded() const;
    std::shared_ptr<const Content> upToDate();

    std::mutex m_reloadMutex;
    std::atomic<int> m_refreshFlag = kStale;
    mutable RWLock StaticTypeViewMutex; ///< guards the pointer; the content never changes
    std::shared_ptr<const Content> m_content;
};

struct StaticTypeViewCacheSingleton : preinit_Singleton<StaticTypeViewCache> {};

/// The start-up job that fills the caches of classes, objects, grants and views and then reads the element manager,
/// all under `AccessMutex`. It runs once, as soon as it is created, and stops at the first cache that fails.
class StaticTypeViewCacheLoder : public TimerHandler {
public:
    StaticTypeViewCacheLoder() { scheduleTimer(0, 0); }
    ~StaticTypeViewCacheLoder() override { cancelTimer(); }

    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
};

} // namespace Nerbsm
