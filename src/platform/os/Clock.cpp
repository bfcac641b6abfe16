/*
 * Adds process-wide offsets, zero at the start, to the system's date and to the steady clock.
 * Advancing moves both, setting the date replaces only the first.
 */
#include "platform/os/Clock.h"

#include <atomic>
#include <thread>

namespace Nerb {
namespace {

using namespace std::chrono;

std::atomic<std::int64_t> dateOffsetMillis{0};
std::atomic<std::int64_t> steadyOffsetSeconds{0};
std::atomic<bool> pausesSkipped{false};

std::int64_t systemMillis()
{
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::int64_t Clock::now()
{
    return nowMillis() / 1000;
}

std::int64_t Clock::nowMillis()
{
    return systemMillis() + dateOffsetMillis;
}

microseconds Clock::steady()
{
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()) + seconds(steadyOffsetSeconds);
}

void Clock::pause(seconds duration)
{
    if (pausesSkipped) {
        advance(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

void Clock::skipPauses(bool skip)
{
    pausesSkipped = skip;
}

void Clock::advance(seconds duration)
{
    dateOffsetMillis += milliseconds(duration).count();
    steadyOffsetSeconds += duration.count();
}

void Clock::set(std::int64_t now)
{
    // The distance from the system's time right now, so the date runs on from `now`: at 1,000,000
    // ms, setting 1500 s stores 500,000.
    dateOffsetMillis = now * 1000 - systemMillis();
}

void Clock::reset()
{
    // The steady offset stays, since taking it back would make `steady` go backwards.
    dateOffsetMillis = 0;
}

} // namespace Nerb
