/*
 * Sets up one installation: the members open keys, audit log and events below the root, then the
 * constructor's body starts the ORB and applies the configured trace level.
 */
#include "platform/Platform.h"

#include <algorithm>
#include <mutex>

#include "platform/config/Setting.h"
#include "platform/config/SettingRules.h"
#include "platform/log/Trace.h"

namespace Nerb {

namespace {

void applyTraceLevel()
{
    constexpr const SettingRule& kLevel = settingRule("/nerb/security/trace/Level");
    // The cast below is valid while the setting's range and the ends of the enum agree, so
    // changing one alone stops the build.
    static_assert(kLevel.least == static_cast<std::int32_t>(TraceLevel::Detail) &&
                  kLevel.most == static_cast<std::int32_t>(TraceLevel::Failure));
    TraceClient::setLevel(static_cast<TraceLevel>(settingNumber(kLevel)));
}

} // namespace

void startOrb()
{
    static std::once_flag started;
    // If ORB_init throws, the flag stays unset and the next call tries again.
    std::call_once(started, [] {
        const char* options[][2] = {{"nativeCharCodeSet", "UTF-8"},
                                    {"nativeWCharCodeSet", "UCS-4"},
                                    {"scanGranularity", "0"}, // no thread to watch connections that never come
                                    {nullptr, nullptr}};
        int argumentCount = 0;
        const CORBA::ORB_var orb = CORBA::ORB_init(argumentCount, nullptr, "omniORB4", options);
    });
}

Platform::Platform(const std::filesystem::path& root) : m_keys(root), m_auditLog(root), m_events(root)
{
    startOrb();
    applyTraceLevel();
}

} // namespace Nerb
