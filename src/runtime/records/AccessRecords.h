#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace Nerbsm {

/// ACC1 to ACC4: the 128 access bits of one segment.
using AccessWords = std::array<std::int32_t, 4>;
/// Access words by segment number. Each entry stands for one row of tbl_AccessRec.
using AccessSegments = std::map<std::int32_t, AccessWords>;

/// The grants of one group on one security object, as a cache keeps them under the OID and the group.
struct AccessBitStruct {
    AccessSegments ACC;
    std::int32_t SOTypeID = 0;

    bool operator==(const AccessBitStruct&) const = default;
};

/// The grants of one group on one security object, as they go to and come from the database.
struct DBContentOfAccess {
    std::int32_t SOTypeID = 0;
    std::string SOID;
    std::int32_t GroupID = 0;
    AccessSegments ACC{{0, AccessWords{}}};
    std::int32_t insertFlag = 0; ///< 1 when the segments are new rows, 0 when they rewrite stored ones

    bool operator==(const DBContentOfAccess&) const = default;
};

/// One row of tbl_AccessRec.
struct S_AccessRec {
    std::int32_t SOTypeID = 0;
    std::string SOID;
    std::int32_t GroupID = 0;
    std::int32_t ACC1 = 0;
    std::int32_t ACC2 = 0;
    std::int32_t ACC3 = 0;
    std::int32_t ACC4 = 0;
    std::int32_t SegmentNo = 0;
};

} // namespace Nerbsm
