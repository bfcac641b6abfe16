#pragma once

#include <ace/Event_Handler.h>

#include <cstdint>

namespace Nerbsm {

/// A periodic or delayed job on the process-wide scheduler, which itself knows whose callback is running.
/// A subclass calls `cancelTimer` in its destructor, before its members go away.
class TimerHandler : public ACE_Event_Handler {
public:
    /// The job; answers 0.
    int handle_timeout(const ACE_Time_Value& now, const void* act) override = 0;

    /// In seconds; an interval of 0 means one run. The scheduler must exist.
    void scheduleTimer(std::int64_t delay, std::int64_t interval);

    /// Removes every timer of this job, and waits for its running callback unless called from a callback.
    void cancelTimer();
};

inline constexpr std::int64_t kSecondsPerMinute = 60;
inline constexpr std::int64_t kSecondsPerHour = 3600;
inline constexpr std::int64_t kSecondsPerDay = 86400;

/// The first delay of a nightly job: the whole hours that bring it into the hour after local midnight.
std::int64_t secondsToMidnightHour();

} // namespace Nerbsm
