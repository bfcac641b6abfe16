#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/FlatStringMap.h"
#include "runtime/StringMap.h"
#include "runtime/records/AccessRecords.h"

namespace Nerbsm {

/// The storage of the grant cache: one flat array for each object, and an index by group. The owner provides the lock.
class GrantTable {
public:
    /// One segment of one group's grant.
    struct Cell {
        /// Marks the only cell of a grant that has no segment.
        static constexpr std::int32_t kNoSegment = std::numeric_limits<std::int32_t>::min();

        std::int32_t groupID = 0;
        std::int32_t segment = kNoSegment;
        std::int32_t typeID = 0;
        AccessWords words{};
    };
    using Cells = std::span<const Cell>;

    GrantTable() = default;
    GrantTable(GrantTable&&) = default;
    GrantTable& operator=(GrantTable&&) = default;

    /// Ordered by group and segment; valid until the next change.
    Cells cellsOn(std::string_view oid) const;
    static Cells ofGroup(Cells cells, std::int32_t groupID);
    /// For the cells of one group.
    static AccessSegments segmentsOf(Cells grant);

    std::optional<AccessBitStruct> find(std::string_view oid, std::int32_t groupID) const;
    /// Replaces the group's grant on the object; nothing removes it.
    void put(const std::string& oid, std::int32_t groupID, const std::optional<AccessBitStruct>& grant);

    /// These answer in ascending order.
    std::vector<std::int32_t> groupsOn(std::string_view oid) const;
    std::vector<std::string> objectsOf(std::int32_t groupID) const;
    /// `test` is given an object's cells, which are never empty.
    std::vector<std::string> objectsWhere(const std::function<bool(Cells)>& test) const;

private:
    /// Flat, since every decision looks an object up here. Its entries move, so the index by group holds copies of the
    /// keys.
    FlatStringMap<std::vector<Cell>> m_cells;
    std::unordered_map<std::int32_t, StringSet> m_objectsByGroup;
};

} // namespace Nerbsm
