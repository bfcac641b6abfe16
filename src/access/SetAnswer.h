#pragma once

#include <cstdint>
#include <vector>

namespace Nerbsm {

/// The class of the security-management application itself, which has rules of its own.
inline constexpr wchar_t kSecurityApplication[] = L"SecurityApplication";

/// What the set grants say about one request.
struct SetAnswer {
    bool granted = false;
    /// Those of the asking groups whose pair on the all-objects-in-domain set carries the access, in the order asked.
    /// Such a group holds the access wherever it holds anything else: on each object where it has a grant row, and on
    /// every object of the class whose managed right it holds. Empty, and then unallocated, for most requests.
    std::vector<std::int32_t> allObjectsGroups;
};

} // namespace Nerbsm
