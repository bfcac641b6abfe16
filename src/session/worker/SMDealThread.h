#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "session/worker/IBasePkg.h"

namespace Nerbsm {

class SMAuditObject;

/// While it lives, gathers the numbers of the ends of sessions that its thread posts to the worker, so that the call
/// can wait until they are stored once it holds no lock any more (`SMDealThread::requireStored`). One that lives
/// inside another keeps what its thread posts meanwhile from the outer one.
class PostedEnds {
public:
    PostedEnds();
    ~PostedEnds();
    PostedEnds(const PostedEnds&) = delete;
    PostedEnds& operator=(const PostedEnds&) = delete;

    const std::vector<std::uint64_t>& numbers() const { return m_numbers; }
    /// Notes a package posted on the calling thread, if a `PostedEnds` lives there.
    static void note(std::uint64_t number);

private:
    std::vector<std::uint64_t> m_numbers;
    PostedEnds* const m_before;
};

/// The one background worker. It handles packages in the order of their arrival: the packages that write the session
/// journal (logins, logouts, session statuses, login records) that it finds queued one after the other, up to
/// `kLongestBatch`, in one transaction, so that it keeps ahead of the logins; the others one at a time. Inside that
/// transaction a statement waits for a row lock `shortLockWait()` at most, so that a batch never holds one user's rows
/// for long while it waits for another's. When a step of the batch fails, or its transaction cannot start or commit,
/// the batch is rolled back and each package stored again alone, in a transaction of its own, with the same short
/// wait, so that no write of another call waits behind the worker for longer either.
///
/// A package that cannot be stored so is held back, with every later package of its session behind it, and tried
/// again alone after a pause that grows from `kFirstPause` to `kLongestPause`, each time with the short wait; other
/// packages of the same session do not overtake it, and those of other sessions go on meanwhile. One that ends a
/// session (a logout, or a status that `isEnded`) is never dropped while the worker runs: it is tried until the
/// database takes it. Any other is tried for one time-out in all, and at its last try what it could store is
/// committed and the failure of the rest logged. `close` tries what is held once more, within one time-out in all,
/// and traces what it could not store. Only packages that write no session record are turned away when the queue
/// stays full (`putMsg`). A caller that has posted the end of a session may wait until it is stored (`awaitStored`);
/// one commit of the worker answers all who wait for the packages that it stored.
class SMDealThread {
public:
    /// Whether a package's records were stored.
    enum class Outcome {
        Stored,   ///< all of them
        Partly,   ///< not all, but nothing that must be tried again
        Unstored, ///< not the one that ends its session: it is to be tried again
    };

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

    /// Waits for room once in a call, within the call's budget (`CallBudget`), and never while the caller holds a
    /// process-wide lock that other calls may wait for (`RWLock::holdsOuterLock`); a thread without a budget waits up
    /// to the time-out. If there is no room then, a package that writes the session journal is queued beyond the
    /// bound, since its record must be stored, and any other is dropped. The caller must not hold the session table's
    /// lock, which the worker needs. A `PostedEnds` of the calling thread notes the number of an end of a session, or
    /// 0 when it was dropped.
    void putMsg(std::unique_ptr<IBasePkg> package);

    /// Builds a package and queues it.
    template <class Package, class... Arguments>
    static void post(Arguments&&... arguments)
    {
        instance()->putMsg(std::make_unique<Package>(std::forward<Arguments>(arguments)...));
    }

    /// Whether the packages of those numbers, ends of sessions, have been stored: waits for them until the end of the
    /// calling thread's budget (`CallBudget::end`), or for the time-out on a thread without one. The caller must hold
    /// no process-wide lock that other calls may wait for, nor the session table's lock. False for 0, a package that
    /// was dropped, and for one that the worker still keeps to try again.
    bool awaitStored(const std::vector<std::uint64_t>& numbers);
    /// What is answered as done stays done: a call that ended sessions answers success only once their ends are
    /// stored. Throws SM_DB_ERROR, as for a write that failed, unless `awaitStored` says they are; they stay ended in
    /// memory, and the worker keeps trying.
    static void requireStored(const PostedEnds& ends, const char* caller);

    /// Returns once every package queued before the call has been handled, and those queued since once the queue is
    /// empty, or after `kFollowUpWait`: what a package posts in turn is waited for, but a steady stream of others'
    /// packages cannot keep the caller waiting for longer. A package held back is handled once it is stored, so this
    /// waits for as long as the database refuses it.
    void waitUntilIdle();
    static constexpr std::chrono::milliseconds kFollowUpWait{100};

    /// Once `high` packages are queued, senders wait until only `low` are left.
    void setWaterMark(std::size_t low, std::size_t high);
    /// How long a sender waits for room, unless it says otherwise. The service sets its `lockTimeout`.
    void setTimeOutValue(std::chrono::milliseconds timeOut);

