#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Nerb {

/// A re-entrant mutex that admits its waiters in the order in which they came. A thread that frees it and takes it
/// again at once therefore cannot keep out one that was already waiting, as it can with `std::recursive_mutex`.
///
/// The thread that locked it unlocks it, as often as it locked it.
class QueuedMutex {
public:
    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock guard(m_state);
        if (m_owner == self) {
            ++m_depth;
            return;
        }
        const std::uint64_t turn = m_nextTurn++;
        m_turnPassed.wait(guard, [&] { return m_serving == turn; });
        m_owner = self;
        m_depth = 1;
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
        }
        m_turnPassed.notify_all();
    }

private:
    std::mutex m_state;
    std::condition_variable m_turnPassed;
    std::uint64_t m_nextTurn = 0; ///< the turn that the next newcomer draws
    std::uint64_t m_serving = 0;  ///< the turn that holds the mutex, or may take it
    std::thread::id m_owner;
    int m_depth = 0;
};

} // namespace Nerb
