#pragma once

#include <cstdint>

namespace Nerbsm {

/// What the list operations on sets answer for one record.
namespace SetItemResult {
enum : std::int32_t {
    kDone = 0,
    kNotManaged = 10,
    kDatabaseError = 12,
    kInvalidName = 17,
    kUnknownAccess = 61,
    kUnknownDeviceSet = 72,
    kDefaultDeviceSet = 74, ///< Or the set of all objects.
    kUnknownOperationSet = 75,
    kNameUsed = 76,
    kDefaultOperationSet = 78,
    kWrongAccessKind = 79,
    kDifferentSeries = 93,
    kUnknownSeries = 94,
    kWrongType = 500,
};
} // namespace SetItemResult

} // namespace Nerbsm
