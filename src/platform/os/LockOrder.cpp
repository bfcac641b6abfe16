/*
 * Counts for each thread the database locks and transaction manager locks it holds, and checks
 * these counts before a wait for an outer lock. Breaches are recorded for the whole process.
 */
#include "platform/os/LockOrder.h"

#include <atomic>
#include <mutex>

#include "platform/log/Trace.h"

namespace Nerb::LockOrder {
namespace {

// Counts, not flags, so that a nested hold ends only with its last leave.
constinit thread_local int databaseHolds = 0;
constinit thread_local int transactionLockHolds = 0;
std::atomic<std::uint64_t> breachCount{0};
std::mutex lastMutex;
std::string last;

} // namespace

void enterDatabase()
{
    ++databaseHolds;
}

void leaveDatabase()
{
    --databaseHolds;
}

bool holdsDatabase()
{
    return databaseHolds > 0;
}

void enterTransactionLock()
{
    ++transactionLockHolds;
}

void leaveTransactionLock()
{
    --transactionLockHolds;
}

void beforeOuterWait(const char* name)
{
    if (databaseHolds == 0 && transactionLockHolds == 0) {
        return;
    }
    // A thread that holds both is reported with the database only.
    const std::string held = databaseHolds > 0 ? "a transaction of the database" : "the transaction manager's lock";
    ++breachCount;
    {
        // A string needs a mutex where the counter is atomic; the block frees it before the trace.
        const std::lock_guard lock(lastMutex);
        last = std::string(name) + " while holding " + held;
    }
    SM_TRACE(Failure, "LockOrder>>waits for %s while it holds %s", name, held);
}

std::uint64_t breaches()
{
    return breachCount;
}

std::string lastBreach()
{
    const std::lock_guard lock(lastMutex);
    return last;
}

} // namespace Nerb::LockOrder
