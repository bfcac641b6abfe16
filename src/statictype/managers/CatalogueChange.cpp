#include "statictype/managers/CatalogueChange.h"

#include "framework/SMManagerBase.h"
#include "framework/events/SMEventManager.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {

CatalogueTransaction::CatalogueTransaction(std::string_view operation)
{
    if (!m_transaction.started()) {
        SM_TRACE(Failure, "%s>>Fail to start SM DB Transaction", operation);
        throw SM_DB_ERROR("Fail to start SM DB Transaction");
    }
}

void CatalogueTransaction::reloadTypes()
{
    if (!std::exchange(m_typesReloaded, true) &&
        StaticTypeCacheSingleton::instance()->refresh() != SMGlobalInfo::SUCCESS) {
        throw SM_DB_ERROR("cannot read the static types");
    }
}

void CatalogueTransaction::reloadObjects()
{
    reloadTypes();
    if (SecurityObjectCacheSingleton::instance()->refresh() == SMGlobalInfo::DBERROR) {
        throw SM_DB_ERROR("cannot read the security objects");
    }
}

void CatalogueTransaction::commit()
{
    reloadTypes();
    SMManagerBase::handleSMDBResult(m_transaction.commit());
    reloadViews();
}

void reloadViews()
{
    StaticTypeViewCache& views = *StaticTypeViewCacheSingleton::instance();
    views.setIsRefreshFlag(StaticTypeViewCache::kStale);
    views.refreshInternal();
}

void checkSystemMode(std::string_view operation)
{
    if (SessionCenterSingleton::instance()->getSystemMode() != SMGlobalInfo::SingleUser) {
        SM_TRACE(Failure, "%s::checkSystemMode>>Not Single User Mode, throw Exception!!",
                 operation.substr(0, operation.find(':')));
        throw SM_NOT_SINGLE_USER_MODE();
    }
}

void announceCatalogueChange(const wchar_t* text, const StaticTypeSeq& payload)
{
    SMEventManagerSingleton::instance()->sendEvent(SMEvent::kStaticTypesChanged, L"SM_ROOT", L"", text, payload);
}

void changeCatalogue(std::string_view operation, const wchar_t* eventText, const StaticTypeSeq& payload,
                     const std::function<void(CatalogueTransaction&)>& work)
{
    const WriteGuard guard(AccessMutex);
    CatalogueTransaction transaction(operation);
    checkSystemMode(operation);
    work(transaction);
    transaction.commit();
    announceCatalogueChange(eventText, payload);
}

SecurityStaticType classRecord(SecurityObjectType classType, const wchar_t* className)
{
    const wchar_t* none = SMGlobalInfo::StaticTypeCCharWstr.c_str();
    return {classType, className, none, none, none, 0, 0};
}

} // namespace Nerbsm
