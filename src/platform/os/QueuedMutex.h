#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace Nerb {

/// A re-entrant mutex that admits its waiters in the order in which they came. A thread that frees it and takes it
/// again at once therefore cannot keep out one that was already waiting, as it can with `std::recursive_mutex`.
///
/// The thread that locked it unlocks it, as often as it locked it.
class QueuedMutex {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    void lock()
    {
        std::unique_lock guard(m_state);
        if (!isOwner()) {
            const std::uint64_t turn = m_nextTurn++;
            m_turnPassed.wait(guard, [&] { return m_serving == turn; });
        }
        take();
    }

    /// Like `lock`, but gives up its turn when `deadline` passes first.
    bool try_lock_until(Deadline deadline)
    {
        std::unique_lock guard(m_state);
        if (!isOwner()) {
            const std::uint64_t turn = m_nextTurn++;
            if (!m_turnPassed.wait_until(guard, deadline, [&] { return m_serving == turn; })) {
                m_abandoned.insert(turn);
                return false;
            }
        }
        take();
        return true;
    }

    void unlock()
    {
        {
            const std::lock_guard guard(m_state);
            if (--m_depth > 0) {
                return;
            }
            m_owner = {};
            ++m_serving;
            while (m_abandoned.erase(m_serving) != 0) {
                ++m_serving;
            }
        }
        m_turnPassed.notify_all();
    }

private:
    bool isOwner() const { return m_owner == std::this_thread::get_id(); }

    void take()
    {
        if (isOwner()) {
            ++m_depth;
        } else {
            m_owner = std::this_thread::get_id();
            m_depth = 1;
        }
    }

    std::mutex m_state;
    std::condition_variable m_turnPassed;
    std::uint64_t m_nextTurn = 0;        ///< the turn that the next newcomer draws
    std::uint64_t m_serving = 0;         ///< the turn that holds the mutex, or may take it
    std::set<std::uint64_t> m_abandoned; ///< turns still to come whose waiters gave up
    std::thread::id m_owner;
    int m_depth = 0;
};

} // namespace Nerb
