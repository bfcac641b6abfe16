#include "statictype/managers/StaticTypeManagerImpl.h"

#include <algorithm>

#include "access/MOTypeAccessMgr.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "domain/sets/DevOprSetManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/AccessModel.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/CatalogueChange.h"
#include "statictype/managers/StaticTypeSteps.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace StaticTypeSteps;
using enum OperationType;
using Types = std::vector<StaticType>;

/// What a change does after its elements have been applied, still inside its transaction.
using Sequel = std::function<void(CatalogueTransaction&, const Types&)>;

void applyRequest(const char* operation, OperationType change, const wchar_t* eventText, const StaticTypeSeq& request,
                  const Sequel& sequel = {})
{
    changeCatalogue(operation, eventText, request, [&](CatalogueTransaction& transaction) {
        const Types types = constructList(change, request);
        for (const StaticType& type : types) {
            updateStaticInfo(change, type);
        }
        if (sequel) {
            sequel(transaction, types);
        }
    });
}

/// The public frame of a change of accesses or operations.
template <class... Passed>
void changeMembers(const char* operation, OperationType change, const wchar_t* eventText, const StaticTypeSeq& request,
                   const Sequel& sequel = {})
{
    guarded<SM_NOT_SINGLE_USER_MODE, SM_DB_ERROR, SM_UNKNOWN_SO_CLASS, Passed...>(
        operation, [&] { applyRequest(operation, change, eventText, request, sequel); });
}

bool isApplication(const StaticType& type)
{
    return type.getSOType().getClassType() == SMGlobalInfo::APP;
}

/// An application class comes with a security object.
void loadApplications(CatalogueTransaction& transaction, const Types& classes)
{
    if (std::ranges::any_of(classes, isApplication)) {
        transaction.reloadObjects();
    }
}

void do_deleteSOClass(const char* operation, const StaticTypeSeq& classes)
{
    const WriteGuard guard(AccessMutex);
    checkSystemMode(operation);
    for (const StaticType& type : constructList(DeleteClass, classes)) {
        CatalogueTransaction transaction(operation);
        updateStaticInfo(DeleteClass, type);
        loadApplications(transaction, {type});
        transaction.commit();
    }
    announceCatalogueChange(L"delete SOClass", classes);
}

void dependOnManagedRight(CatalogueTransaction& transaction, const Types& accesses)
{
    // The mapper finds the new accesses in the cache.
    transaction.reloadTypes();
    for (const StaticType& access : accesses) {
        if (isApplication(access) || access.getAccessName() == SMGlobalInfo::getManagedRight()) {
            continue;
        }
        AccessRelation relation{};
        relation.source = relation.target = classRecord(SO_MO, access.getSOType().getClassName().c_str());
        relation.source.accessName = access.getAccessName().c_str();
        relation.target.accessName = SMGlobalInfo::getManagedRight().c_str();

        const SMDBResult result =
            SMDBAccessRelationManagerSingleton::instance()->addAccessRelation(EAccessRelation(relation), kTransaction);
        if (!result.succeeded()) {
            SM_TRACE(Failure, "StaticTypeManagerImpl::registerAccessID>>access %ls db fail message %s",
                     access.getAccessName(), result.getDesc());
            if (result.getResult() == SMGlobalInfo::UNKNOWN) {
                throw SM_UNKNOWN_SO_CLASS();
            }
            throw SM_DB_ERROR("");
        }
    }
}

