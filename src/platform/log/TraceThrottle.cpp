/*
 * Decides for each key whether a repeated line may be written now, and counts those held back in
 * between.
 */
#include "platform/log/TraceThrottle.h"

#include "platform/os/Clock.h"

namespace Nerb {

TraceThrottle& TraceThrottle::failedTries()
{
    static TraceThrottle throttle(std::chrono::seconds(1));
    return throttle;
}

std::optional<int> TraceThrottle::due(std::string_view key)
{
    const std::chrono::microseconds now = Clock::steady();
    const std::lock_guard lock(m_mutex);
    auto found = m_lines.find(key);
    if (found == m_lines.end()) {
        m_lines.emplace(std::string(key), Lines{now, 0});
        return 0;
    }
    Lines& lines = found->second;
    // The period runs from the last line let through. With one second and a try every 250 ms, the
    // answers are 0, three times nothing, then 3.
    if (now - lines.last < m_period) {
        ++lines.heldBack;
        return std::nullopt;
    }
    const int heldBack = lines.heldBack;
    lines = {now, 0};
    return heldBack;
}

} // namespace Nerb
