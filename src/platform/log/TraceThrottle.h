#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Nerb {

/// Lets a trace line that repeats, as each try of a server that does not answer writes one, through at most once a
/// `period` for each key, by `Clock::steady`. Thread-safe.
class TraceThrottle {
public:
    /// How often the trace names a caller's failed tries of a server, as the claim's watcher makes four a second.
    static constexpr std::chrono::seconds kTries{1};

    explicit TraceThrottle(std::chrono::milliseconds period) : m_period(period) {}

    /// The number of lines of `key` held back since the last one let through, when this one may be written now;
    /// nothing when it is held back.
    std::optional<int> due(std::string_view key);

private:
    struct Lines {
        std::chrono::microseconds last{};
        int heldBack = 0;
    };

    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    std::map<std::string, Lines, std::less<>> m_lines;
};

} // namespace Nerb
