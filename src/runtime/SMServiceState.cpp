#include "runtime/SMServiceState.h"

namespace Nerbsm {

SMServiceState* SMServiceState::instance()
{
    static SMServiceState state;
    return &state;
}

} // namespace Nerbsm
