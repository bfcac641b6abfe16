#include "framework/SMTaskIDGenerator.h"

#include "framework/OnDemand.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

namespace {
OnDemand<SMTaskIDGenerator> theGenerator;
}

SMTaskIDGenerator* SMTaskIDGenerator::instance()
{
    return theGenerator.get();
}

void SMTaskIDGenerator::destroy()
{
    theGenerator.release();
}

SMTaskIDGenerator::SMTaskIDGenerator()
{
    SM_TRACE(Progress, "SMTaskIDGenerator::instance>>SMTaskIDGenerator instantiated");
}

} // namespace Nerbsm
