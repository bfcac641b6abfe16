#pragma once

#include <string>
#include <vector>

namespace Nerbsm {

struct S_DeviceSet;

/// Bulk work on device sets, by the conventions of `SMDBSOEngine`.
class SMDBDeviceSetEngine {
public:
    static int insertDeviceSetBulk(const std::vector<S_DeviceSet>& sets);
    /// Ordered by id.
    static int queryDeviceSetAll(std::vector<S_DeviceSet>& sets);
    /// Takes the objects out of every device set.
    static int deleteDevSetSOMapBySOID(const std::vector<std::string>& oids);
};

} // namespace Nerbsm
