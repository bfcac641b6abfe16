#pragma once

#include <filesystem>

#include "platform/audit/SecurityInfo.h"
#include "platform/crypto/Keys.h"
#include "platform/events/EventService.h"

namespace Nerb {

/// Lets IDL values travel in an Any, whatever characters they hold. It opens no port, and acts once a process.
void startOrb();

/// The platform's services for one installation: trace level, keys, audit log, events and alarms.
///
/// Create it once NERB_ROOT is set and `LogFiles` exists, and let it outlive the module. It leaves no thread or
/// state behind. The constructor throws std::runtime_error, naming what is wrong with the installation.
class Platform {
public:
    explicit Platform(const std::filesystem::path& root);

private:
    Keys m_keys;
    Nerbaudit::AuditLog m_auditLog;
    Nerbem::EventService m_events;
};

} // namespace Nerb
