#pragma once

// Each of these measures those of its rows that the report wants.

#include "Report.h"

namespace Bench {

void measureDecisions(Report& report);
void measureLogins(Report& report);
void measureStart(Report& report);
void measureBulkWork(Report& report);

} // namespace Bench
