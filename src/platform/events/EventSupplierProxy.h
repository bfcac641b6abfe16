#pragma once

#include "platform/events/Events.h"

namespace Nerbem {

/// Publishes events. The event service is in this process, so the kind of connection makes no difference.
class EventSupplierProxy {
public:
    explicit EventSupplierProxy(EventClientType = ServiceClient, bool /*reconnect*/ = true, ConnectionMode = Supplying)
    {
    }

    /// Queues the event and returns: it never waits and never calls a subscriber, so any lock may be held.
    /// -1 when no event service runs or its queue is full.
    int doPushEvent(EventBase event);
};

} // namespace Nerbem
