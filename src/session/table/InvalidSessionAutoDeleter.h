#pragma once

#include "runtime/TimerHandler.h"

namespace Nerbsm {

/// Every night, has the session table delete the sessions that have long stopped being live.
class InvalidSessionAutoDeleter : public TimerHandler {
public:
    InvalidSessionAutoDeleter();
    ~InvalidSessionAutoDeleter() override;

    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
};

} // namespace Nerbsm
