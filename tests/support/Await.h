#pragma once

// Waiting for a sign that another thread or process has reached a point, never for a guessed time.

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace Nerbsm::Testing {

/// How long a test waits at most for a sign that comes within moments on an idle machine: long enough under the
/// sanitizers and a load of twice the cores, short enough that a sign which never comes fails the test, not ctest.
inline constexpr std::chrono::seconds kSignBound{30};

/// Waits until `happened()` holds, asking again every millisecond, for `bound` at most. Gives whether it held.
///
///     ASSERT_TRUE(awaitSign([&] { return queued == 12; })) << "the readers did not queue";
template <class Condition>
[[nodiscard]] bool awaitSign(const Condition& happened, std::chrono::milliseconds bound = kSignBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!happened()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return happened();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/// Waits until `descriptor` has something to read, or every writer has closed it, until `deadline` at most. Gives
/// whether it came to that in time.
inline bool awaitInput(int descriptor, std::chrono::steady_clock::time_point deadline)
{
    pollfd input{descriptor, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&input, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) {
            return ready > 0;
        }
    }
}

/// Waits for the child `process` to end, for `bound` at most, and reaps it. Gives its exit code, or 128 plus the number
/// of the signal that ended it; nothing when it still runs.
inline std::optional<int> exitWithin(pid_t process, std::chrono::milliseconds bound)
{
    int status = 0;
    if (!awaitSign([&] { return ::waitpid(process, &status, WNOHANG) != 0; }, bound)) {
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// How many threads of `process` wait in the system at a futex inside `lock`: they have queued at it. Another process
/// than this one must be a fork of it, which has the lock at the same address.
template <class Lock>
int threadsQueuedAt(const Lock& lock, pid_t process = ::getpid())
{
    const auto begin = reinterpret_cast<std::uintptr_t>(&lock);
    int queued = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task")) {
        std::ifstream call(thread.path() / "syscall");
        long number = -1;
        std::uintptr_t address = 0;
        if (call >> number >> std::hex >> address && number == SYS_futex && address - begin < sizeof(Lock)) {
            ++queued;
        }
    }
    return queued;
}

} // namespace Nerbsm::Testing
