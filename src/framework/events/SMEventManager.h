#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "framework/events/SMEventType.h"
#include "idl/Security.h"
#include "platform/events/EventSupplierProxy.h"
#include "runtime/Singleton.h"

class VADAlarmAdp;

namespace Nerbsm {

/// A value of an IDL type as an Any.
template <class Value>
CORBA::Any toAny(const Value& value)
{
    CORBA::Any any;
    any <<= value;
    return any;
}

/// Tells the rest of the platform of committed changes, as internal or product events, and sends alarms.
/// Any thread may send, under any lock. Sending never throws and never waits for a subscriber.
class SMEventManager {
public:
    SMEventManager();
    ~SMEventManager();

    /// Until this is called, events are numbered and dropped.
    void initialize(Nerbem::EventClientType clientType);

    /// The number that the next event will carry.
    std::int32_t getCurMaxSeriesNO() const;

    void sendEvent(SMEventType type, const std::wstring& domain, const std::wstring& role, const std::wstring& text)
    {
        sendEventBase(type, domain, role, text, noGroups(), CORBA::Any(), 0);
    }

    /// `payload` is of an IDL type.
    template <class Payload>
    void sendEvent(SMEventType type, const std::wstring& domain, const std::wstring& role, const std::wstring& text,
                   const Payload& payload, std::int32_t sessionID = 0)
    {
        sendEventBase(type, domain, role, text, noGroups(), toAny(payload), sessionID);
    }

    template <class Payload>
    void sendProductEvent(SMEventType type, const std::wstring& domain, const std::wstring& role,
                          const std::wstring& text, const Payload& payload, std::int32_t sessionID = 0)
    {
        sendProductEventBase(type, domain, role, text, noGroups(), toAny(payload), sessionID);
    }

    /// For a sender that also names the SSA groups concerned.
    void sendEventBase(SMEventType type, const std::wstring& domain, const std::wstring& role, const std::wstring& text,
                       const CORBA::Any& ssaInfo, const CORBA::Any& additional, std::int32_t sessionID);
    void sendProductEventBase(SMEventType type, const std::wstring& domain, const std::wstring& role,
                              const std::wstring& text, const CORBA::Any& ssaInfo, const CORBA::Any& additional,
                              std::int32_t sessionID);

    /// The adapter's result, 0 when it took the alarm; -1 when there is no adapter.
    int pushVADAlarmCommon(const std::string& subsystem, char type, std::int32_t alarmID, const std::string& head,
                           const std::string& additional, char clearType);

private:
    static CORBA::Any noGroups();
    std::int32_t takeSeriesNO();
    void push(Nerbem::SecurityEventBase event, SMEventType type, const std::wstring& domain, const std::wstring& role,
              const std::wstring& text, const CORBA::Any& ssaInfo, const CORBA::Any& additional,
              std::int32_t sessionID);
    VADAlarmAdp* GetAlarmProxy();

    std::unique_ptr<Nerbem::EventSupplierProxy> m_supplier;

    mutable std::mutex m_seriesMutex;
    std::int32_t m_seriesNO = 0;

    std::once_flag m_adapterRequested;
    std::unique_ptr<VADAlarmAdp> m_alarmAdapter;
};

struct SMEventManagerSingleton : preinit_Singleton<SMEventManager> {};

} // namespace Nerbsm
