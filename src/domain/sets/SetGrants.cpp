#include "domain/sets/SetGrants.h"

namespace Nerbsm {

std::vector<std::int32_t> SetGrants::visibleDevSets() const
{
    std::vector<std::int32_t> visible;
    for (const auto& [devSetID, oprSetID] : m_rows) {
        if (oprSetID == kNoSet) {
            visible.push_back(devSetID);
        }
    }
    return visible;
}

DevOprAccRelation SetGrants::byKind() const
{
    DevOprAccRelation relation;
    for (const auto& [devSetID, oprSetID] : m_rows) {
        if (oprSetID == kNoSet) {
            relation.VisibleDevSet.insert(devSetID);
        } else if (devSetID == kNoSet) {
            relation.AppOprSet.insert(oprSetID);
        } else {
            relation.DevMOOprRelation[devSetID].insert(oprSetID);
        }
    }
    return relation;
}

void SetGrants::add(std::span<const Row> rows)
{
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
    std::ranges::sort(m_rows);
    m_rows.erase(std::unique(m_rows.begin(), m_rows.end()), m_rows.end());
}

void SetGrants::remove(std::span<const Row> rows)
{
    const std::set<Row> removed(rows.begin(), rows.end());
    std::erase_if(m_rows, [&](const Row& row) {
        return removed.contains(row) || removed.contains({row.first, kNoSet});
    });
}

} // namespace Nerbsm
