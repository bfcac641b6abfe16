#include "framework/ProcessLocks.h"

namespace Nerbsm {

RWLock AccessMutex;
RWLock ConfigMutex;

} // namespace Nerbsm
