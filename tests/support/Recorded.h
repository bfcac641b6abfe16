#pragma once

// What the service has told the outside world: audit records, events and alarms.

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/events/EventService.h"
#include "platform/os/Root.h"

namespace Nerbsm::Testing {

/// The objects of a JSON-lines file in the installation's log folder, oldest first.
inline std::vector<nlohmann::json> loggedLines(const char* file)
{
    std::vector<nlohmann::json> records;
    std::ifstream lines(Nerb::rootPath() / "var/log" / file);
    for (std::string line; std::getline(lines, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

/// With the keys "user", "terminal", "operation", "category", "level", "result" and "detail", among others.
inline std::vector<nlohmann::json> auditRecords()
{
    return loggedLines("audit.jsonl");
}

/// With the keys "ALARMID", "TYPE", "HEADSTR", "ADDINFO" and "CLEARTYPE", among others.
inline std::vector<nlohmann::json> alarms()
{
    Nerbem::EventService::instance()->waitUntilDelivered();
    return loggedLines("alarms.jsonl");
}

/// Collects the security events that are sent during its life. It does not hear a service that was started later.
class EventRecorder : public Nerbem::EventConsumerProxy {
public:
    struct Event : Nerbem::SecurityNotice {
        bool isProduct = false;

        /// Throws when the payload is of another type. The result lives as long as the event.
        template <class Payload>
        const Payload& payload() const
        {
            const Payload* value = nullptr;
            const bool extracted = additional >>= value;
            if (!extracted) {
                throw std::runtime_error("the event carries another type");
            }
            return *value;
        }
    };

    EventRecorder()
    {
        Nerbem::EventService::instance()->waitUntilDelivered();
        subscribe("SMEventManager", {});
    }
    ~EventRecorder() override { unsubscribe(); }

    /// Every event so far, oldest first.
    std::vector<Event> all()
    {
        Nerbem::EventService::instance()->waitUntilDelivered();
        const std::lock_guard guard(m_mutex);
        return m_events;
    }

    /// Those of one `SMEvent` type.
    std::vector<Event> of(const auto& type)
    {
        std::vector<Event> events = all();
        std::erase_if(events, [&](const Event& e) { return e.mainType != type.mainType || e.subType != type.subType; });
        return events;
    }

    void pushEvent(Nerbem::EventBase event) override
    {
        const auto& notice = event.getNotice();
        if (!notice) {
            ADD_FAILURE() << "an event without its notice";
            return;
        }
        const std::lock_guard guard(m_mutex);
        m_events.push_back({*notice, event.getEventType() == Nerbem::SecurityManagerEvent::kType});
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

} // namespace Nerbsm::Testing
