#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "runtime/Singleton.h"

namespace Nerbsm {

/// Hands out the ids of new rows, from one space for all tables, and numbers the events. Thread-safe.
class IDGenerator {
public:
    /// `ids` are handed out first; counting goes on from the largest.
    explicit IDGenerator(const std::vector<std::int32_t>& ids);

    /// Sets the exclusive upper limit.
    void setmax(std::int32_t max) { m_max = max; }

    /// Throws `std::overflow_error` at the limit, and gives 0 from then on.
    std::int32_t get();
    /// Takes back an id that no row holds. It is not handed out again: caches and clients may still name it.
    void give(std::int32_t) {}

    /// Replaces the ids to hand out next, but never goes back below the counter.
    void setID(const std::vector<std::int32_t>& ids);
    /// Appends the ids to hand out next, and sorts the vector.
    void returnID(std::vector<std::int32_t>& ids) const;

    /// 1, 2, 3 ...
    std::int32_t getEventID() { return ++m_eventID; }
    std::int32_t getCurrentEventID() const { return m_eventID; }

private:
    mutable std::mutex m_mutex;
    std::set<std::int32_t> m_pool;
    std::int32_t m_counter = 0; ///< no id below it is handed out any more
    std::atomic<std::int32_t> m_max;
    std::atomic<std::int32_t> m_eventID = 0;
};

struct IDGeneratorSingleton : preinit_Singleton<IDGenerator> {};

} // namespace Nerbsm
