// The catalogue of the managers' operations.

#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

void SMRelCacheMgr::addSMStaticInfo(const SMStaticInfo& info)
{
    if (info.operationID != SMGlobalInfo::StaticTypeCCharWstr) {
        const WriteGuard guard(m_smRelMutex);
        m_operations.emplace(info.operationID, info);
    }
}

bool SMRelCacheMgr::setOperationView(const std::wstring& operation, const std::wstring& view,
                                     const std::wstring& description)
{
    const WriteGuard guard(m_smRelMutex);
    const auto entry = m_operations.find(operation);
    if (entry == m_operations.end()) {
        return false;
    }
    entry->second.operationView = view;
    entry->second.viewDescription = description;
    return true;
}

void SMRelCacheMgr::clearStaticInfo()
{
    const WriteGuard guard(m_smRelMutex);
    SM_TRACE(Progress, "SMRelCacheMgr::clearStaticInfo>>SM Static information cleared");
    m_operations.clear();
}

const SMStaticInfo* SMRelCacheMgr::findOperation(std::wstring_view operation, const char* caller) const
{
    const auto entry = m_operations.find(operation);
    if (entry == m_operations.end()) {
        SM_TRACE(Warning, "SMRelCacheMgr::%s>>Unknown operation ID", caller);
        return nullptr;
    }
    return &entry->second;
}

std::wstring SMRelCacheMgr::getAccessID(std::wstring_view operation) const
{
    const ReadGuard guard(m_smRelMutex);
    const SMStaticInfo* info = findOperation(operation, "getAccessID");
    return info ? info->accessID : L"UnknownAccessID";
}

std::wstring SMRelCacheMgr::getOperationView(std::wstring_view operation) const
{
    const ReadGuard guard(m_smRelMutex);
    const SMStaticInfo* info = findOperation(operation, "getOperationView");
    return info ? info->operationView : L"";
}

std::wstring SMRelCacheMgr::getAuditCategory(std::wstring_view operation) const
{
    const ReadGuard guard(m_smRelMutex);
    const SMStaticInfo* info = findOperation(operation, "getAuditCategory");
    return info && info->auditCategory != SMGlobalInfo::StaticTypeCCharWstr ? info->auditCategory : L"UnknownCategory";
}

void SMRelCacheMgr::setAuditInfo_setSystemMode(const SMStaticInfo& info)
{
    const WriteGuard guard(m_smRelMutex);
    m_setSystemModeInfo = info;
}

SMStaticInfo SMRelCacheMgr::getAuditInfo_setSystemMode() const
{
    const ReadGuard guard(m_smRelMutex);
    return m_setSystemModeInfo;
}

void SMRelCacheMgr::setSMAppView(const std::wstring& view)
{
    const WriteGuard guard(m_smRelMutex);
    m_appView = view;
}

} // namespace Nerbsm
