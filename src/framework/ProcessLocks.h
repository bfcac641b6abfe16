#pragma once

#include "platform/os/RWLock.h"

namespace Nerbsm {

/// The two process-wide locks: queries read, changes write. Whoever needs both takes `AccessMutex` first, which
/// `ProcessLocks` does.
extern RWLock AccessMutex;
extern RWLock ConfigMutex;

/// Holds `AccessMutex` and then `ConfigMutex`, each through a `ReadGuard` or a `WriteGuard`.
template <class AccessGuard, class ConfigGuard>
class [[nodiscard]] ProcessLocks {
public:
    void release()
    {
        m_config.release();
        m_access.release();
    }

private:
    AccessGuard m_access{AccessMutex};
    ConfigGuard m_config{ConfigMutex};
};

using QueryLocks = ProcessLocks<ReadGuard, ReadGuard>;
using ChangeLocks = ProcessLocks<WriteGuard, WriteGuard>;

} // namespace Nerbsm