/// The cache has not been reloaded yet, and still knows the accesses.
void dropFromPoliciesAndSets(CatalogueTransaction&, const Types& accesses)
{
    SM_TRACE(Progress, "StaticTypeManagerImpl::deregisterAccessID>>update AccessPolicy");
    std::vector<std::int32_t> accessIDs;
    for (const StaticType& type : accesses) {
        const SecurityObjType& owner = type.getSOType();
        const auto access = StaticTypeCacheSingleton::instance()->getAccessType(
            owner.getClassType(), owner.getClassName(), type.getAccessName());
        if (!access) {
            continue;
        }
        if (MOTypeAccessMgrSingleton::instance()->delAccByAccID(access->getAccessID()) != STATUS_OK) {
            SM_TRACE(Failure,
                     "StaticTypeManagerImpl::deregisterAccessID>>                           "
                     "remove access policy of AccessID %ls:%ls on MIT failure",
                     owner.getClassName(), type.getAccessName());
            throw SM_DB_ERROR("");
        }
        accessIDs.push_back(access->getAccessID());
    }
    if (DevOprSetManagerSingleton::instance()->delAccessOfAllOperationSet(accessIDs) != STATUS_OK) {
        SM_TRACE(Failure, "StaticTypeManagerImpl::do_deregisterAccessID>>delAccessOfAllOperationSet size %d fail",
                 accessIDs.size());
        throw SM_DB_ERROR("");
    }
}

/// All classes of the type for an empty name.
Types readRows(SecurityObjectType classType, const std::wstring& className)
{
    Types rows;
    SMManagerBase::handleSMDBResult(SMDBStaticTypeManagerSingleton::instance()->queryByClassName(
        SecurityObjType::getIClassType(classType), className, rows, kNoTransaction));
    return rows;
}

SecurityStaticType toRecord(const StaticType& row)
{
    return {SecurityObjType::getCClassType(row.getSOType().getClassType()),
            row.getSOType().getClassName().c_str(),
            row.getOperationName().c_str(),
            row.getAccessName().c_str(),
            row.getAuditCategory().c_str(),
            0,
            0};
}

StaticTypeSeq* do_query(const SecurityToken& token, const SecurityStaticType& type)
{
    const ReadGuard guard(AccessMutex);
    SMManagerBase::checkSMToken(token);
    SM_TRACE(Progress, "StaticTypeManagerImpl::query>>Class type: %d, Class name: %ls", type.classType, type.className);
    const Types rows = readRows(type.classType, type.className.in());
    if (rows.empty()) {
        SM_TRACE(Failure, "StaticTypeManagerImpl::query>>Unknown SO Class");
        throw SM_UNKNOWN_SO_CLASS();
    }
    return new StaticTypeSeq(toSequence<StaticTypeSeq>(rows, toRecord));
}

/// The classes stay created when this fails, and a refusal that `createSOClass` does not know is only traced.
void addManagedRights(const StaticTypeManagerImpl& manager, const StaticTypeSeq& classes)
{
    try {
        for (const SecurityStaticType& type : classes) {
            if (type.classType == SO_MO) {
                SM_TRACE(Progress, "StaticTypeManagerImpl::createSOClass>>add ManagedAccessType to MO type SOClass");
                manager.addManagedAccessType(type);
            }
        }
    } catch (const SM_NOT_SINGLE_USER_MODE&) {
        throw;
    } catch (const SM_DB_ERROR&) {
        throw;
    } catch (const CORBA::UserException&) {
        SM_TRACE(Failure, "StaticTypeManagerImpl::createSOClass>>unexcept exception %s reason: ",
                 "when addManagedAccessType() throw unexcept exception SM_UNKNOWN_SO_CLASS,            "
                 "SM_UNKNOWN_SO_CLASS_ACCESSID,SM_UNKNOWN_STATIC_VIEWTYPE,            SM_EXIST_SO_CLASS_ACCESSID");
    }
}

} // namespace

void StaticTypeManagerImpl::createSOClass(const StaticTypeSeq& classes) const
{
    constexpr const char* kOperation = "StaticTypeManagerImpl::createSOClass";
    guarded<SM_NOT_SINGLE_USER_MODE, SM_DB_ERROR, SM_EXIST_SO_CLASS>(kOperation, [&] {
        applyRequest(kOperation, CreateClass, L"create SOClass", classes, loadApplications);
        addManagedRights(*this, classes);
    });
}

void StaticTypeManagerImpl::deleteSOClass(const StaticTypeSeq& classes) const
{
    constexpr const char* kOperation = "StaticTypeManagerImpl::deleteSOClass";
    guarded<SM_NOT_SINGLE_USER_MODE, SM_DB_ERROR, SM_UNKNOWN_SO_CLASS>(kOperation,
                                                                       [&] { do_deleteSOClass(kOperation, classes); });
}

