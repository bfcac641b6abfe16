#include "statictype/managers/StaticTypeSteps.h"

#include <algorithm>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "access/MOTypeAccessMgr.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/ENEUser.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm::StaticTypeSteps {
namespace {

using enum OperationType;

constexpr std::int32_t kMOSeries = 1;
constexpr std::int32_t kAppSeries = 2;

SMDBStaticTypeManager& mapper()
{
    return *SMDBStaticTypeManagerSingleton::instance();
}

bool isOneOf(OperationType change, std::initializer_list<OperationType> changes)
{
    return std::ranges::count(changes, change) > 0;
}

/// The trimmed name, which must be shorter than `limit` in the UTF-16 units that clients count.
std::wstring checklimit(const wchar_t* text, std::size_t limit)
{
    std::wstring name = trimWString(text);
    const std::size_t units = name.size() + std::ranges::count_if(name, [](wchar_t c) { return c > 0xFFFF; });
    if (name.empty() || units >= limit) {
        throw SM_DB_ERROR("");
    }
    return name;
}

StaticType construct(OperationType change, const SecurityStaticType& element)
{
    StaticType type;
    type.setSOType({SecurityObjType::getIClassType(element.classType),
                    checklimit(element.className, SMGlobalInfo::getSOClassNameLength())});
    if (isOneOf(change, {RegisterOperation, DeregisterOperation, SetAccess, SetAuditCategory})) {
        type.setOperationName(checklimit(element.operationName, SMGlobalInfo::getOperationNameLength()));
    }
    if (isOneOf(change, {RegisterAccess, DeregisterAccess, SetAccess})) {
        type.setAccessName(checklimit(element.accessName, SMGlobalInfo::getAccessNameLength()));
    }
    if (change == SetAuditCategory) {
        type.setAuditCategory(checklimit(element.auditCategory, SMGlobalInfo::getAuditCategoryLength()));
    }

    // As a class, "*" would stand for every class of its type; as an operation, for the rows of the class itself and
    // of its accesses.
    if (change == CreateClass && type.getSOType().getClassName() == SMGlobalInfo::StaticTypeCCharWstr) {
        throw SM_DB_ERROR("");
    }
    if (change != RegisterOperation && type.getOperationName() == SMGlobalInfo::StaticTypeCCharWstr) {
        throw SM_UNKNOWN_SO_CLASS_OPERATION();
    }
    if (change == DeregisterAccess && type.getAccessName() == SMGlobalInfo::StaticTypeCCharWstr) {
        throw SM_UNKNOWN_SO_CLASS_ACCESSID();
    }
    return type;
}

template <class Exception>
[[noreturn]] void refuse(const char* reason)
{
    SM_TRACE(Failure, "StaticTypeManagerImpl::handleStaticDBResult>>%s", reason);
    throw Exception();
}

void handleStaticDBResult(OperationType change, const SMDBResult& result)
{
    if (result.succeeded()) {
        SM_TRACE(Progress, "StaticTypeManagerImpl::handleStaticDBResult>>DB Access successful");
        return;
    }
    SM_TRACE(Progress, "StaticTypeManagerImpl::handleStaticDBResult>>DB Message:%s", result.getDesc());
    if (result.getResult() == SMGlobalInfo::EXIST) {
        if (change == RegisterAccess) {
            refuse<SM_EXIST_SO_CLASS_ACCESSID>("Existing class access ID found");
        }
        if (change == RegisterOperation) {
            refuse<SM_EXIST_SO_CLASS_OPERATION>("Existing class operation found");
        }
    } else if (result.getResult() == SMGlobalInfo::UNKNOWN) {
        if (change == DeregisterAccess) {
            refuse<SM_UNKNOWN_SO_CLASS_ACCESSID>("Unknown class access ID");
        }
        if (change == SetAccess && result.getDesc() == "unknownAccess") {
            refuse<SM_UNKNOWN_SO_CLASS_ACCESSID>("Unknown class accessid");
        }
        if (isOneOf(change, {DeregisterOperation, SetAccess, SetAuditCategory})) {
            refuse<SM_UNKNOWN_SO_CLASS_OPERATION>("Unknown class operation");
        }
    }
    throw SM_DB_ERROR(result.getDesc().c_str());
}

void checkClass(OperationType change, const SecurityObjType& type)
{
    SM_TRACE(Progress, "StaticTypeManagerImpl::updateStaticInfo>>Check SO Class validity");
    std::vector<S_StaticTypeTable> classes;
    SMManagerBase::handleSMDBResult(mapper().queryStaticTypeByName(type.getClassName(), classes, kTransaction));
    const bool exists = std::ranges::count(classes, type.getClassType(), &S_StaticTypeTable::SOClassType) > 0;
    if (!exists && change != CreateClass) {
        SM_TRACE(Progress, "StaticTypeManagerImpl::updateStaticInfo>>unknown SO Class: %ls", type.getClassName());
        throw SM_UNKNOWN_SO_CLASS();
    }
    if (exists && change == CreateClass) {
        SM_TRACE(Progress, "StaticTypeManagerImpl::updateStaticInfo>>exist SO Class: %ls", type.getClassName());
        throw SM_EXIST_SO_CLASS();
    }
    SM_TRACE(Progress, "StaticTypeManagerImpl::updateStaticInfo>>SO Class checking done");
}

void createClass(const StaticType& type)
{
    S_SeriesSOClassMap series{.SeriesID = type.getSOType().getClassType() == SMGlobalInfo::MO ? kMOSeries : kAppSeries};
    handleStaticDBResult(CreateClass, mapper().addClass(type, series.SOClassID, kTransaction));
    handleStaticDBResult(CreateClass, SMDBStaticTypeManager::addSeriesSOClassMap(series));
}

/// The relation cache knows an NE user by a text that holds more than its name, so they are found by their NE.
void forgetNEUsersOn(const std::set<std::string>& oids)
{
    SMRelCacheMgr& relations = *SMManagerBase::getSMCacheMgr();
    std::vector<std::wstring> texts = relations.getChildrenByClass(SMClass::kNEUser);
    std::erase_if(
        texts, [&](const std::wstring& text) { return !oids.contains(ENEUser::getNEUserStruct(text, 0).ne.oid.in()); });
    relations.deleteObjects(texts, SMClass::kNEUser);
}

void deleteClass(const StaticType& type)
{
    DeletedClass deleted;
    if (!mapper().delSOClass(type, deleted, kTransaction)) {
        throw SM_DB_ERROR("");
    }

    DevOprSetManager& sets = *DevOprSetManagerSingleton::instance();
    for (const std::string& oid : deleted.oids) {
        sets.delSOInMemory(oid);
        SubResMgrSingleton::instance()->deleteSubResBySoOIDInCache(oid);
    }
    SecurityObjectCache& objects = *SecurityObjectCacheSingleton::instance();
    for (const std::string& key : objects.getOID(type.getSOType().getClassType(), type.getSOType().getClassName())) {
        objects.DelSecurityObject(key);
    }
    if (!deleted.neUserNames.empty()) {
        SMDBTransactionManager::onCommit(
            [oids = std::set(deleted.oids.begin(), deleted.oids.end())] { forgetNEUsersOn(oids); });
    }
    AccessCacheSingleton::instance()->deleteAccessBySOType(deleted.typeID);
    for (const std::int32_t accessID : deleted.rowIDs) {
        if (MOTypeAccessMgrSingleton::instance()->delAccByAccID(accessID) != STATUS_OK) {
            SM_TRACE(Failure, "StaticTypeManagerImpl::updateStaticInfo>>delAccByAccID Error");
            throw SM_DB_ERROR("");
        }
    }
    sets.delAccessCache({deleted.rowIDs.begin(), deleted.rowIDs.end()});
}

void deregisterAccess(const StaticType& type)
{
    const SecurityObjType& owner = type.getSOType();
    handleStaticDBResult(DeregisterAccess,
                         AccessCenterSingleton::instance()->deleteAccessByAccessName(
                             owner.getClassType(), owner.getClassName(), type.getAccessName(), kTransaction));
    handleStaticDBResult(DeregisterAccess,
                         SMDBAccessRelationManagerSingleton::instance()->deleteRelationOfAccessID(type, kTransaction));
    handleStaticDBResult(DeregisterAccess, mapper().deleteAccessID(type, kTransaction));
}

} // namespace

std::vector<StaticType> constructList(OperationType change, const StaticTypeSeq& request)
{
    return toVector(request, [&](const SecurityStaticType& element) { return construct(change, element); });
}

void updateStaticInfo(OperationType change, const StaticType& type)
{
    checkClass(change, type.getSOType());
    switch (change) {
    case CreateClass: return createClass(type);
    case DeleteClass: return deleteClass(type);
    case RegisterAccess: return handleStaticDBResult(change, mapper().addAccessID(type, kTransaction));
    case DeregisterAccess: return deregisterAccess(type);
    case RegisterOperation: return handleStaticDBResult(change, mapper().addOperation(type, kTransaction));
    case DeregisterOperation: return handleStaticDBResult(change, mapper().deleteOperation(type, kTransaction));
    case SetAccess: return handleStaticDBResult(change, mapper().setAccessID(type, kTransaction));
    case SetAuditCategory: return handleStaticDBResult(change, mapper().setAuditCategory(type, kTransaction));
    }
}

} // namespace Nerbsm::StaticTypeSteps
