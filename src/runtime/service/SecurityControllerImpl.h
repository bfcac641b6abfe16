#pragma once

#include <memory>
#include <string>

#include "platform/NerbServiceEx.h"

namespace Nerbsm {

class ExceptionSessionChecker;
class InvalidSessionAutoDeleter;
class SMStringIteratorTimingTask;
class StaticTypeViewCacheLoder;
class UserCachePwdSync;
class UserLockedClearSender;

/// The service object. It alone knows the order in which the process-wide objects are created, started, stopped and
/// deleted. One exists at a time, and the container's thread makes every call.
class SecurityControllerImpl : public Nerbsac::NerbServiceEx {
public:
    /// Starts the scheduler's thread.
    SecurityControllerImpl();

    /// Deletes whatever exists, also after a failed `initialize`.
    ~SecurityControllerImpl() override;

    /// `params` must hold "dbtag" and "moduleid".
    int initialize(std::string systemAgent, std::string serviceAgent, std::string service, std::string reserved,
                   Parameters params) override;

    /// Stops the timers and closes the platform's environments. May be called again.
    int finalize() override;

    void waitUntilLoaded() override;

private:
    // The steps of `initialize` throw StartFailure.
    void start(const Parameters& params);
    void setUpEarly();
    void setUpReady(const Parameters& params);

    void startAccessTimers();
    void startAllTimers();
    void stopAllTimers();

    bool m_initialized = false;
    // Each schedules itself when made, and cancels its timer when deleted.
    std::unique_ptr<UserLockedClearSender> m_lockedUserAlarms;
    std::unique_ptr<ExceptionSessionChecker> m_exceptionalSessions;
    std::unique_ptr<StaticTypeViewCacheLoder> m_loader;
    std::unique_ptr<InvalidSessionAutoDeleter> m_invalidSessions;
    std::unique_ptr<UserCachePwdSync> m_passwordCache;
    std::unique_ptr<SMStringIteratorTimingTask> m_iteratorCleaning;
};

} // namespace Nerbsm

extern "C" {

/// The container owns the result.
Nerbsac::NerbServiceEx* create_serviceex();

/// Empty for any name but "SecurityController".
const char* getVersion(const std::string& name);
}
