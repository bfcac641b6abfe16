#pragma once

#include "runtime/TimerHandler.h"

namespace Nerbsm {

/// Every minute, from three minutes after its creation, forces out the live sessions whose user is deleted, disabled
/// or outside the login durations, or whose terminal the ACLs no longer admit.
class ExceptionSessionChecker : public TimerHandler {
public:
    ExceptionSessionChecker();
    ~ExceptionSessionChecker() override;

    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
};

} // namespace Nerbsm
