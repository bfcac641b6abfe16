#include "user/accounts/UserTimers.h"

#include "db/engine/SMDBEngine.h"
#include "framework/ProcessLocks.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

UserCachePwdSync::UserCachePwdSync()
{
    scheduleTimer(0, 5 * kSecondsPerMinute);
}

int UserCachePwdSync::handle_timeout(const ACE_Time_Value&, const void*)
{
    // Every change of a password writes ConfigMutex, so reading it keeps them out while logins and checks go on; the
    // relation cache takes each password under its own lock.
    const ReadGuard guard(ConfigMutex);
    std::map<std::int32_t, SMUserPwdInfo> passwords;
    if (SMDBEngine::getAllUserPwdInfo(passwords) != STATUS_OK) {
        SM_TRACE(Progress, "UserCachePwdSync::handle_timeout>>SMDBEngine::getAllUserPwdInfo fail");
        return 1;
    }
    SM_TRACE(Progress, "UserCachePwdSync::handle_timeout>>SMDBEngine::getAllUserPwdInfo entry size is %u",
             passwords.size());
    for (const auto& [userID, password] : passwords) {
        SMRelCacheMgr::instance()->updateUserPwd(userID, password);
    }
    return 0;
}

UserLockedClearSender::UserLockedClearSender()
{
    scheduleTimer(4 * kSecondsPerMinute, 0);
}

int UserLockedClearSender::handle_timeout(const ACE_Time_Value&, const void*)
{
    SM_TRACE(Progress, "UserLockedClearSender::handle_timeout>>send UserLocked Clear Alarm of all users");
    const std::int32_t alarmID = SessionCenterSingleton::instance()->getLoginAttmpMaxAlarmID();
    for (const std::wstring& name : SMRelCacheMgr::instance()->getChildrenByClass(SMClass::kUser)) {
        if (SessionCenter::SendAlarm(AlarmKind::Clear, alarmID, name, "") != 0) {
            SM_TRACE(Failure, "UserLockedClearSender::handle_timeout>>>send clear alarm Fail ");
        }
    }
    return 0;
}

} // namespace Nerbsm
