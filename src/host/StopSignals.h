#pragma once

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace Nerb {

/// Stops the process on SIGINT, SIGTERM or SIGHUP, at any moment; SIGHUP not when the process was started to ignore
/// it, as nohup starts it. Make it before any other thread, so that every thread leaves these signals to its own.
///
/// Until `started`, such a signal ends the process at once, with a line on standard error and the exit code 128 plus
/// the signal's number: a start cannot be cut short in the middle of a database call, and what it writes is all or
/// nothing, so the installation stays sound. After `started`, `wait` gives the signal, and the caller stops in order.
class StopSignals {
public:
    /// An exit code above it tells which signal stopped a start.
    static constexpr int kStoppedByASignal = 128;

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The start has finished: from now on a signal asks for an orderly stop.
    void started();

    /// Returns the first signal that came after `started`, or at once if one has.
    int wait();
    /// The first signal that came after `started`, or 0 while none has; returns at once.
    int received();

private:
    void watch();

    sigset_t m_signals{};
    std::mutex m_mutex;
    std::condition_variable m_received;
    bool m_isStarted = false;
    bool m_isClosing = false;
    int m_signal = 0;
    std::thread m_watcher;
};

} // namespace Nerb
