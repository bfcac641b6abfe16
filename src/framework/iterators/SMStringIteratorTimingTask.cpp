/*
 * Runs the hourly housekeeping: each tick removes timed-out iterators and then, if the global
 * setting asks for it, starts the recording of authorisation detail.
 */
#include "framework/iterators/SMStringIteratorTimingTask.h"

#include "framework/audit/RecordAuthDetail.h"
#include "framework/iterators/SMIteratorMgr.h"
#include "platform/log/Trace.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

SMStringIteratorTimingTask::SMStringIteratorTimingTask()
{
    // The first delay is 0, so the first run does not wait an hour.
    scheduleTimer(0, kSecondsPerHour);
}

SMStringIteratorTimingTask::~SMStringIteratorTimingTask()
{
    cancelTimer();
}

int SMStringIteratorTimingTask::handle_timeout(const ACE_Time_Value&, const void*)
{
    SM_TRACE(Progress, "SMStringIteratorTimingTask::handle_timeout>>Check time-stamp and remove iterators.");
    SMIteratorMgr::instance()->clearTimeoutIters();
    if (SMGlobalInfo::getRecordAuthDetail()) {
        RecordAuthDetail::start();
    }
    // To ACE, -1 would mean that the timer is to be cancelled; 0 keeps it running.
    return 0;
}

} // namespace Nerbsm
