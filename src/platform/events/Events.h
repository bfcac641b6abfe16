#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "idl/Security.h"

using NerbValue = std::variant<std::string, char, std::int32_t>;

/// One field of an alarm.
struct NerbProperty {
    std::string name;
    NerbValue value;
};

using NerbPropertyList = std::vector<NerbProperty>;

namespace Nerbem {

enum EventClientType { ServiceClient = 0 };
enum ConnectionMode { Supplying = 0, Consuming = 1 };

/// What an event of the security service says.
struct SecurityNotice {
    std::int16_t mainType = 0;
    std::int16_t subType = 0;
    std::wstring domain;
    std::wstring role;
    std::wstring description;
    CORBA::Any additional;
    CORBA::Any ssaInfo;
    std::int32_t sessionID = 0;
    std::int32_t seriesNO = 0;
};

/// An event. Its subclasses only fill it, so a copy loses nothing.
class EventBase {
public:
    explicit EventBase(std::string eventType) : m_eventType(std::move(eventType)) {}

    const std::string& getEventType() const { return m_eventType; }
    const std::string& getSourceClass() const { return m_sourceClass; }
    void setSourceClass(std::string sourceClass) { m_sourceClass = std::move(sourceClass); }
    int getPartition() const { return m_partition; }
    void setPartition(int partition) { m_partition = partition; }

    void addAttribute(const CORBA::Any& value) { m_attributes.push_back(value); }
    /// Null when there are fewer.
    const CORBA::Any* getAttribute(std::size_t index) const
    {
        return index < m_attributes.size() ? &m_attributes[index] : nullptr;
    }

    /// Nothing unless this is a security event.
    const std::optional<SecurityNotice>& getNotice() const { return m_notice; }
    /// Empty unless this is an alarm.
    const NerbPropertyList& getAlarm() const { return m_alarm; }

protected:
    std::optional<SecurityNotice> m_notice;
    NerbPropertyList m_alarm;

private:
    std::string m_eventType;
    std::string m_sourceClass;
    int m_partition = 0;
    std::vector<CORBA::Any> m_attributes;
};

class SecurityEventBase : public EventBase {
public:
    void setMainType(std::int16_t type) { notice().mainType = type; }
    void setSubType(std::int16_t type) { notice().subType = type; }
    void setDomain(std::wstring domain) { notice().domain = std::move(domain); }
    void setRole(std::wstring role) { notice().role = std::move(role); }
    void setDescription(std::wstring text) { notice().description = std::move(text); }
    void setAdditional(const CORBA::Any& payload) { notice().additional = payload; }
    void setSSAInfo(const CORBA::Any& groups) { notice().ssaInfo = groups; }
    void setSessionID(std::int32_t sessionID) { notice().sessionID = sessionID; }
    void setSeriesNO(std::int32_t number) { notice().seriesNO = number; }

protected:
    explicit SecurityEventBase(std::string eventType) : EventBase(std::move(eventType)) { m_notice.emplace(); }

private:
    // The constructor made the notice.
    SecurityNotice& notice() { return *m_notice; } // NOLINT(bugprone-unchecked-optional-access)
};

/// For the platform's own services and clients.
struct SecurityManagerEventInternal : SecurityEventBase {
    static constexpr char kType[] = "SecurityManagerEventInternal";
    SecurityManagerEventInternal() : SecurityEventBase(kType) {}
};

/// For the products built on the platform.
struct SecurityManagerEvent : SecurityEventBase {
    static constexpr char kType[] = "SecurityManagerEvent";
    SecurityManagerEvent() : SecurityEventBase(kType) {}
};

struct AlarmEvent : EventBase {
    static constexpr char kType[] = "Alarm";
    explicit AlarmEvent(NerbPropertyList properties) : EventBase(kType) { m_alarm = std::move(properties); }
};

} // namespace Nerbem
