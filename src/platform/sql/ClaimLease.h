#pragma once

#include "platform/os/BootClock.h"

namespace Nerb::Sql {

/// The lease on the database that this process serves, which the claim on that database keeps: while a lease is in
/// force, the service answers calls, and the pool of its database reaches the database, only until the lease runs out,
/// since another process may serve the database from then on. The claim prolongs the lease each time the server
/// confirms it, and withdraws it when the server refuses to. Without a lease in force, as on SQLite, whose claim the
/// process holds for its life, nothing is held up. Thread-safe, and cheap to ask: an atomic load and a look at the
/// clock.
///
/// The lease runs on the boot clock, which goes on while the machine is suspended: a machine that resumes after its
/// lease ran out does not answer from it, though its steady clock stood still meanwhile.
class ClaimLease {
public:
    using Clock = BootClock;

    /// From now on, a lease is in force and runs until `until`.
    static void holdUntil(Clock::time_point until);
    /// The lease runs out now, until the next `holdUntil`.
    static void withdraw();
    /// No lease is in force any more: the claim has ended in order.
    static void lift();
    /// Whether the service may answer and reach its database now.
    static bool isHeld();
};

} // namespace Nerb::Sql
