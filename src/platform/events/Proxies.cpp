// The three ways into the event service: supplier, consumer and alarm adapter.

#include "platform/events/EventConsumerProxy.h"
#include "platform/events/EventService.h"
#include "platform/events/EventSupplierProxy.h"
#include "platform/events/VADAlarmAdp.h"

namespace Nerbem {

int EventSupplierProxy::doPushEvent(EventBase event)
{
    EventService* service = EventService::instance();
    return service && service->publish(std::move(event)) ? 0 : -1;
}

int EventConsumerProxy::subscribe(const std::string& source, const Nerbcommon::StringSeq& eventTypes)
{
    EventService* service = EventService::instance();
    if (!service) {
        return -1;
    }
    std::set<std::string> types;
    for (CORBA::ULong index = 0; index < eventTypes.length(); ++index) {
        types.emplace(eventTypes[index].in());
    }
    service->subscribe(*this, source, std::move(types));
    return 0;
}

void EventConsumerProxy::unsubscribe()
{
    if (EventService* service = EventService::instance()) {
        service->unsubscribe(*this);
    }
}

} // namespace Nerbem

int VADAlarmAdp::sendAlarm(NerbPropertyList properties)
{
    Nerbem::AlarmEvent alarm(std::move(properties));
    alarm.setSourceClass(m_source);
    return Nerbem::EventSupplierProxy().doPushEvent(std::move(alarm));
}

VADAlarmAdpMgr_Ston* VADAlarmAdpMgr_Ston::instance()
{
    static VADAlarmAdpMgr_Ston manager;
    return &manager;
}

std::unique_ptr<VADAlarmAdp> VADAlarmAdpMgr_Ston::createVADAlarmAdp(const std::string& system, const std::string& agent,
                                                                    const std::string& service) const
{
    return Nerbem::EventService::instance() ? std::make_unique<VADAlarmAdp>(system + '/' + agent + '/' + service)
                                            : nullptr;
}
