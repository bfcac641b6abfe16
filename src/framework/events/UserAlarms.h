/*
 * Words an alarm about users and passes it to the event manager's pushVADAlarmCommon, whose result
 * goes back to the caller unchanged.
 */
#pragma once

#include <cstdint>
#include <string>

#include "framework/events/SMEventManager.h"
#include "platform/os/Utf8.h"
#include "runtime/settings/LogResult.h"

namespace Nerbsm {

// The numbers are sent as they are: Raise goes out as the char value 1, not as the digit '1'.
enum class AlarmKind : char { Raise = 1, Clear = 2 };
enum class AlarmClearing : char { Automatic = 1, Manual = 2 };

/// Sends an alarm whose head is "User=" and `users`. 0 when it was taken.
inline int pushUserAlarm(AlarmKind kind, std::int32_t alarmID, const std::wstring& users, const std::string& additional,
                         AlarmClearing clearing)
{
    // The head is put together as wide text and narrowed in one go, because the alarm call takes
    // narrow strings.
    return SMEventManagerSingleton::instance()->pushVADAlarmCommon("SecurityManager", static_cast<char>(kind), alarmID,
                                                                   narrow(textOf(LogResult::User) + L"=" + users),
                                                                   additional, static_cast<char>(clearing));
}

} // namespace Nerbsm
