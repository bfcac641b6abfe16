#include "session/table/InvalidSessionAutoDeleter.h"

#include "session/SessionCenter.h"

namespace Nerbsm {

InvalidSessionAutoDeleter::InvalidSessionAutoDeleter()
{
    scheduleTimer(secondsToMidnightHour(), kSecondsPerDay);
}

InvalidSessionAutoDeleter::~InvalidSessionAutoDeleter()
{
    cancelTimer();
}

int InvalidSessionAutoDeleter::handle_timeout(const ACE_Time_Value&, const void*)
{
    SessionCenterSingleton::instance()->checkTimeoutInvalidSession();
    return 0;
}

} // namespace Nerbsm
