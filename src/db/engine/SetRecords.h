#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace Nerbsm {

namespace DeviceSetType {
enum : std::int16_t {
    kOrdinary = 0,
    kDefault = 1,
    kMirror = 2, ///< stands for a subnet or a network element
    kAllInDomain = 3,
};
} // namespace DeviceSetType

namespace OperationSetType {
enum : std::int16_t { kMO = 1, kAPP = 2, kDefaultMO = 3, kDefaultAPP = 4, kDefaultSecurity = 6 };
} // namespace OperationSetType

/// A named set of security objects.
struct S_DeviceSet {
    std::int32_t ID = 0;
    std::wstring Name;
    std::wstring Desc;
    std::int16_t Type = DeviceSetType::kOrdinary;
    std::string OriginalID; ///< the OID of what a mirror stands for
    std::int32_t SeriesID = 0;

    bool operator==(const S_DeviceSet&) const = default;
};

/// A named set of accesses.
struct SMOperationSetBasicInfo {
    std::int32_t ID = 0;
    std::int16_t type = 0; ///< an `OperationSetType`
    std::wstring Name;
    std::wstring Desc;
    std::int32_t SeriesID = 0;

    bool operator==(const SMOperationSetBasicInfo&) const = default;
};

/// A grant of an operation set on a device set, or of either alone with 0 for the other.
struct SMGroupDevOprRelation {
    std::int32_t groupID = 0;
    std::int32_t devSetID = 0;
    std::int32_t oprSetID = 0;

    auto operator<=>(const SMGroupDevOprRelation&) const = default;
};

} // namespace Nerbsm
