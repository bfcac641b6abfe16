#pragma once

// Steps of stories about the catalogue.

#include <string>
#include <vector>

#include "runtime/settings/SMGlobalInfo.h"
#include "statictype/managers/StaticTypeManagerImpl.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"

namespace Nerbsm::Testing {

const StaticTypeManagerImpl& staticTypes();
const StaticTypeViewManagerImpl& staticViews();

/// Allows changes of the catalogue while it lives, without forcing anybody out.
class CatalogueOpen {
public:
    CatalogueOpen();
    ~CatalogueOpen();
    CatalogueOpen(const CatalogueOpen&) = delete;
    CatalogueOpen& operator=(const CatalogueOpen&) = delete;

private:
    SMGlobalInfo::SystemMode m_before;
};

SecurityStaticType classNamed(const std::wstring& name, SecurityObjectType classType = SO_MO);
SecurityStaticType accessNamed(const std::wstring& className, const std::wstring& access,
                               SecurityObjectType classType = SO_MO);

/// Creates a class with these accesses, in any system mode.
void registerClass(const std::wstring& name, const std::vector<std::wstring>& accesses = {},
                   SecurityObjectType classType = SO_MO);

/// The id of an access; of its class for "*".
std::int32_t idOfAccess(const std::wstring& className, const std::wstring& access,
                        SecurityObjectType classType = SO_MO);

} // namespace Nerbsm::Testing
