#include "framework/events/SMEventConsumerProxy.h"

#include <optional>

#include "db/engine/SMDBEngine.h"
#include "framework/ProcessLocks.h"
#include "framework/events/SMEventManager.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "session/SessionCenter.h"

namespace Nerbsm {

namespace {

constexpr char kSystemMonitor[] = "SystemMonitorClass";
constexpr std::int32_t kKeepNoSession = 0;

std::optional<std::int32_t> numberIn(const Nerbem::EventBase& event)
{
    const CORBA::Any* attribute = event.getAttribute(0);
    CORBA::Long number = 0;
    return attribute && (*attribute >>= number) ? std::optional(number) : std::nullopt;
}

void onHeartbeat(const Nerbem::EventBase& event)
{
    SM_TRACE(Detail, "SMEventConsumerProxy::pushEvent>>Received HeartBeatEvent");
    const std::optional<std::int32_t> sessionID = numberIn(event);
    if (!sessionID) {
        SM_TRACE(Failure, "SMEventConsumerProxy::pushEvent>>get sessionID fail!");
        return;
    }
    SM_TRACE(Detail, "SMEventConsumerProxy::pushEvent>>Received HeartBeatEvent of [%d] ", *sessionID);
    SessionCenterSingleton::instance()->freshSessionListTime(*sessionID);
}

void onPasswordChanged(const Nerbem::EventBase& event)
{
    SM_TRACE(Detail, "SMEventConsumerProxy::pushEvent>>Received PwdSyncEvent");
    const std::optional<std::int32_t> userID = numberIn(event);
    if (!userID) {
        SM_TRACE(Failure, "SMEventConsumerProxy::pushEvent>>get userName fail!");
        return;
    }
    SM_TRACE(Detail, "SMEventConsumerProxy::pushEvent>>Received PwdSyncEvent of [%d] ", *userID);

    const WriteGuard guard(ConfigMutex);
    SMUserPwdInfo password;
    if (SMDBEngine::getUserPwdInfo(*userID, password) != STATUS_OK) {
        SM_TRACE(Failure, "SMEventConsumerProxy::pushEvent>>get user pwd DB fail!");
        return;
    }
    SMRelCacheMgr& cache = *SMRelCacheMgr::instance();
    const std::wstring name = cache.getNameByID(SMClass::kUser, *userID);
    if (name.empty()) {
        SM_TRACE(Failure, "SMEventConsumerProxy::pushEvent>>there is no user %d", *userID);
        return;
    }
    cache.updateUserPwd(*userID, password);
    SessionCenterSingleton::instance()->kickSession(name, kKeepNoSession);

    ChangeUserEventInfo change;
    append(change.users, UserName{*userID, name.c_str()});
    append(change.params, Param{"modify password", std::to_string(password.passwordChangeDay).c_str()});
    SMEventManagerSingleton::instance()->sendProductEvent(SMEvent::kUserChanged, L"", L"", L"", change);
}

} // namespace

SMEventConsumerProxy::SMEventConsumerProxy() : EventConsumerProxy(Nerbem::ServiceClient, true, Nerbem::Consuming) {}

SMEventConsumerProxy::~SMEventConsumerProxy()
{
    unsubscribe();
}

int SMEventConsumerProxy::svc_new()
{
    m_subscribed = subscribe("*", toSequence<StringSeq>({_heartBeatEvent, _cachePwdSyncEvent})) == 0;
    if (!m_subscribed) {
        SM_TRACE(Failure, "SMEventConsumerProxy::doSubscribe>>failt to subscribe heartbeat event");
        return -1;
    }
    SM_TRACE(Progress, "SMEventConsumerProxy::doSubscribe>>subscibe event successfully.");
    return 1;
}

void SMEventConsumerProxy::pushEvent(Nerbem::EventBase event)
{
    if (event.getSourceClass() != kSystemMonitor) {
        return;
    }
    if (event.getEventType() == _heartBeatEvent) {
        onHeartbeat(event);
    } else if (event.getEventType() == _cachePwdSyncEvent) {
        onPasswordChanged(event);
    }
}

} // namespace Nerbsm
