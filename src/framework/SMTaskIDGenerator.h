#pragma once

#include <atomic>
#include <cstdint>

namespace Nerbsm {

/// Numbers the packages that are posted to the worker thread: 1, 2, 3 ... from each start.
class SMTaskIDGenerator {
public:
    static SMTaskIDGenerator* instance();
    static void destroy();

    SMTaskIDGenerator();

    std::int32_t getNextID() { return ++m_lastID; }

private:
    std::atomic<std::int32_t> m_lastID = 0;
};

} // namespace Nerbsm
