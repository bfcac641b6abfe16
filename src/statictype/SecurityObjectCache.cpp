#include "statictype/SecurityObjectCache.h"

#include <algorithm>

#include "db/core/CacheEdit.h"
#include "db/engine/SMDBEngine.h"
#include "db/mappers/SMDBSOManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "runtime/Sequences.h"
#include "runtime/records/ENEUser.h"
#include "statictype/StaticTypeCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {
namespace {

constexpr char kMark = '#';
constexpr const char* kRefresh = "SecurityObjectCache::refresh";

std::string_view keyOf(std::string_view oid)
{
    const std::size_t mark = oid.find(kMark);
    return mark == oid.npos ? oid : oid.substr(mark);
}

bool abbreviatesSecurityApplication(std::string_view key)
{
    constexpr std::string_view kFullOID = "1#SecurityApplication@.0.0";
    return kFullOID.find(key) <= kFullOID.find(kMark) + 1;
}

const objValue* lookUp(const FlatStringMap<const objValue*>& classes, std::string_view name)
{
    const auto found = classes.find(name);
    return found == classes.end() ? nullptr : found->second;
}

} // namespace

const objValue* SecurityObjectCache::Objects::find(std::string_view key) const
{
    return key.starts_with(kMark) ? findMarked(key.substr(1)) : lookUp(plain, key);
}

const objValue* SecurityObjectCache::Objects::findMarked(std::string_view name) const
{
    return lookUp(marked, name);
}

std::pair<SecurityObjectCache::Classes&, std::string> SecurityObjectCache::Objects::slot(std::string_view key)
{
    const bool isMarked = key.starts_with(kMark);
    return {isMarked ? marked : plain, std::string(key.substr(isMarked ? 1 : 0))};
}

std::vector<std::string> SecurityObjectCache::Objects::keys(const std::function<bool(const objValue&)>& wanted) const
{
    std::vector<std::string> found;
    for (const Classes* classes : {&plain, &marked}) {
        for (const auto& [name, value] : *classes) {
            if (wanted(*value)) {
                found.push_back(classes == &marked ? kMark + name : name);
            }
        }
    }
    std::ranges::sort(found);
    return found;
}

SecurityObjectCache::SecurityObjectCache(NerbDBConnPool* pool) : m_pool(pool)
{
    SM_TRACE(Progress, "Entering SecurityObjectCache::SecurityObjectCache...");
}

SecurityObjectCache::~SecurityObjectCache()
{
    SM_TRACE(Progress, "Entering SecurityObjectCache::~SecurityObjectCache...");
}

short SecurityObjectCache::refresh()
{
    SM_TRACE(Progress, "SecurityObjectCache::refresh enter");
    SM_TRACE(Progress, "SecurityObjectCache::refresh>> get SOTypeID and OID from tbl_SecurityObjectTAble ");
    if (!StaticTypeCacheSingleton::instance()) {
        SM_TRACE(Failure, "SecurityObjectCache::refresh>> the StaticTypeCacheSingleton is NULL");
        return SMGlobalInfo::FAILURE;
    }
    Objects loaded;
    try {
        if (!load(loaded)) {
            return SMGlobalInfo::FAILURE;
        }
    } catch (const SAException& error) {
        traceDBError(kRefresh, error);
        return SMGlobalInfo::DBERROR;
    }
    CacheEdit(m_mutex).assign(m_objMap, std::move(loaded));
    return SMGlobalInfo::SUCCESS;
}

bool SecurityObjectCache::load(Objects& objects)
{
    SM_TRACE(Progress, "SecurityObjectCache::refresh>>query statictype table");
    const NerbAutoTransaction db(m_pool, kRefresh);
    std::map<std::int32_t, const objValue*> classes;
    const auto rows = db->query("select SOTypeID, OID from tbl_SecurityObjectTable order by IndexID");
    objects.plain.reserve(rows.size());
    for (const auto row : rows) {
        const auto [known, isFirst] = classes.try_emplace(row.int32(0));
        if (isFirst) {
            known->second = internClass(known->first);
        }
        const objValue* value = known->second;
        const std::string oid = row.string(1);
        if (!value) {
            SM_TRACE(Failure, "SecurityObjectCache::refresh>> not found the match SOType, the SOTypeID is %ld",
                     known->first);
        } else if (objects.find(oid)) {
            SM_TRACE(Progress,
                     "SecurityObjectCache::refresh>> AddSecurityObject failed: objectID = %s, SOClassName = %s, "
                     "SOClassType = %ld",
                     oid, value->className, value->classType);
            return false;
        } else {
            auto [map, name] = objects.slot(keyOf(oid));
            map.emplace(name, value);
        }
    }
    return true;
}

