#pragma once

#include <memory>
#include <string>

#include "platform/events/Events.h"

/// Raises and clears alarms. They travel as events of the type `AlarmEvent::kType`.
class VADAlarmAdp {
public:
    explicit VADAlarmAdp(std::string source) : m_source(std::move(source)) {}

    /// Never waits; 0 when the alarm was taken.
    int sendAlarm(NerbPropertyList properties);

private:
    std::string m_source;
};

class VADAlarmAdpMgr_Ston {
public:
    static VADAlarmAdpMgr_Ston* instance();

    /// Its alarms have the source class "<system>/<agent>/<service>". Null while no event service runs.
    std::unique_ptr<VADAlarmAdp> createVADAlarmAdp(const std::string& system, const std::string& agent,
                                                   const std::string& service) const;
};
