#include "host/StopSignals.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace Nerb {
namespace {

bool isIgnored(int signal)
{
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

} // namespace

StopSignals::StopSignals()
{
    ::sigemptyset(&m_signals);
    ::sigaddset(&m_signals, SIGINT);
    ::sigaddset(&m_signals, SIGTERM);
    // A hang-up that the process was started to ignore, as nohup starts it, goes on being ignored.
    if (!isIgnored(SIGHUP)) {
        ::sigaddset(&m_signals, SIGHUP);
    }
    ::pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    m_watcher = std::thread([this] { watch(); });
}

StopSignals::~StopSignals()
{
    {
        const std::lock_guard lock(m_mutex);
        m_isClosing = true;
    }
    // Wakes the watcher, if it still waits; a signal directed at a thread goes with it.
    ::pthread_kill(m_watcher.native_handle(), SIGTERM);
    m_watcher.join();
}

void StopSignals::started()
{
    const std::lock_guard lock(m_mutex);
    m_isStarted = true;
}

int StopSignals::wait()
{
    std::unique_lock lock(m_mutex);
    m_received.wait(lock, [this] { return m_signal != 0; });
    return m_signal;
}

int StopSignals::received()
{
    const std::lock_guard lock(m_mutex);
    return m_signal;
}

void StopSignals::watch()
{
    int signal = 0;
    ::sigwait(&m_signals, &signal);
    const std::lock_guard lock(m_mutex);
    if (m_isClosing) {
        return;
    }
    if (!m_isStarted) {
        const std::string line =
            fmt::format("nerb-sm: stopped by SIG{} before the service had started\n", ::sigabbrev_np(signal));
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(kStoppedByASignal + signal);
    }
    m_signal = signal;
    m_received.notify_all();
}

} // namespace Nerb
