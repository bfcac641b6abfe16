#pragma once

#include <cstdint>
#include <string>

namespace Nerb::LockOrder {

/// A thread marks here the locks of the database that it holds: from the start of a transaction to its end. While it
/// holds one it must not wait for a lock that comes before the database's in the order (see `RWLock`'s `outerName`):
/// a thread that holds that lock may be waiting for the database.

void enterDatabase();
void leaveDatabase();
bool holdsDatabase();

/// Likewise the transaction manager's lock, which comes after every process-wide lock that has an `outerName`: its
/// holder must not wait for one of those, whose holder may be waiting for the transaction manager.
void enterTransactionLock();
void leaveTransactionLock();

/// Called before the calling thread waits for the process-wide lock `name`. A thread that holds a lock of the database
/// or the transaction manager's lock breaks the order: that is traced and counted, and the wait goes on.
void beforeOuterWait(const char* name);

/// How many times the order was broken since the process started; and the lock then waited for, the last time.
std::uint64_t breaches();
std::string lastBreach();

} // namespace Nerb::LockOrder
