/*
 * Stores each object's grants as one vector of cells, sorted by group, with a second index from
 * group to objects. put is the only method that changes either, and it keeps them in step. The
 * binary search in ofGroup and the duplicate test in groupsOn both depend on the sorted order.
 */
#include "access/GrantTable.h"

#include <algorithm>

namespace Nerbsm {
namespace {

/// A binary search would wait for one cache line after another, so a short array is asked for all at once.
GrantTable::Cells prefetched(GrantTable::Cells cells)
{
    constexpr std::size_t kLineSize = 64;
    constexpr std::size_t kMostLines = 16;
    const auto bytes = std::as_bytes(cells);
    // At most 16 lines of 64 bytes, 1024 bytes in all, are requested. An empty span never enters
    // the loop, so no element is addressed.
    for (std::size_t place = 0; place < std::min(bytes.size(), kMostLines * kLineSize); place += kLineSize) {
        __builtin_prefetch(&bytes[place]);
    }
    return cells;
}

} // namespace

GrantTable::Cells GrantTable::cellsOn(std::string_view oid) const
{
    const auto object = m_cells.find(oid);
    return object == m_cells.end() ? Cells() : prefetched(object->second);
}

GrantTable::Cells GrantTable::ofGroup(Cells cells, std::int32_t groupID)
{
    const auto found = std::ranges::equal_range(cells, groupID, {}, &Cell::groupID);
    return {found.begin(), found.end()};
}

AccessSegments GrantTable::segmentsOf(Cells grant)
{
    AccessSegments segments;
    for (const Cell& cell : grant) {
        // The marker cell is skipped, so a grant without segments gives an empty result. find
        // therefore tells "no grant" by the absence of cells, not of segments.
        if (cell.segment != Cell::kNoSegment) {
            segments[cell.segment] = cell.words;
        }
    }
    return segments;
}

std::optional<AccessBitStruct> GrantTable::find(std::string_view oid, std::int32_t groupID) const
{
    const Cells cells = ofGroup(cellsOn(oid), groupID);
    if (cells.empty()) {
        return std::nullopt;
    }
    // put writes the same type into every cell of a grant, so the first one is enough.
    return AccessBitStruct{segmentsOf(cells), cells.front().typeID};
}

void GrantTable::put(const std::string& oid, std::int32_t groupID, const std::optional<AccessBitStruct>& grant)
{
    std::vector<Cell>& cells = m_cells[oid];
    const auto old = std::ranges::equal_range(cells, groupID, {}, &Cell::groupID);
    // erase returns the spot where the group belongs even if it had no cells. With groups 1 and 3
    // present, putting group 2 yields the first cell of group 3.
    auto place = cells.erase(old.begin(), old.end());

    auto& objects = m_objectsByGroup[groupID];
    if (grant) {
        if (grant->ACC.empty()) {
            cells.insert(place, {groupID, Cell::kNoSegment, grant->SOTypeID, {}});
        }
        for (const auto& [segment, words] : grant->ACC) {
            // insert may reallocate the vector, so the position is taken anew from its result;
            // stepping past the new cell keeps the segments in the order of ACC.
            place = std::next(cells.insert(place, {groupID, segment, grant->SOTypeID, words}));
        }
        objects.insert(oid);
        return;
    }

    objects.erase(oid);
    if (objects.empty()) {
        m_objectsByGroup.erase(groupID);
    }
    // Also removes the entry that the lookup at the top created for an unknown object, so no
    // object is left without cells.
    if (cells.empty()) {
        m_cells.erase(oid);
    }
}

std::vector<std::int32_t> GrantTable::groupsOn(std::string_view oid) const
{
    std::vector<std::int32_t> groups;
    for (const Cell& cell : cellsOn(oid)) {
        // Cells of one group are adjacent, so comparing with the last group is enough: 1, 1, 4
        // gives 1, 4.
        if (groups.empty() || groups.back() != cell.groupID) {
            groups.push_back(cell.groupID);
        }
    }
    return groups;
}

std::vector<std::string> GrantTable::objectsOf(std::int32_t groupID) const
{
    std::vector<std::string> oids;
    if (const auto group = m_objectsByGroup.find(groupID); group != m_objectsByGroup.end()) {
        oids.assign(group->second.begin(), group->second.end());
    }
    std::ranges::sort(oids);
    return oids;
}

std::vector<std::string> GrantTable::objectsWhere(const std::function<bool(Cells)>& test) const
{
    std::vector<std::string> oids;
    for (const auto& [oid, cells] : m_cells) {
        if (test(cells)) {
            oids.push_back(oid);
        }
    }
    std::ranges::sort(oids);
    return oids;
}

} // namespace Nerbsm
