#include "support/Classes.h"

#include "runtime/Sequences.h"
#include "runtime/records/DomainSO.h"
#include "session/SessionCenter.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/managers/CatalogueChange.h"

namespace Nerbsm::Testing {

const StaticTypeManagerImpl& staticTypes()
{
    return *StaticTypeManagerSingleton::instance();
}

const StaticTypeViewManagerImpl& staticViews()
{
    return *StaticTypeViewManagerSingleton::instance();
}

CatalogueOpen::CatalogueOpen() : m_before(SessionCenterSingleton::instance()->getSystemMode())
{
    SessionCenterSingleton::instance()->setSystemMode(SMGlobalInfo::SingleUser);
}

CatalogueOpen::~CatalogueOpen()
{
    SessionCenterSingleton::instance()->setSystemMode(m_before);
}

SecurityStaticType classNamed(const std::wstring& name, SecurityObjectType classType)
{
    return classRecord(classType, name.c_str());
}

SecurityStaticType accessNamed(const std::wstring& className, const std::wstring& access, SecurityObjectType classType)
{
    SecurityStaticType type = classNamed(className, classType);
    type.accessName = access.c_str();
    return type;
}

void registerClass(const std::wstring& name, const std::vector<std::wstring>& accesses, SecurityObjectType classType)
{
    const CatalogueOpen open;
    staticTypes().createSOClass(toSequence<StaticTypeSeq>({classNamed(name, classType)}));
    staticTypes().registerAccessID(toSequence<StaticTypeSeq>(
        accesses, [&](const std::wstring& access) { return accessNamed(name, access, classType); }));
}

std::int32_t idOfAccess(const std::wstring& className, const std::wstring& access, SecurityObjectType classType)
{
    const auto type = StaticTypeCacheSingleton::instance()->getAccessType(SecurityObjType::getIClassType(classType),
                                                                          className, access);
    if (!type) {
        throw std::runtime_error("the catalogue lacks this access");
    }
    return type->getAccessID();
}

} // namespace Nerbsm::Testing
