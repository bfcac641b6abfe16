#pragma once

#include <cstdint>

namespace Nerbsm {

/// The class of the security-management application itself, which has rules of its own.
inline constexpr wchar_t kSecurityApplication[] = L"SecurityApplication";

/// One of the operator's groups while a request is being decided.
struct GroupCheck {
    std::int32_t groupID = 0;

    /// The group's pair on the all-objects-in-domain set carries the requested access. The set cache writes it; the
    /// grant cache and the type rights then widen their answers for this group.
    bool allObjectsHit = false;
};

} // namespace Nerbsm
