#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace Nerbsm {

/// The two forms of an access that a group holds on a whole class.
namespace MOTypePolicy {
enum : std::int32_t { kOld = 0, kNew = 1 };
} // namespace MOTypePolicy

/// Names an access of a class.
struct AccessKey {
    std::int32_t classType = 0; ///< an `SMGlobalInfo::SOClassType`
    std::wstring className;
    std::wstring accessName;

    auto operator<=>(const AccessKey&) const = default;
};

/// Which module registered an access.
struct SMAccessModuleMap {
    std::string moduleName;
    std::int32_t accessID = 0;
};

/// A part of a managed object, such as a board or a port.
struct SMSubResAccInfo {
    std::string subResOID;
    std::int32_t subResType = 0;
};

/// An access that a group holds on a sub-resource.
struct SMGroupSubResAccRel {
    std::int32_t groupID = 0;
    std::string soOID; ///< the object that the sub-resource is part of
    std::string subResOID;
    std::int32_t accessID = 0;
    std::int32_t subResType = 0;

    auto operator<=>(const SMGroupSubResAccRel&) const = default;
};

} // namespace Nerbsm
