#pragma once

#include "runtime/TimerHandler.h"

namespace Nerbsm {

/// Copies every user's password data from the database into the relation cache, at once and then every five minutes.
class UserCachePwdSync : public TimerHandler {
public:
    UserCachePwdSync();
    ~UserCachePwdSync() override { cancelTimer(); }

    /// 1 when the database could not be read.
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
};

/// Clears every user's lock-out alarm, once, four minutes after the start: the locks did not outlive the last run.
class UserLockedClearSender : public TimerHandler {
public:
    UserLockedClearSender();
    ~UserLockedClearSender() override { cancelTimer(); }

    int handle_timeout(const ACE_Time_Value& now, const void* act) override;
};

} // namespace Nerbsm
