#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "access/SetAnswer.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

class AccessType;

/// One access on one object. It refers to the caller's texts.
struct AccessRequest {
    SMGlobalInfo::SOClassType classType;
    std::wstring_view className;
    std::string_view oid;
    std::wstring_view accessName;
};

/// Decides the requests of one operator during one call, from memory. The caller holds `AccessMutex` for reading, so
/// that no change is seen half made, and keeps `groups` alive. Requests may be decided on several threads at once.
class AccessDecision {
public:
    /// Loads the grants of the groups that are not cached yet. With `checkSOExist`, only known objects are granted.
    AccessDecision(const std::vector<std::int32_t>& groups, bool superUser, bool checkSOExist);

    /// `SUCCESS`, or the code of the failed load, after which every request is refused.
    short result() const { return m_result; }

    bool grants(const AccessRequest& request) const;

private:
    bool heldThroughGrants(const AccessType& access, const AccessRequest& request) const;
    bool administersSecurity() const;

    const std::vector<std::int32_t>& m_groups;
    bool m_superUser;
    bool m_checkSOExist;
    short m_result;
};

} // namespace Nerbsm
