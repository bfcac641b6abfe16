#include "platform/sql/ClaimLease.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace Nerb::Sql {
namespace {

/// Until when the lease runs, by the lease's clock; the greatest value while no lease is in force.
constexpr ClaimLease::Clock::rep kNoLease = std::numeric_limits<ClaimLease::Clock::rep>::max();
constexpr ClaimLease::Clock::rep kRunOut = std::numeric_limits<ClaimLease::Clock::rep>::min();

std::atomic<ClaimLease::Clock::rep> runsUntil{kNoLease};

} // namespace

void ClaimLease::holdUntil(Clock::time_point until)
{
    runsUntil.store(std::min(until.time_since_epoch().count(), kNoLease - 1), std::memory_order_release);
}

void ClaimLease::withdraw()
{
    runsUntil.store(kRunOut, std::memory_order_release);
}

void ClaimLease::lift()
{
    runsUntil.store(kNoLease, std::memory_order_release);
}

bool ClaimLease::isHeld()
{
    const Clock::rep until = runsUntil.load(std::memory_order_acquire);
    return until == kNoLease || Clock::now().time_since_epoch().count() < until;
}

} // namespace Nerb::Sql
