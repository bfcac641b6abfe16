#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/Singleton.h"
#include "statictype/Catalogue.h"

class NerbDBConnPool;

namespace Nerbsm {

/// The catalogue of classes and accesses in memory; empty until the first `refresh`.
///
/// What a look-up answers stays valid, and unchanged, across a refresh. An unknown key gives null, 0 or an empty list.
/// Names match exactly, and lists are in load order.
class StaticTypeCache {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    /// The catalogue under the cache's read lock, for decisions: its look-ups touch no reference count, and their
    /// answers last as long as the reader. Take it before any other cache's lock, and do not refresh meanwhile.
    class Reader {
    public:
        explicit Reader(const StaticTypeCache& cache) : m_guard(cache.m_lock), m_catalogue(*cache.m_catalogue) {}

        const Catalogue* operator->() const { return &m_catalogue; }
        const Catalogue& operator*() const { return m_catalogue; }

    private:
        ReadGuard m_guard;
        const Catalogue& m_catalogue;
    };

    static constexpr std::int32_t kUnknownAccess = -1;

    explicit StaticTypeCache(NerbDBConnPool* pool) : m_pool(pool) {}

    /// Reloads everything; the caller holds `AccessMutex` for writing. `SUCCESS`; `DBERROR`, which changes nothing; or
    /// `FAILURE` when only the module map is missing. A rollback of the caller's transaction takes the reload back.
    short refresh();

    Reader read() const { return Reader(*this); }

    std::shared_ptr<const SOType> getSOType(SOClassType classType, std::wstring_view className) const;
    /// The first class of that name, of either class type.
    std::shared_ptr<const SOType> getSOType(std::wstring_view className) const;
    std::shared_ptr<const SOType> getSOType(std::int32_t typeID) const;
    std::vector<SOType> getSOTypeBySeriesID(std::int32_t seriesID) const;

    /// The access "*" stands for its class and has the class's id.
    std::shared_ptr<const AccessType> getAccessType(SOClassType classType, std::wstring_view className,
                                                    std::wstring_view accessName) const;
    std::shared_ptr<const AccessType> getAccessType(std::int32_t accessID) const;
    /// The accesses of that name in all classes of the class type.
    std::vector<AccessType> getAccessTypeByName(SOClassType classType, std::wstring_view accessName) const;
    std::int32_t getMOManagedAccessID(std::int32_t typeID) const;
    /// The id of the access that a grant names, or of its class for a grant of all operations on an object; else
    /// `kUnknownAccess`.
    std::int32_t queryAccessID(const AuthInfo& grant) const;

    /// Fills in the id and the bit of the access that the record names. False, with no change, when it is unknown.
    bool resolveAccess(SecurityStaticType& type) const;

    // The accesses of a class, without "*".

    std::vector<AccessType> getAllAccessTypeByClass(SOClassType classType, std::wstring_view className) const;
    /// The ids, over the classes of that name of both class types.
    std::set<std::int32_t> getAllAccessTypeByClass(std::wstring_view className) const;
    std::vector<std::wstring> getAllAccessNameByClass(SOClassType classType, std::wstring_view className) const;

    /// The id of the access that guards each client module, by module name.
    std::map<std::string, std::int32_t> getAccessModuleMap() const;

private:
    /// Finds something in the catalogue and shares in the ownership of that catalogue.
    template <class Find>
    auto share(Find find) const;

    NerbDBConnPool* m_pool;
    mutable RWLock m_lock;
    std::shared_ptr<const Catalogue> m_catalogue = std::make_shared<Catalogue>();
    std::map<std::string, std::int32_t> m_modules;
};

struct StaticTypeCacheSingleton : preinit_Singleton<StaticTypeCache> {};

} // namespace Nerbsm
