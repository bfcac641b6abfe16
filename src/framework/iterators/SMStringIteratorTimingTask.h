#pragma once

#include "runtime/TimerHandler.h"

namespace Nerbsm {

/// The framework's housekeeping. It runs when constructed and then every hour, until destroyed.
class SMStringIteratorTimingTask final : public TimerHandler {
public:
    SMStringIteratorTimingTask();
    ~SMStringIteratorTimingTask() override;

    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;
};

} // namespace Nerbsm
