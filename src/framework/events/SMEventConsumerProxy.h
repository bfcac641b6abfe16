#pragma once

#include <atomic>

#include "platform/events/EventConsumerProxy.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// Listens to the platform's system monitor: a client's heartbeat refreshes its session, and a notice that a user's
/// password was changed elsewhere logs that user out.
class SMEventConsumerProxy : public Nerbem::EventConsumerProxy {
public:
    static constexpr char _heartBeatEvent[] = "ClientHeartBeatEvent";
    static constexpr char _cachePwdSyncEvent[] = "CachePwdSyncEvent";

    SMEventConsumerProxy();
    ~SMEventConsumerProxy() override;

    /// Subscribes: 1 on success, -1 on failure, after which it may be called again.
    int initialize() { return svc_new(); }
    /// Whether it is subscribed.
    bool getInitialStatus() const { return m_subscribed; }

    void pushEvent(Nerbem::EventBase event) override;

private:
    int svc_new();

    std::atomic<bool> m_subscribed = false;
};

struct SMEventConsumerProxySingleton : preinit_Singleton<SMEventConsumerProxy> {};

} // namespace Nerbsm
