#include "platform/os/CallBudget.h"

#include <time.h>

#include <algorithm>
#include <string>

namespace Nerb {
namespace {

/// The budget of the calling thread. Plain data, so that reaching it needs no first-use test.
struct Budget {
    CallBudget::Deadline end;
    bool running;
    bool timed; ///< `end` bounds the call's waits
    bool done;  ///< the call has made its change
};

constinit thread_local Budget budget{};

/// Reaching a thread's variable in a shared library calls the loader; one call of this function reaches it once.
[[gnu::noinline]] Budget& ownBudget()
{
    return budget;
}

/// The coarse clock costs a fraction of the fine one, which every check would pay; it lags the steady clock by a few
/// milliseconds at most, so a budget can only come out that much shorter.
CallBudget::Deadline coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return CallBudget::Deadline(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace

CallBudget::Scope::Scope(std::optional<std::chrono::milliseconds> length) : m_started(!ownBudget().running)
{
    if (m_started) {
        ownBudget() = {length ? coarseNow() + *length : Deadline(), true, length.has_value(), false};
    }
}

CallBudget::Scope::~Scope()
{
    if (m_started) {
        ownBudget() = {};
    }
}

std::optional<CallBudget::Deadline> CallBudget::deadline()
{
    const Budget& own = ownBudget();
    return own.running && own.timed && !own.done ? std::optional(own.end) : std::nullopt;
}

std::optional<CallBudget::Deadline> CallBudget::end()
{
    const Budget& own = ownBudget();
    return own.running && own.timed ? std::optional(own.end) : std::nullopt;
}

std::chrono::milliseconds CallBudget::limit(std::chrono::milliseconds wait)
{
    const auto end = deadline();
    if (!end) {
        return wait;
    }
    const auto left = std::chrono::floor<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds::zero(), wait);
}

void CallBudget::noteDone()
{
    ownBudget().done = true;
}

bool CallBudget::isDone()
{
    const Budget& own = ownBudget();
    return own.running && own.done;
}

LockTimeout::LockTimeout(const char* lock)
    : std::runtime_error(std::string(lock) + " was not free within the call's lockTimeout")
{
}

} // namespace Nerb