    /// How many packages are held back, waiting to be tried again.
    std::size_t heldBack() const;
    /// How many packages are queued, not yet taken by the worker.
    std::size_t queued();

    static constexpr std::size_t kLongestBatch = 256;
    static constexpr std::chrono::milliseconds kFirstPause{50};
    static constexpr std::chrono::milliseconds kLongestPause{1000};
    /// How long a statement of a batch, or of a package tried again, waits for a row lock: a tenth of the time-out,
    /// and never less than `kShortestLockWait`.
    std::chrono::milliseconds shortLockWait() const;
    static constexpr std::chrono::milliseconds kShortestLockWait{100};
    /// How many short waits make one lockTimeout.
    static constexpr int kShortWaitsInLockTimeout = 10;

private:
    using Batch = std::vector<std::unique_ptr<IBasePkg>>;
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t lowWaterMark = 8000;
        std::size_t highWaterMark = 10000;
        std::chrono::milliseconds timeOut{10000};
    };

    /// How long the calling thread may wait for room, as `putMsg` tells. The caller holds `m_mutex`.
    std::chrono::milliseconds roomWait() const;
    bool waitForRoom(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait);
    /// The next package, or the journal's packages queued at the front. Empty when the worker is to end, or when the
    /// packages held back are due to be tried again.
    Batch takeNext();
    void markHandled(std::size_t packages);
    void svc();
    /// Ends the packages and counts them as handled.
    void finish(Batch& batch);
    void finish(std::unique_ptr<IBasePkg> package);
    /// Moves the packages of sessions held back behind those.
    void holdBackFollowers(Batch& batch);
    void holdBack(std::unique_ptr<IBasePkg> package);
    bool isHeldBack(const IBasePkg& package) const;
    void handleJournal(Batch& batch);
    /// In one transaction, its begin and each statement waiting `lockWait` for a lock; all or nothing.
    bool storeTogether(const Batch& batch, std::chrono::milliseconds lockWait);
    /// Answers those who wait for these packages: the ends of sessions among them are stored.
    void noteStored(const Batch& batch);
    void noteStored(const IBasePkg& package);
    /// Whether a package needs no further try: one that ends a session once that end is stored, any other once all
    /// of it is stored, or, at its `last` try, whatever became of it.
    static bool settles(const IBasePkg& package, Outcome outcome, bool last);
    /// In a transaction of its own, its begin and each statement waiting `shortLockWait()` for a lock, committed only
    /// when the package `settles`. Answers whether it needs no further try.
    bool storeAlone(IBasePkg& package, bool last);
    /// Stores each package alone; one that needs a further try is held back.
    void storeEachAlone(Batch& batch);
    /// `storeAlone`; with an `end`, each of its statements waits until then at most.
    bool storeHeld(IBasePkg& package, bool last, std::optional<Clock::time_point> end);
    /// Tries again each package held back whose session has none held before it; before an `end`, or once its time is
    /// up, for the last time.
    void retryHeld(std::optional<Clock::time_point> end = std::nullopt);
    /// At the end: tries what is held once more, within `m_limits.timeOut` in all, and traces what is still held.
    void retryHeldAtEnd();
    static Outcome handleOne(IBasePkg& package);
    static bool writesJournal(const IBasePkg& package);
    static bool endsSession(const IBasePkg& package);
    static Outcome delegateTasks(IBasePkg& package);

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_progress;
    std::condition_variable m_stored;
    std::deque<std::unique_ptr<IBasePkg>> m_queue;
    Limits m_limits;
    bool m_open = false;
    std::uint64_t m_queued = 0;             ///< packages ever queued
    std::uint64_t m_handled = 0;            ///< of those, handled or dropped
    std::set<std::uint64_t> m_unstoredEnds; ///< the numbers of the ends of sessions queued or held, not yet stored
    bool m_ended = false;                   ///< the thread has given up what it could not store
    std::thread m_thread;

    struct Held {
        std::unique_ptr<IBasePkg> package;
        /// When it is tried for the last time; nothing for one that ends a session, which is tried until it is stored.
        std::optional<Clock::time_point> giveUpAt;
    };

    // The worker's own.
    std::deque<Held> m_held;              ///< in the order of their posting
    std::chrono::milliseconds m_pause{0}; ///< before the next try of those held back
    Clock::time_point m_retryAt;
    std::atomic<std::size_t> m_heldCount{0};
};

/// Runs `work`, which may end sessions under the process-wide locks, and once it has released them answers when their
/// ends are stored (`SMDealThread::requireStored`); when they are not, the call fails as a write that failed, and
/// `audit`, unless null, says so.
void endingSessions(SMAuditObject* audit, const char* caller, const std::function<void()>& work);

/// Runs `post`, which sends the end of a session to the worker. When `stored`, as the caller's own transaction has
/// stored that end already, it is kept from the caller's `PostedEnds`, so that the call does not wait for it.
void unawaitedIf(bool stored, const std::function<void()>& post);

} // namespace Nerbsm
