#include "runtime/TimerHandler.h"

#include <ctime>

#include "platform/os/Clock.h"
#include "runtime/SMScheduler.h"

namespace Nerbsm {

void TimerHandler::scheduleTimer(std::int64_t delay, std::int64_t interval)
{
    SMSchedulerSingleton::instance()->scheduleTimer(ACE_Time_Value(delay), ACE_Time_Value(interval), this);
}

void TimerHandler::cancelTimer()
{
    if (SMScheduler* scheduler = SMSchedulerSingleton::instance()) {
        scheduler->cancelTimer(this);
    }
}

std::int64_t secondsToMidnightHour()
{
    const std::time_t now = Clock::now();
    std::tm local{};
    ::localtime_r(&now, &local);
    return kSecondsPerDay - local.tm_hour * kSecondsPerHour;
}

} // namespace Nerbsm
