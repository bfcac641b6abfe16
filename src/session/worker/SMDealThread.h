#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "session/worker/IBasePkg.h"

namespace Nerbsm {

/// The one background worker. It handles packages one at a time, in the order of their arrival. Senders never learn
/// the outcome: a failure is logged and the package dropped.
class SMDealThread {
public:
    /// Never null, so that a late sender cannot bring a new worker to life: outside `open` and `close` there is no
    /// thread, and packages are refused.
    static SMDealThread* instance();
    /// At shut-down, while the session table and the mappers still exist: stops the remote accounting of the live
    /// sessions, closes the worker and restores its default limits.
    static void destroy();

    SMDealThread() = default;
    ~SMDealThread();

    void open();
    /// Handles what is queued and ends the thread. If the queue stays full for the time-out, it is dropped instead.
    void close();

    /// Waits up to the time-out for room, and drops the package if there is none. The caller must not hold the
    /// session table's lock, which the worker needs.
    void putMsg(std::unique_ptr<IBasePkg> package);

    /// Builds a package and queues it.
    template <class Package, class... Arguments>
    static void post(Arguments&&... arguments)
    {
        instance()->putMsg(std::make_unique<Package>(std::forward<Arguments>(arguments)...));
    }

    /// Returns once every package queued before the call has been handled, and those queued since once the queue is
    /// empty, or after `kFollowUpWait`: what a package posts in turn is waited for, but a steady stream of others'
    /// packages cannot keep the caller waiting for longer.
    void waitUntilIdle();
    static constexpr std::chrono::milliseconds kFollowUpWait{100};

    /// Once `high` packages are queued, senders wait until only `low` are left.
    void setWaterMark(std::size_t low, std::size_t high);
    void setTimeOutValue(std::chrono::seconds timeOut);

private:
    struct Limits {
        std::size_t lowWaterMark = 90000;
        std::size_t highWaterMark = 100000;
        std::chrono::seconds timeOut{10};
    };

    bool waitForRoom(std::unique_lock<std::mutex>& lock);
    /// Null when the worker is to end.
    std::unique_ptr<IBasePkg> takeNext();
    void markHandled();
    void svc();
    static void delegateTasks(IBasePkg& package);

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_progress;
    std::deque<std::unique_ptr<IBasePkg>> m_queue;
    Limits m_limits;
    bool m_open = false;
    std::uint64_t m_queued = 0;  ///< packages ever queued
    std::uint64_t m_handled = 0; ///< of those, handled or dropped
    std::thread m_thread;
};

} // namespace Nerbsm
