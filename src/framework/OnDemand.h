#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace Nerbsm {

/// Holds a process-wide object that its first user creates. Once it exists, reaching it only reads a pointer.
template <class T>
class OnDemand {
public:
    T* get()
    {
        if (T* object = m_object.load(std::memory_order_acquire)) {
            return object;
        }
        const std::lock_guard guard(m_mutex);
        if (m_object.load(std::memory_order_relaxed) == nullptr) {
            m_object.store(new T, std::memory_order_release);
        }
        return m_object.load(std::memory_order_relaxed);
    }

    /// Forgets the object and hands it over; null when there is none. Nobody may still be using it.
    std::unique_ptr<T> release()
    {
        const std::lock_guard guard(m_mutex);
        return std::unique_ptr<T>(m_object.exchange(nullptr));
    }

private:
    std::atomic<T*> m_object = nullptr;
    std::mutex m_mutex;
};

} // namespace Nerbsm