void StaticTypeManagerImpl::registerAccessID(const StaticTypeSeq& accesses) const
{
    changeMembers<SM_EXIST_SO_CLASS_ACCESSID>("StaticTypeManagerImpl::registerAccessID", RegisterAccess,
                                              L"register accessID", accesses, dependOnManagedRight);
}

void StaticTypeManagerImpl::deregisterAccessID(const StaticTypeSeq& accesses) const
{
    changeMembers<SM_UNKNOWN_SO_CLASS_ACCESSID>("StaticTypeManagerImpl::deregisterAccessID", DeregisterAccess,
                                                L"deregister accessID", accesses, dropFromPoliciesAndSets);
}

void StaticTypeManagerImpl::registerOperation(const StaticTypeSeq& operations) const
{
    changeMembers<SM_EXIST_SO_CLASS_OPERATION>("StaticTypeManagerImpl::registerOperation", RegisterOperation,
                                               L"register operation", operations);
}

void StaticTypeManagerImpl::deregisterOperation(const StaticTypeSeq& operations) const
{
    changeMembers<SM_UNKNOWN_SO_CLASS_OPERATION>("StaticTypeManagerImpl::deregisterOperation", DeregisterOperation,
                                                 L"deregister operation", operations);
}

void StaticTypeManagerImpl::setAuditCategory(const StaticTypeSeq& operations) const
{
    changeMembers<SM_UNKNOWN_SO_CLASS_OPERATION>("StaticTypeManagerImpl::setAuditCategory", SetAuditCategory,
                                                 L"set audit category", operations);
}

void StaticTypeManagerImpl::setAccessID(const StaticTypeSeq& operations) const
{
    changeMembers<SM_UNKNOWN_SO_CLASS_OPERATION, SM_UNKNOWN_SO_CLASS_ACCESSID>("StaticTypeManagerImpl::setAccessID",
                                                                               SetAccess, L"set accessID", operations);
}

StaticTypeSeq* StaticTypeManagerImpl::query(const SecurityToken& token, const SecurityStaticType& type) const
{
    return guarded<SM_INVALID_TOKEN, SM_USER_LOCKED, SM_EXCEED_RIGHT, SM_DB_ERROR, SM_UNKNOWN_SO_CLASS>(
        "StaticTypeManagerImpl::query", [&] { return do_query(token, type); });
}

void StaticTypeManagerImpl::addManagedAccessType(const SecurityStaticType& type) const
{
    SM_TRACE(Progress, "StaticTypeManagerImpl::addManagedAccessType>>register ManagedAccess Type of SOClassName: %ls",
             type.className);
    SecurityStaticType access = type;
    access.accessName = SMGlobalInfo::getManagedRight().c_str();
    registerAccessID(toSequence<StaticTypeSeq>({access}));

    const wchar_t* text = SMGlobalInfo::getManageRightView().c_str();
    StaticTypeViewManagerSingleton::instance()->registerViewInfo({ACCESS_VIEW, access, text, text});
}

StaticTypeSeq StaticTypeManagerImpl::checkManagedAccessIntegrity() const
{
    const std::wstring& none = SMGlobalInfo::StaticTypeCCharWstr;
    const Types rows = readRows(SO_MO, {});
    const std::set<StaticType> stored(rows.begin(), rows.end());

    StaticTypeSeq lacking;
    for (const StaticType& row : rows) {
        const bool isClass = row == StaticType(row.getSOType(), none, none, none);
        if (isClass && !stored.contains({row.getSOType(), SMGlobalInfo::getManagedRight(), none, none})) {
            SM_TRACE(Progress,
                     "StaticTypeManagerImpl::checkManagedAccessIntegrity>>not ManagedAccess Type SOClass Name: %ls",
                     row.getSOType().getClassName());
            append(lacking, toRecord(row));
        }
    }
    return lacking;
}

} // namespace Nerbsm
