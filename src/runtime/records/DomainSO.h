#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "idl/Security.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// The class of a security object. Managed-object classes sort before application classes, then by exact name.
class SecurityObjType {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    SecurityObjType() = default;
    SecurityObjType(SOClassType classType, std::wstring className)
        : m_classType(classType), m_className(std::move(className))
    {
    }
    SecurityObjType(SOClassType classType, std::string_view className);
    explicit SecurityObjType(const SecurityStaticType& type);

    SOClassType getClassType() const { return m_classType; }
    const std::wstring& getClassName() const { return m_className; }
    void setClassType(SOClassType classType) { m_classType = classType; }
    void setClassName(std::wstring className) { m_className = std::move(className); }

    auto operator<=>(const SecurityObjType&) const = default;

    /// "MO", "APP", or empty for any other value.
    static std::wstring ClassTypetoWString(SOClassType classType);
    /// From and to the IDL. Whatever is not an application class is a managed-object class.
    static SOClassType getIClassType(SecurityObjectType classType);
    static SecurityObjectType getCClassType(SOClassType classType);

private:
    SOClassType m_classType = SMGlobalInfo::MO;
    std::wstring m_className;
};

/// One security object. Its object id is in the internal form (see `getIOID`).
class DomainSO {
public:
    DomainSO() = default;
    DomainSO(SecurityObjType type, std::string objectID) : m_soType(std::move(type)), m_objectID(std::move(objectID)) {}

    const SecurityObjType& getSOType() const { return m_soType; }
    const std::string& getObjectID() const { return m_objectID; }
    void setSOType(SecurityObjType type) { m_soType = std::move(type); }
    void setObjectID(std::string objectID) { m_objectID = std::move(objectID); }

    bool operator==(const DomainSO&) const = default;
    /// By object id alone: objects of different classes can be one key.
    bool operator<(const DomainSO& other) const { return m_objectID < other.m_objectID; }

    /// Not empty, and free of "@" and "#", which separate the pieces of composed object ids.
    static bool isValidSOName(std::string_view name) { return !name.empty() && name.find_first_of("@#") == name.npos; }

private:
    SecurityObjType m_soType;
    std::string m_objectID;
};

} // namespace Nerbsm
