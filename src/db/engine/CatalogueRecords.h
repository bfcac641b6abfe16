#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "idl/Security.h"

class SAPooledConnection;

namespace Nerbsm {

/// One row of tbl_StaticTypeTable.
struct S_StaticTypeTable {
    std::int32_t SOClassType = 0;
    std::wstring SOClassName;
    std::wstring OperationName;
    std::wstring AccessName;
    std::wstring AuditCategory;
    std::int32_t ID = 0;
    std::int16_t AccessBit = 0;
};

/// A command of the platform.
struct CmdKey {
    std::int32_t ObjectTID = 0;
    std::int32_t ObjectSubTID = 0;
    std::int32_t CmdID = 0;

    auto operator<=>(const CmdKey&) const = default;
};

/// A command and an access that guards it: one row of tbl_CommandAccessMap.
struct S_CommandAccessMap {
    std::int32_t ObjectTID = 0;
    std::int32_t ObjectSubTID = 0;
    std::int32_t CmdID = 0;
    std::int32_t SOClassType = 0;
    std::wstring SOClassName;
    std::wstring AccessName;
};
using CommandAccessRelation = S_CommandAccessMap;

/// The whole table. Throws `SAException`.
std::vector<S_CommandAccessMap> readCommandAccessMap(SAPooledConnection& db);

/// The source access depends on the target access.
struct SimpleAccRel {
    std::int32_t sourceID = 0;
    std::int32_t targetID = 0;
};

/// The dependencies between accesses.
struct AccessDependencies {
    using Graph = std::map<std::int32_t, std::set<std::int32_t>>;

    // Those whose two accesses are known.
    std::vector<AccessRelation> relations;
    std::map<std::int32_t, std::vector<SimpleAccRel>> byTargetClass;

    // Those whose two accesses were asked for.
    Graph sourcesByTarget;
    Graph targetsBySource;
};

} // namespace Nerbsm
