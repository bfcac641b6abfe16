#pragma once

#include "platform/tools/ToolRunner.h"

namespace Nerb {

/// Does the work of the platform's tools inside this process, which is the only one that can reach the running service.
int runToolInProcess(const ToolRunner::Command& command);

} // namespace Nerb
