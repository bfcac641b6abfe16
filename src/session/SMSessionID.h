#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/Singleton.h"

namespace Nerbsm {

/// Numbers the sessions, starting above the highest stored id. Any thread may draw.
class SMSessionID {
public:
    explicit SMSessionID(std::int32_t highestStored) : m_current(highestStored) {}

    std::int32_t getSessionID() { return ++m_current; }

private:
    std::atomic<std::int32_t> m_current;
};

struct SMSessionIDSingleton : preinit_Singleton<SMSessionID> {};

} // namespace Nerbsm
