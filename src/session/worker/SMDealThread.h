#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "session/worker/IBasePkg.h"

namespace Nerbsm {

/// The one background worker. It handles packages in the order of their arrival: the packages that write the session
/// journal (logins, logouts, session statuses, login records) that it finds queued one after the other, up to
/// `kLongestBatch`, in one transaction, so that it keeps ahead of the logins; the others one at a time. When that
/// transaction cannot start or commit, it handles each package of the batch again on its own, as it would one at a
/// time. Senders never learn the outcome: a failure is logged and the package dropped. Only packages that write no
/// session record are turned away when the queue stays full (`putMsg`).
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

    /// Waits up to the time-out for room. If there is none then, a package that writes the session journal is queued
    /// beyond the bound, since its record must be stored, and any other is dropped. The caller must not hold the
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
    /// How long a sender waits for room, unless it says otherwise. The service sets its `lockTimeout`.
    void setTimeOutValue(std::chrono::milliseconds timeOut);

    static constexpr std::size_t kLongestBatch = 256;

private:
    using Batch = std::vector<std::unique_ptr<IBasePkg>>;

    struct Limits {
        std::size_t lowWaterMark = 8000;
        std::size_t highWaterMark = 10000;
        std::chrono::milliseconds timeOut{10000};
    };

    bool waitForRoom(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait);
    /// The next package, or the journal's packages queued at the front; empty when the worker is to end.
    Batch takeNext();
    void markHandled(std::size_t packages);
    void svc();
    /// Ends the packages and counts them as handled.
    void finish(Batch& batch);
    static void handleJournal(const Batch& batch);
    static void handleOne(IBasePkg& package);
    static bool writesJournal(const IBasePkg& package);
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