const objValue* SecurityObjectCache::internClass(std::int32_t typeID)
{
    const auto type = StaticTypeCacheSingleton::instance()->getSOType(typeID);
    const WriteGuard guard(m_mutex);
    return type ? intern({type->getClassType(), type->getClassName()}) : nullptr;
}

void SecurityObjectCache::insert(CacheEdit& edit, std::string_view oid, const objValue& value)
{
    auto [map, name] = m_objMap.slot(keyOf(oid));
    edit.remember(map, name);
    map.emplace(name, intern(value));
}

bool SecurityObjectCache::AddSecurityObject(const std::string& oid, const objValue& value)
{
    CacheEdit edit(m_mutex);
    if (m_objMap.find(oid)) {
        SM_TRACE(Progress, "SecurityObjectCache::AddSecurityObject>> %s had been inserted in m_objMap", oid);
        return false;
    }
    insert(edit, oid, value);
    return true;
}

void SecurityObjectCache::AddSecurityObjectS(const std::map<std::string, objValue>& objects)
{
    CacheEdit edit(m_mutex);
    for (const auto& [oid, value] : objects) {
        insert(edit, oid, value);
    }
}

bool SecurityObjectCache::DelSecurityObject(const std::string& oid)
{
    CacheEdit edit(m_mutex);
    SM_TRACE(Progress, "SecurityObjectCache::DelSecurityObject m_objMap.size = %d",
             m_objMap.plain.size() + m_objMap.marked.size());
    const std::string key = m_objMap.find(oid) ? oid : kMark + oid;
    if (!m_objMap.find(key)) {
        SM_TRACE(Progress, "SecurityObjectCache::DelSecurityObject>> %s not found in m_objMap", oid);
        return false;
    }
    const auto [map, name] = m_objMap.slot(key);
    edit.remember(map, name);
    map.erase(name);
    return true;
}

void SecurityObjectCache::updateSOType(const std::string& oid, const objValue& value)
{
    CacheEdit edit(m_mutex);
    if (m_objMap.find(oid)) {
        const auto [map, name] = m_objMap.slot(oid);
        edit.remember(map, name);
        map[name] = intern(value);
    }
}

template <class Accept>
bool SecurityObjectCache::anyForm(std::string_view oid, Accept accept) const
{
    const auto accepted = [&](const objValue* value) { return value && accept(*value); };
    const ReadGuard guard(m_mutex);
    return accepted(m_objMap.find(keyOf(oid))) || accepted(m_objMap.findMarked(oid));
}

bool SecurityObjectCache::SOExist(std::string_view oid) const
{
    return anyForm(oid, [](const objValue&) { return true; });
}

bool SecurityObjectCache::SOExist(std::string_view oid, int classType) const
{
    return anyForm(oid, [&](const objValue& value) { return value.classType == classType; });
}

const objValue* SecurityObjectCache::findClassOf(std::string_view oid) const
{
    const std::string_view key = keyOf(oid);
    const ReadGuard guard(m_mutex);
    const objValue* value = m_objMap.find(key);
    if (!value) {
        value = m_objMap.findMarked(key);
    }
    if (!value && abbreviatesSecurityApplication(key)) {
        value = m_objMap.find("#SecurityApplication@.0.0");
    }
    if (!value) {
        SM_TRACE(Progress, "SecurityObjectCache::getStaticInfoByOID>> %s not found in m_objMap", key);
    }
    return value;
}

bool SecurityObjectCache::getStaticInfoByOID(std::string_view oid, int& classType, std::wstring& className) const
{
    const objValue* value = findClassOf(oid);
    if (value) {
        classType = value->classType;
        className = value->className;
    }
    return value != nullptr;
}

std::vector<std::string> SecurityObjectCache::getOID(int classType, std::wstring_view className) const
{
    const ReadGuard guard(m_mutex);
    return m_objMap.keys(
        [&](const objValue& value) { return value.classType == classType && value.className == className; });
}

