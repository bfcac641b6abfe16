#pragma once

#include <time.h>

#include <chrono>

namespace Nerb {

/// The time since the machine started, including the time that it was suspended (CLOCK_BOOTTIME), which the steady
/// clock leaves out: what other machines see pass while this one sleeps. As cheap to read as the steady clock.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

} // namespace Nerb
