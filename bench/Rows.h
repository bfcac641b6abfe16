#pragma once

// Each of these measures those of its rows that the report wants.

#include <filesystem>

#include "Report.h"

namespace Bench {

void measureDecisions(Report& report);
void measureLogins(Report& report);
void measureStart(Report& report);
void measureBulkWork(Report& report);
/// Logins and checks beside other calls that hash, the worker that stores what logins leave it, and a logout, which
/// waits until the worker has stored it.
void measureLoginsSideBySide(Report& report);

/// Given as the first argument, with a number and an installation's folder, makes this program a service that holds
/// that many sessions of the world's users, and says "ready" once it does. It stops when its input ends.
inline constexpr char kHoldSessions[] = "--hold-sessions";
int holdSessions(const std::filesystem::path& root, int sessions);

} // namespace Bench
