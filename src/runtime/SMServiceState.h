#pragma once

#include <atomic>

namespace Nerbsm {

/// Lets long loops notice a shut-down. Any thread may use it at any time.
class SMServiceState {
public:
    static SMServiceState* instance();

    /// Forgets a stop, for the next service of this process.
    static void destroy() { instance()->setRunning(); }

    void setRunning() { m_stopping = false; }
    void setStopping() { m_stopping = true; }
    bool isStopping() const { return m_stopping; }

private:
    std::atomic<bool> m_stopping{false};
};

} // namespace Nerbsm
