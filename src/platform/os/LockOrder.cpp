#include "platform/os/LockOrder.h"

#include <atomic>
#include <mutex>

#include "platform/log/Trace.h"

namespace Nerb::LockOrder {
namespace {

constinit thread_local int databaseHolds = 0;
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

void beforeOuterWait(const char* name)
{
    if (databaseHolds == 0) {
        return;
    }
    ++breachCount;
    {
        const std::lock_guard lock(lastMutex);
        last = name;
    }
    SM_TRACE(Failure, "LockOrder>>waits for %s inside a transaction of the database", name);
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
