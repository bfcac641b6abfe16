// The session manager's lifetime and its own thread.

#include "session/SessionManagerImpl.h"

#include "framework/events/SMEventManager.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/settings/SMXMLParser.h"
#include "session/SessionCenter.h"
#include "session/login/AuthFactorySingleton.h"

namespace Nerbsm {

RWLock SessionMutex{"SessionMutex"};

namespace {

constexpr std::int64_t kBroadcastSeconds = 120;

/// Tells the platform which sessions are live.
class SessionListSetEven : public ACE_Event_Handler {
public:
    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        constexpr wchar_t kText[] = L"Send all live sessionIDs";

        const ReadGuard guard(SessionMutex);
        const auto sessionIDs = toSequence<Nerbcommon::ULongSeq>(
            SessionCenterSingleton::instance()->findSessionAll(false), &Session::getSessionID);
        SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kLiveSessions, L"all domain", kText, kText,
                                                              sessionIDs);
        SM_TRACE(Progress, "SessionListSetEven::handle_timeout>>sent %d live sessionIDs", sessionIDs.length());
        return 0;
    }
};

std::string readMode(const std::string& key)
{
    std::string mode = Nerb::settingValue(Nerb::settingRule("/nerb/security/common/" + key));
    SM_TRACE(Progress, "SessionManagerImpl::SessionManagerImpl>>get %s: %s", key, mode);
    return mode;
}

} // namespace

SessionManagerImpl::SessionManagerImpl() : m_listHandler(std::make_unique<SessionListSetEven>())
{
    const bool multiSession = readMode("SessionMode") == "Multiple";
    const bool singleUser = readMode("SystemMode") == "Single";
    if (m_scheduler.start() != 0) {
        throw std::runtime_error("the session manager's thread did not start");
    }
    SessionCenterSingleton::create(multiSession ? SMGlobalInfo::MultiSession : SMGlobalInfo::SingleSession,
                                   singleUser ? SMGlobalInfo::SingleUser : SMGlobalInfo::MultiUser);
    if (SMGlobalInfo::isRemoteLoginMode()) {
        AuthFactorySingleton::create();
    }
}

SessionManagerImpl::~SessionManagerImpl()
{
    stopTimer();
    SessionCenterSingleton::destroy();
    SMPolicyCacheMgrSingleton::destroy();
    LoginRecMgr::destroy();
}

void SessionManagerImpl::startTimer()
{
    m_scheduler.scheduleTimer(ACE_Time_Value::zero, ACE_Time_Value(kBroadcastSeconds), m_listHandler.get());
}

void SessionManagerImpl::stopTimer()
{
    m_scheduler.stop();
}

} // namespace Nerbsm
