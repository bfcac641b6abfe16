#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace Nerbsm {

/// Set grants of one user group, by kind.
struct DevOprAccRelation {
    std::set<std::int32_t> VisibleDevSet;
    std::set<std::int32_t> AppOprSet;
    std::map<std::int32_t, std::set<std::int32_t>> DevMOOprRelation; ///< Device set to the operation sets held on it.
};

/// The set grants of one user group as they are stored: one sorted array of rows, which a decision searches within
/// a few cache lines.
class SetGrants {
public:
    /// (device set, operation set). A visible device set d is (d, kNoSet), an application operation set o is
    /// (kNoSet, o), and anything else is a pair.
    using Row = std::pair<std::int32_t, std::int32_t>;

    static constexpr std::int32_t kNoSet = 0;

    /// Ascending, each once.
    std::span<const Row> rows() const { return m_rows; }

    /// The rows that name the device set; for kNoSet, the application operation sets.
    std::span<const Row> rowsOn(std::int32_t devSetID) const
    {
        const auto found = std::ranges::equal_range(m_rows, devSetID, {}, &Row::first);
        return {found.begin(), found.end()};
    }

    bool holds(const Row& row) const { return std::ranges::binary_search(m_rows, row); }
    bool sees(std::int32_t devSetID) const { return holds({devSetID, kNoSet}); }

    static bool isPair(const Row& row) { return row.first != kNoSet && row.second != kNoSet; }

    std::vector<std::int32_t> visibleDevSets() const;
    DevOprAccRelation byKind() const;

    void add(std::span<const Row> rows);

    /// Removing a visible device set also removes the pairs on it.
    void remove(std::span<const Row> rows);

private:
    std::vector<Row> m_rows;
};

/// A group and its grants, looked up once for a decision. The grants belong to the cache, under its lock.
struct GroupGrants {
    std::int32_t groupID;
    const SetGrants* grants;
};

} // namespace Nerbsm
