/*
 * Merges group ids, fills access records and translates grant types through one table that is
 * searched from either side.
 */
#include "runtime/records/GrantAccess.h"

#include <algorithm>
#include <array>

namespace Nerbsm {
namespace {

struct GrantTypeForms {
    GrantType external;
    SMGlobalInfo::AccessGrantType internal;
};

// One object with one access has no row, because it is the fallback of both searches. A new grant
// type without a row here would therefore turn into that narrowest form in both directions.
constexpr std::array<GrantTypeForms, 4> kWideGrantTypes{{
    {GRANT_SUBTREE, SMGlobalInfo::SUBTREE},
    {GRANT_MOC_ALL_OP, SMGlobalInfo::MOC_ALL_OP},
    {GRANT_MOC_OP, SMGlobalInfo::MOC_OP},
    {GRANT_OBJ_ALL_OP, SMGlobalInfo::OBJ_ALL_OP},
}};

} // namespace

void GroupIDList::addGroups(const std::vector<std::int32_t>& groups)
{
    for (const std::int32_t id : groups) {
        // The search covers ids appended in this same call, so adding 2, 3, 3 to 1, 2 gives 1, 2,
        // 3. The constructor and setGroups do not filter duplicates.
        if (std::ranges::find(m_groups, id) == m_groups.end()) {
            m_groups.push_back(id);
        }
    }
}

Access::Access(SecurityObjType type, std::string objectID, std::wstring accessName, AccessGrantType grantType,
               bool grantFlag, GroupIDList groups)
    : m_soType(std::move(type)),
      m_objectID(std::move(objectID)),
      m_accessName(std::move(accessName)),
      m_grantType(grantType),
      m_grantFlag(grantFlag),
      m_groups(std::move(groups))
{
}

SMGlobalInfo::AccessGrantType GrantAccess::getIGrantType(GrantType type)
{
    const auto found = std::ranges::find(kWideGrantTypes, type, &GrantTypeForms::external);
    return found == kWideGrantTypes.end() ? SMGlobalInfo::OBJ_OP : found->internal;
}

GrantType GrantAccess::getCGrantType(SMGlobalInfo::AccessGrantType type)
{
    const auto found = std::ranges::find(kWideGrantTypes, type, &GrantTypeForms::internal);
    return found == kWideGrantTypes.end() ? GRANT_OBJ_OP : found->external;
}

} // namespace Nerbsm
