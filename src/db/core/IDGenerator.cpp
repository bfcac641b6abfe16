#include "db/core/IDGenerator.h"

#include <algorithm>
#include <stdexcept>

#include "platform/log/Trace.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

IDGenerator::IDGenerator(const std::vector<std::int32_t>& ids) : m_max(SMGlobalInfo::getMaxIDLimit())
{
    setID(ids);
}

std::int32_t IDGenerator::get()
{
    const std::lock_guard lock(m_mutex);
    if (m_pool.empty()) {
        SM_TRACE(Failure, "IDGenerator::get>>_idpool is empty, return ID 0 !!!");
        return 0;
    }
    const std::int32_t id = m_pool.extract(m_pool.begin()).value();
    if (id >= m_max) {
        SM_TRACE(Failure, "IDGenerator::get>>ID overload, throw overflow Exception!!!");
        throw std::overflow_error("over max id");
    }
    m_counter = id + 1;
    if (m_pool.empty()) {
        m_pool.insert(m_counter);
    }
    SM_TRACE(Progress, "IDGenerator::get>>return ID is: %ld", id);
    return id;
}

void IDGenerator::setID(const std::vector<std::int32_t>& ids)
{
    const std::lock_guard lock(m_mutex);
    if (!m_pool.empty()) {
        m_counter = *m_pool.begin();
    }
    m_pool.clear();
    for (const std::int32_t id : ids) {
        m_pool.insert(std::max(id, m_counter));
    }
    SM_TRACE(Progress, "IDGenerator::IDGenerator>>Number of Reused IDs in ID Pool:%d", m_pool.size());
}

void IDGenerator::returnID(std::vector<std::int32_t>& ids) const
{
    const std::lock_guard lock(m_mutex);
    SM_TRACE(Progress, "IDGenerator::returnID>>Following %d IDs will be Reused...", m_pool.size());
    ids.insert(ids.end(), m_pool.begin(), m_pool.end());
    std::ranges::sort(ids);
}

} // namespace Nerbsm
