#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>

namespace Nerb {

/// One budget for all the waits of a call: for the process-wide locks, the transaction manager's lock and the
/// database's locks. It starts with the public operation and the thread carries it; an operation called inside
/// another keeps the budget of the outer one. A thread without a budget (the worker, the timers, the start), a call
/// that has no answer for a lock that was not free in time, and a call that has made its change wait for each lock as
/// long as that lock's own bound allows.
///
///     const CallBudget::Scope budget(lockTimeout);
///     const auto wait = CallBudget::limit(lockTimeout); // what is left of it
class CallBudget {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    /// Starts a budget of `length` on the calling thread, or without a length a call whose waits are not bounded by
    /// one, unless a call runs there already; the scope that started it ends it.
    class [[nodiscard]] Scope {
    public:
        explicit Scope(std::optional<std::chrono::milliseconds> length);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_started;
    };

    /// When the calling thread's budget ends; nothing when the thread has none, or when its call has made its change
    /// already: the call succeeds by then, and no later wait of it may fail it.
    static std::optional<Deadline> deadline();
    /// When the calling thread's budget ends, whether or not its call has made its change; nothing when it has none.
    static std::optional<Deadline> end();
    /// `wait`, or what is left of the calling thread's budget (see `deadline`) when that is less; never below zero.
    static std::chrono::milliseconds limit(std::chrono::milliseconds wait);
    /// Notes that the calling thread's call has made its change: committed it, or, for a login, admitted the session.
    static void noteDone();
    /// Whether the calling thread's call has made its change, as `noteDone` notes it.
    static bool isDone();
};

/// A wait for a process-wide lock that outlasted the call's budget. The call then answers as for a lock of the
/// database that was not free in time.
class LockTimeout : public std::runtime_error {
public:
    explicit LockTimeout(const char* lock);
};

} // namespace Nerb
