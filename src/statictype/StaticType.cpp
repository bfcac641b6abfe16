#include "statictype/StaticType.h"

namespace Nerbsm {
namespace {

std::wstring textOrEmpty(const wchar_t* text)
{
    return text ? text : L"";
}

} // namespace

StaticType::StaticType(SecurityObjType type, std::wstring accessName, std::wstring auditCategory,
                       std::wstring operationName)
    : m_soType(std::move(type)),
      m_accessName(std::move(accessName)),
      m_operationName(std::move(operationName)),
      m_auditCategory(std::move(auditCategory))
{
}

StaticType::StaticType(const SecurityStaticType& type)
    : StaticType(SecurityObjType(type), textOrEmpty(type.accessName), textOrEmpty(type.auditCategory),
                 textOrEmpty(type.operationName))
{
}

bool StaticType::operator==(const StaticType& other) const
{
    return key() == other.key();
}

bool StaticType::operator<(const StaticType& other) const
{
    return key() < other.key();
}

} // namespace Nerbsm
