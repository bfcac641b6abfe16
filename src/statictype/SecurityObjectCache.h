#pragma once

#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "idl/Security.h"
#include "platform/os/RWLock.h"
#include "runtime/FlatStringMap.h"
#include "runtime/Singleton.h"
#include "runtime/records/EAMRecords.h"
#include "runtime/settings/SMGlobalInfo.h"

class NerbDBConnPool;

namespace Nerbsm {

class CacheEdit;

/// The class of a cached object.
struct objValue {
    SMGlobalInfo::SOClassType classType = SMGlobalInfo::MO;
    std::wstring className;

    auto operator<=>(const objValue&) const = default;
};

/// Every security object with its class.
///
/// An object is kept under its key: the OID from its first "#" on, or the whole OID when it has none. Whoever changes
/// or reloads the cache holds `AccessMutex` for writing; a rollback of their transaction takes the change back.
class SecurityObjectCache {
public:
    explicit SecurityObjectCache(NerbDBConnPool* pool);
    ~SecurityObjectCache();

    /// `SUCCESS`, `DBERROR`, or `FAILURE` for an OID stored twice or without a static-type cache. A failure changes
    /// nothing. Objects of unknown classes are left out.
    short refresh();

    /// False when the OID, exactly as passed, is a key already. An object under the same key stays as it is.
    bool AddSecurityObject(const std::string& oid, const objValue& value);
    void AddSecurityObjectS(const std::map<std::string, objValue>& objects);
    /// Removes the key `oid`, or else "#" and `oid`. False when there is neither.
    bool DelSecurityObject(const std::string& oid);
    /// Changes the class under the key `oid`, if there is one.
    void updateSOType(const std::string& oid, const objValue& value);

    // These try the OID under its key, and behind a "#". They do not allocate.
    bool SOExist(std::string_view oid) const;
    bool SOExist(std::string_view oid, int classType) const;

    /// The class of the object under the OID's key, with or without a leading "#"; null when there is none. A start of
    /// the security application's own OID stands for that application. The answer lives as long as the cache.
    const objValue* findClassOf(std::string_view oid) const;
    /// The same, leaving the outputs alone for an unknown object.
    bool getStaticInfoByOID(std::string_view oid, int& classType, std::wstring& className) const;
    /// The keys of the class's objects, in order.
    std::vector<std::string> getOID(int classType, std::wstring_view className) const;
    void dump() const;

    // Compare the element manager's inventory with the cache. Both lists are replaced, and come in order of DN.
    void filterMO(const std::map<std::string, EAMNE>& inventory, std::vector<EAMNE>& added,
                  std::vector<std::string>& vanished) const;
    void filterSN(const std::map<std::string, EAMSN>& inventory, std::vector<EAMSN>& added,
                  std::vector<std::string>& vanished) const;

    /// Deletes an NE's users, sub-resource rights and object from the database and the caches, all or nothing.
    static bool deleteNEFromDataBase(const std::string& oid);
    /// Deletes the NE users from the database, and from the relation cache once that is committed. Throws SM_DB_ERROR.
    static void deleteNEUserLow(const NEUserSeq& users);

private:
    using Classes = FlatStringMap<const objValue*>;

    /// Keys that begin with "#" are kept apart and without it, so that no look-up has to build a text.
    struct Objects {
        Classes plain;
        Classes marked;

        const objValue* find(std::string_view key) const;
        const objValue* findMarked(std::string_view name) const;
        /// The map and the name under which a key is kept.
        std::pair<Classes&, std::string> slot(std::string_view key);
        std::vector<std::string> keys(const std::function<bool(const objValue&)>& wanted) const;
    };

    /// False for an OID that is stored twice. Throws `SAException`.
    bool load(Objects& objects);
    /// Null for a class that the static-type cache does not know.
    const objValue* internClass(std::int32_t typeID);

    // The caller of these holds the lock for writing.
    const objValue* intern(const objValue& value) { return &*m_classes.insert(value).first; }
    void insert(CacheEdit& edit, std::string_view oid, const objValue& value);

    template <class Accept>
    bool anyForm(std::string_view oid, Accept accept) const;
    template <class Node>
    void filter(const std::map<std::string, Node>& inventory, const std::set<std::wstring>& classNames,
                std::vector<Node>& added, std::vector<std::string>& vanished) const;

    NerbDBConnPool* m_pool;
    mutable RWLock m_mutex;
    std::set<objValue> m_classes; ///< never shrinks, since readers keep pointers into it
    Objects m_objMap;
};

struct SecurityObjectCacheSingleton : preinit_Singleton<SecurityObjectCache> {};

} // namespace Nerbsm
