#pragma once

#include <string_view>

#include "platform/log/SystemLog.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// The ids of the system-log entries that the service writes on its own account.
enum class OperatorNotice {
    AccountDeleted = 18008,
    AccountDisabled = 18009,
    MessageFileMissing = 18014,
    HackerDictionaryUnreadable = 18015,
    PasswordDictionaryUnreadable = 18016,
    EventsNotReceived = 18017,
    TransfersLocked = 18020,
    TransfersUnlocked = 18021,
    DatabaseAnswers = 18023,
    DatabaseUnreachable = 18024, ///< 18022 names a session that the single-user mode ended
};

inline void tellOperator(OperatorNotice notice, std::wstring_view detail = {})
{
    constexpr int kLevel = 2;
    constexpr int kFlag = 1;
    Nerb_LOG(kLevel, SMGlobalInfo::getAuditCategory(), static_cast<int>(notice), kFlag, detail);
}

} // namespace Nerbsm
