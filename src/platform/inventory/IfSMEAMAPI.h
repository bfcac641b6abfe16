#pragma once

#include <cstdint>
#include <string>

#include "idl/Security.h"

namespace Nerbsm {

/// The element manager's inventory of network elements and subnets. Several threads may call at once.
///
/// A query answers 0 when it reached the element manager, and then sets `error` to 0 when that succeeded. It replaces
/// its output. An empty list of DNs, attributes or types means all. `handle` comes back 0 with the last page; any
/// other value is passed on, with the same page size, for the next one.
class IfSMEAMAPI {
public:
    virtual ~IfSMEAMAPI() = default;

    /// The filter is empty, or "secu_reg != 0" for the NEs that are registered for security.
    virtual std::int32_t QueryNE(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq& attributes,
                                 const std::string& filter, std::int32_t pageSize, Nerbeam::NESeq& page,
                                 std::int64_t& handle, std::int32_t& error) = 0;
    virtual std::int32_t QueryNENext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::NESeq& page,
                                     std::int32_t& error) = 0;

    virtual std::int32_t QuerySubnet(const Nerbeam::DNSeq& dns, const Nerbeam::AttrTagSeq& attributes,
                                     const std::string& filter, std::int32_t pageSize, Nerbeam::SubnetSeq& page,
                                     std::int64_t& handle, std::int32_t& error) = 0;
    virtual std::int32_t QuerySubnetNext(std::int32_t pageSize, std::int64_t& handle, Nerbeam::SubnetSeq& page,
                                         std::int32_t& error) = 0;

    /// For each DN, the nodes up to `depth` levels above it, or below it when `depth` is negative, in any order.
    virtual std::int32_t QueryRelationByDN(const Nerbeam::DNSeq& dns, std::int32_t depth,
                                           Nerbeam::DNRelationSeq& relations, std::int32_t& error) = 0;

    virtual std::int32_t GetSubnetTypeInfo(const Nerbeam::TypeIDSeq& typeIDs, Nerbeam::TypeInfoSeq& types,
                                           std::int32_t& error) = 0;

    virtual bool IsEAMAvailable() = 0;
};

} // namespace Nerbsm