void SecurityObjectCache::dump() const
{
    const ReadGuard guard(m_mutex);
    for (const std::string& key : m_objMap.keys([](const objValue&) { return true; })) {
        const objValue& value = *m_objMap.find(key);
        SM_TRACE(Progress, "SecurityObjectCache::dump>>OID :%s, SOClassType ID :%d, SOClassName :%ls", key,
                 value.classType, value.className);
    }
}

template <class Node>
void SecurityObjectCache::filter(const std::map<std::string, Node>& inventory, const std::set<std::wstring>& classNames,
                                 std::vector<Node>& added, std::vector<std::string>& vanished) const
{
    const ReadGuard guard(m_mutex);
    added.clear();
    for (const auto& [dn, node] : inventory) {
        if (!m_objMap.find(dn)) {
            added.push_back(node);
        }
    }
    vanished = m_objMap.keys([&](const objValue& value) { return classNames.contains(value.className); });
    std::erase_if(vanished, [&](const std::string& key) { return inventory.contains(key); });
}

void SecurityObjectCache::filterMO(const std::map<std::string, EAMNE>& inventory, std::vector<EAMNE>& added,
                                   std::vector<std::string>& vanished) const
{
    std::set<std::wstring> classNames;
    for (const SOType& type : StaticTypeCacheSingleton::instance()->getSOTypeBySeriesID(kTopologySeries)) {
        classNames.insert(type.getClassName());
    }
    classNames.erase(kSubnetClass);
    filter(inventory, classNames, added, vanished);
}

void SecurityObjectCache::filterSN(const std::map<std::string, EAMSN>& inventory, std::vector<EAMSN>& added,
                                   std::vector<std::string>& vanished) const
{
    filter(inventory, {kSubnetClass}, added, vanished);
}

bool SecurityObjectCache::deleteNEFromDataBase(const std::string& oid)
{
    auto_transaction transaction;
    if (!transaction.started()) {
        SM_TRACE(Failure, "SecurityObjectCache::deleteNEFromDataBase-->>Fail to start SM DB Transaction.");
        return false;
    }
    const auto users = toSequence<NEUserSeq>(getNEUserNamesOfNE(oid), getNEUserStruct);
    SM_TRACE(Progress, "SecurityObjectCache::deleteNEFromDataBase>>delete %d ne users.", users.length());
    try {
        deleteNEUserLow(users);
    } catch (const SM_DB_ERROR&) {
        SM_TRACE(Progress, "SecurityObjectCache::deleteNEFromDataBase>>deletene users fail.");
        return false;
    }

    SMDBSOManager& objects = *SMDBSOManagerSingleton::instance();
    const std::vector oids{oid};
    if (objects.deleteSubResBySO(oids, kTransaction) != 0) {
        SM_TRACE(Progress, "SecurityObjectCache::deleteNEFromDataBase>>deleteSubResBySO err~");
        return false;
    }
    SubResMgrSingleton::instance()->deleteSubResBySoOIDInCache(oid);
    if (objects.deleteSO(oids, kTransaction) != 0) {
        SM_TRACE(Progress, "SecurityObjectCache::deleteNEFromDataBase>>deleteSO err!");
        return false;
    }
    return transaction.commit().succeeded();
}

void SecurityObjectCache::deleteNEUserLow(const NEUserSeq& users)
{
    if (users.length() == 0) {
        SM_TRACE(Progress, "SecurityObjectCache::deleteNEUserLow>>None ne user to be deleted");
        return;
    }
    for (const NEUser& user : users) {
        SM_TRACE(Progress, "SecurityObjectCache::deleteNEUserLow>>delete NE user");
        if (SMDBEngine::DeleteNEUsers(user.name.in(), user.ne.oid.in()) != STATUS_OK) {
            SM_TRACE(Failure,
                     "SecurityObjectCache::deleteNEUserLow>>database err when delete NE user in database, "
                     "throw SM_DB_ERROR");
            throw SM_DB_ERROR("");
        }
        SMDBTransactionManager::onCommit(
            [name = getNEUserName(user, true)] { SMRelCacheMgr::instance()->deleteObjects({name}, SMClass::kNEUser); });
    }
}

} // namespace Nerbsm
