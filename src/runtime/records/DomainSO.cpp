/*
 * Builds class descriptions from narrow names or IDL records and maps class types both ways, with
 * managed object as the fallback in either direction.
 */
#include "runtime/records/DomainSO.h"

#include "platform/log/Trace.h"
#include "platform/os/Utf8.h"

namespace Nerbsm {

SecurityObjType::SecurityObjType(SOClassType classType, std::string_view className)
    : SecurityObjType(classType, widen(className))
{
}

SecurityObjType::SecurityObjType(const SecurityStaticType& type) : m_classType(getIClassType(type.classType))
{
    // Only traced: the initializer has already turned the odd value into a managed-object class,
    // and construction goes on.
    if (type.classType != SO_MO && type.classType != SO_APP) {
        SM_TRACE(Progress, "SecurityObjType::SecurityObjType>>IDL type error: %d", type.classType);
    }
    // A null name leaves the class name empty; assigning a null pointer to the string would be
    // undefined.
    if (const wchar_t* name = type.className) {
        m_className = name;
    }
}

std::wstring SecurityObjType::ClassTypetoWString(SOClassType classType)
{
    return classType == SMGlobalInfo::MO ? L"MO" : classType == SMGlobalInfo::APP ? L"APP" : L"";
}

SMGlobalInfo::SOClassType SecurityObjType::getIClassType(SecurityObjectType classType)
{
    return classType == SO_APP ? SMGlobalInfo::APP : SMGlobalInfo::MO;
}

SecurityObjectType SecurityObjType::getCClassType(SOClassType classType)
{
    return classType == SMGlobalInfo::APP ? SO_APP : SO_MO;
}

} // namespace Nerbsm
