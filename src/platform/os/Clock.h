#pragma once

#include <chrono>
#include <cstdint>

namespace Nerb {

/// The one source of time. It follows the system's clocks at a distance that only tests change.
class Clock {
public:
    /// Seconds since 1970-01-01 UTC.
    static std::int64_t now();
    static std::int64_t nowMillis();

    /// For timers and durations: never goes back, and does not follow a change of the date.
    static std::chrono::microseconds steady();

    /// Holds the calling thread up or, while pauses are skipped, only advances the clocks.
    static void pause(std::chrono::seconds duration);
    static void skipPauses(bool skip);

    /// Lets time pass at once, on both clocks.
    static void advance(std::chrono::seconds duration);

    /// Changes the date, as an administrator would; the steady clock stays.
    static void set(std::int64_t now);

    /// Returns to the system's date.
    static void reset();
};

} // namespace Nerb

namespace Nerbsm {
using Nerb::Clock;
}
