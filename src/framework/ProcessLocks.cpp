/*
 * Defines the two process-wide locks, each constructed with its own name.
 */
#include "framework/ProcessLocks.h"

namespace Nerbsm {

RWLock AccessMutex{"AccessMutex"};
RWLock ConfigMutex{"ConfigMutex"};

} // namespace Nerbsm
