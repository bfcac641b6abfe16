#pragma once

#include <string>
#include <tuple>
#include <utility>

#include "idl/Security.h"
#include "runtime/records/DomainSO.h"

namespace Nerbsm {

/// One row of the catalogue: a class, an access of a class, or an operation of a class. "*" stands in a name that does
/// not apply. The view texts count neither for equality nor for order.
class StaticType {
public:
    StaticType() = default;
    StaticType(SecurityObjType type, std::wstring accessName, std::wstring auditCategory, std::wstring operationName);
    explicit StaticType(const SecurityStaticType& type);

    const SecurityObjType& getSOType() const { return m_soType; }
    const std::wstring& getAccessName() const { return m_accessName; }
    const std::wstring& getOperationName() const { return m_operationName; }
    const std::wstring& getAuditCategory() const { return m_auditCategory; }
    const std::wstring& getViewInfo() const { return m_viewInfo; }
    const std::wstring& getViewDesc() const { return m_viewDesc; }

    void setSOType(SecurityObjType type) { m_soType = std::move(type); }
    void setAccessName(std::wstring name) { m_accessName = std::move(name); }
    void setOperationName(std::wstring name) { m_operationName = std::move(name); }
    void setAuditCategory(std::wstring category) { m_auditCategory = std::move(category); }
    void setViewInfo(std::wstring text) { m_viewInfo = std::move(text); }
    void setViewDesc(std::wstring text) { m_viewDesc = std::move(text); }

    bool operator==(const StaticType& other) const;
    bool operator<(const StaticType& other) const;

private:
    auto key() const { return std::tie(m_soType, m_accessName, m_operationName, m_auditCategory); }

    SecurityObjType m_soType;
    std::wstring m_accessName;
    std::wstring m_operationName;
    std::wstring m_auditCategory;
    std::wstring m_viewInfo;
    std::wstring m_viewDesc;
};

} // namespace Nerbsm
