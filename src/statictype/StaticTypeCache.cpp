#include "statictype/StaticTypeCache.h"

#include "db/core/CacheEdit.h"
#include "db/core/SMDBManager.h"
#include "db/engine/SMDBEngine.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "runtime/Sequences.h"
#include "runtime/records/DomainSO.h"

namespace Nerbsm {
namespace {

constexpr const char* kRefresh = "StaticTypeCache::refresh";

std::shared_ptr<const Catalogue> readCatalogue(NerbDBConnPool* pool)
{
    const auto catalogue = std::make_shared<Catalogue>();
    const NerbAutoTransaction db(pool, kRefresh);

    SM_TRACE(Progress, "StaticTypeCache::refresh>>query statictype table");
    for (const auto& [classType, className, id, seriesID] : db->rows<short, std::wstring, std::int32_t, std::int32_t>(
             "select SOClassType, SOClassName, ID, SeriesID from tbl_StaticTypeTable "
             "join tbl_SeriesSOClassMap on ID = SOClassID "
             "where OperationName = '*' and AccessName = '*' and AuditCategory = '*' order by ID, SeriesID")) {
        catalogue->addClass(SOType(classType, className, id, seriesID));
    }

    SM_TRACE(Progress, "StaticTypeCache::refresh>>query statictype table all");
    for (const auto& [classType, className, accessName, id, bit] :
         db->rows<int, std::wstring, std::wstring, std::int32_t, short>(
             "select SOClassType, SOClassName, AccessName, ID, AccessBit from tbl_StaticTypeTable "
             "where OperationName = '*' and AuditCategory = '*' order by ID")) {
        if (!catalogue->addAccess(SMGlobalInfo::getSOClassType(classType), className, accessName, id, bit)) {
            SM_TRACE(Failure, "StaticTypeCache::refresh>>can not find the static type data");
        }
    }
    return catalogue;
}

} // namespace

short StaticTypeCache::refresh()
{
    std::shared_ptr<const Catalogue> catalogue;
    try {
        catalogue = readCatalogue(m_pool);
    } catch (const SAException& error) {
        traceDBError(kRefresh, error);
        return SMGlobalInfo::DBERROR;
    }

    std::vector<SMAccessModuleMap> entries;
    const bool complete = SMDBEngine::getAccessModuleMap(entries) == STATUS_OK;
    if (!complete) {
        SM_TRACE(Failure, "StaticTypeCache::refresh>>get Access Module Map fail.");
    }
    std::map<std::string, std::int32_t> modules;
    for (const SMAccessModuleMap& entry : entries) {
        modules.emplace(entry.moduleName, entry.accessID);
    }

    CacheEdit edit(m_lock);
    edit.assign(m_catalogue, std::move(catalogue));
    edit.assign(m_modules, std::move(modules));
    return complete ? SMGlobalInfo::SUCCESS : SMGlobalInfo::FAILURE;
}

template <class Find>
auto StaticTypeCache::share(Find find) const
{
    const ReadGuard guard(m_lock);
    const auto* found = find(*m_catalogue);
    using Shared = std::shared_ptr<std::remove_pointer_t<decltype(found)>>;
    return found ? Shared(m_catalogue, found) : Shared();
}

std::shared_ptr<const SOType> StaticTypeCache::getSOType(SOClassType classType, std::wstring_view className) const
{
    return share([&](const Catalogue& catalogue) { return catalogue.getSOType(classType, className); });
}

std::shared_ptr<const SOType> StaticTypeCache::getSOType(std::wstring_view className) const
{
    return share([&](const Catalogue& catalogue) { return catalogue.getSOType(className); });
}

std::shared_ptr<const SOType> StaticTypeCache::getSOType(std::int32_t typeID) const
{
    return share([&](const Catalogue& catalogue) { return catalogue.getSOType(typeID); });
}

std::vector<SOType> StaticTypeCache::getSOTypeBySeriesID(std::int32_t seriesID) const
{
    return read()->classesOfSeries(seriesID);
}

std::shared_ptr<const AccessType> StaticTypeCache::getAccessType(SOClassType classType, std::wstring_view className,
                                                                 std::wstring_view accessName) const
{
    return share([&](const Catalogue& catalogue) { return catalogue.getAccessType(classType, className, accessName); });
}

std::shared_ptr<const AccessType> StaticTypeCache::getAccessType(std::int32_t accessID) const
{
    return share([&](const Catalogue& catalogue) { return catalogue.getAccessType(accessID); });
}

std::vector<AccessType> StaticTypeCache::getAccessTypeByName(SOClassType classType, std::wstring_view accessName) const
{
    const Reader catalogue = read();
    std::vector<AccessType> named;
    for (const AccessType& access : catalogue->accesses()) {
        if (access.getAccessName() == accessName && access.getSOType().getClassType() == classType) {
            named.push_back(access);
        }
    }
    return named;
}

std::int32_t StaticTypeCache::getMOManagedAccessID(std::int32_t typeID) const
{
    return read()->getMOManagedAccessID(typeID);
}

std::int32_t StaticTypeCache::queryAccessID(const AuthInfo& grant) const
{
    const SecurityObject& object = grant.accessInfo.so;
    const SOClassType classType = SecurityObjType::getIClassType(object.classType);
    const Reader catalogue = read();
    if (grant.grantType == GRANT_OBJ_ALL_OP) {
        const SOType* type = catalogue->getSOType(classType, object.className.in());
        return type ? type->getTypeID() : kUnknownAccess;
    }
    const AccessType* access =
        catalogue->getAccessType(classType, object.className.in(), grant.accessInfo.accessName.in());
    return access ? access->getAccessID() : kUnknownAccess;
}

bool StaticTypeCache::resolveAccess(SecurityStaticType& type) const
{
    const Reader catalogue = read();
    const AccessType* access = catalogue->getAccessType(SecurityObjType::getIClassType(type.classType),
                                                        type.className.in(), type.accessName.in());
    if (access) {
        type.accessID = access->getAccessID();
        type.accessBit = access->getAccessBit();
    }
    return access != nullptr;
}

std::vector<AccessType> StaticTypeCache::getAllAccessTypeByClass(SOClassType classType,
                                                                 std::wstring_view className) const
{
    return read()->accessesOf(classType, className);
}

std::set<std::int32_t> StaticTypeCache::getAllAccessTypeByClass(std::wstring_view className) const
{
    const Reader catalogue = read();
    std::set<std::int32_t> ids;
    for (const SOClassType classType : {SMGlobalInfo::MO, SMGlobalInfo::APP}) {
        for (const AccessType& access : catalogue->accessesOf(classType, className)) {
            ids.insert(access.getAccessID());
        }
    }
    return ids;
}

std::vector<std::wstring> StaticTypeCache::getAllAccessNameByClass(SOClassType classType,
                                                                   std::wstring_view className) const
{
    return toVector(getAllAccessTypeByClass(classType, className), &AccessType::getAccessName);
}

std::map<std::string, std::int32_t> StaticTypeCache::getAccessModuleMap() const
{
    const ReadGuard guard(m_lock);
    return m_modules;
}

} // namespace Nerbsm
