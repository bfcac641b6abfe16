#pragma once

#include <string>

#include "platform/events/Events.h"

namespace Nerbem {

/// Receives events. A subclass calls `unsubscribe` in its destructor, before its members go away.
class EventConsumerProxy {
public:
    explicit EventConsumerProxy(EventClientType = ServiceClient, bool /*reconnect*/ = true, ConnectionMode = Consuming)
    {
    }
    virtual ~EventConsumerProxy() { unsubscribe(); }
    EventConsumerProxy(const EventConsumerProxy&) = delete;
    EventConsumerProxy& operator=(const EventConsumerProxy&) = delete;

    /// Asks for the events of one source class, or of any for "*", and of these types, or of all when there are none.
    /// It replaces an earlier subscription. 0 on success; -1 when no event service runs.
    int subscribe(const std::string& source, const Nerbcommon::StringSeq& eventTypes);
    /// Waits for a running `pushEvent`, unless called from one: hold no lock that it needs.
    void unsubscribe();

    /// Called on the delivery thread, one event at a time, in the order of publication.
    virtual void pushEvent(EventBase event) = 0;
};

} // namespace Nerbem
