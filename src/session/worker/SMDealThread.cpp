#include "session/worker/SMDealThread.h"

#include <algorithm>
#include <utility>

#include "db/core/SMDBTransactionManager.h"
#include "framework/audit/SMAuditObject.h"
#include "idl/Security.h"
#include "platform/log/Trace.h"
#include "platform/os/CallBudget.h"
#include "platform/os/RWLock.h"
#include "session/SessionCenter.h"
#include "session/login/AuthFactorySingleton.h"

namespace Nerbsm {

using Nerb::CallBudget;

namespace {

thread_local PostedEnds* gathering = nullptr;

} // namespace

PostedEnds::PostedEnds() : m_before(std::exchange(gathering, this)) {}

PostedEnds::~PostedEnds()
{
    gathering = m_before;
}

void PostedEnds::note(std::uint64_t number)
{
    if (gathering) {
        gathering->m_numbers.push_back(number);
    }
}

SMDealThread* SMDealThread::instance()
{
    static SMDealThread worker;
    return &worker;
}

void SMDealThread::destroy()
{
    SMDealThread& worker = *instance();
    if (SessionCenter* center = SessionCenterSingleton::instance(); center && worker.m_thread.joinable()) {
        center->stopAllAccounting();
    }
    worker.close();
    AuthFactorySingleton::destroy();

    const std::lock_guard lock(worker.m_mutex);
    worker.m_limits = {};
}

SMDealThread::~SMDealThread()
{
    close();
}

void SMDealThread::open()
{
    const std::lock_guard lock(m_mutex);
    if (!m_open) {
        SM_TRACE(Progress, "SMDealThread:: started.");
        m_unstoredEnds.clear();
        m_ended = false;
        m_thread = std::thread(&SMDealThread::svc, this);
        m_open = true;
    }
}

void SMDealThread::close()
{
    std::deque<std::unique_ptr<IBasePkg>> dropped;
    std::unique_lock lock(m_mutex);
    if (!m_open) {
        return;
    }
    SM_TRACE(Progress, "SMDispatcher:: closed.");
    if (waitForRoom(lock, m_limits.timeOut)) {
        SM_TRACE(Progress, "SMDealThread::close>>enqueue HANGUP success");
    } else {
        SM_TRACE(Failure, "SMDealThread::close>>enqueue HANGUP fail, will close directly");
        dropped.swap(m_queue);
        m_handled += dropped.size();
    }
    m_open = false;
    lock.unlock();

    m_work.notify_one();
    m_progress.notify_all();
    m_thread.join();
}

void SMDealThread::putMsg(std::unique_ptr<IBasePkg> package)
{
    if (!package) {
        SM_TRACE(Failure, "SMDealThread::putMsg>>record is nil.");
        return;
    }
    std::unique_lock lock(m_mutex);
    const bool full = m_queue.size() >= m_limits.highWaterMark;
    if (!waitForRoom(lock, full ? roomWait() : std::chrono::milliseconds::zero())) {
        if (!m_open || !writesJournal(*package)) {
            SM_TRACE(Failure, "SMDealThread::putMsg>>enqueue fail. cmd: %d. task ID: %ld", package->type,
                     package->taskID);
            if (endsSession(*package)) {
                PostedEnds::note(0);
            }
            return;
        }
        SM_TRACE(Warning, "SMDealThread::putMsg>>queue full, session record queued beyond the bound. cmd: %d",
                 package->type);
    }
    SM_TRACE(Progress, "SMDealThread::putMsg>>enqueue success. cmd: %d. task ID: %ld", package->type, package->taskID);
    const std::uint64_t number = ++m_queued;
    package->number = number;
    if (endsSession(*package)) {
        m_unstoredEnds.insert(number);
        PostedEnds::note(number);
    }
    m_queue.push_back(std::move(package));
    lock.unlock();
    m_work.notify_one();
}

bool SMDealThread::awaitStored(const std::vector<std::uint64_t>& numbers)
{
    const auto stored = [&] {
        return std::ranges::none_of(numbers, [this](std::uint64_t number) { return m_unstoredEnds.contains(number); });
    };
    // Other calls may wait for the lock that the caller holds while the worker waits for them: it is told at once.
    const bool dropped = std::ranges::find(numbers, 0U) != numbers.end();
    const bool mayWait = !dropped && !RWLock::holdsOuterLock();
    std::unique_lock lock(m_mutex);
    const auto end = mayWait ? CallBudget::end().value_or(Clock::now() + m_limits.timeOut) : Clock::now();
    m_stored.wait_until(lock, end, [&] { return stored() || m_ended; });
    return !dropped && stored();
}

void SMDealThread::requireStored(const PostedEnds& ends, const char* caller)
{
    if (!instance()->awaitStored(ends.numbers())) {
        SM_TRACE(Failure, "%s>>the end of a session is not stored, throw SM_DB_ERROR", caller);
        throw SM_DB_ERROR("");
    }
}

void SMDealThread::noteStored(const Batch& batch)
{
    bool awaited = false;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& package : batch) {
            awaited = m_unstoredEnds.erase(package->number) != 0 || awaited;
        }
    }
    if (awaited) {
        m_stored.notify_all();
    }
}

void SMDealThread::noteStored(const IBasePkg& package)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_unstoredEnds.erase(package.number) == 0) {
            return;
        }
    }
    m_stored.notify_all();
}

void SMDealThread::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t queued = m_queued;
    m_progress.wait(lock, [&] { return m_handled >= queued || !m_open; });
    m_progress.wait_for(lock, kFollowUpWait, [this] { return m_handled >= m_queued || !m_open; });
}

void SMDealThread::setWaterMark(std::size_t low, std::size_t high)
{
    const std::lock_guard lock(m_mutex);
    m_limits.lowWaterMark = low;
    m_limits.highWaterMark = high;
}

void SMDealThread::setTimeOutValue(std::chrono::milliseconds timeOut)
{
    const std::lock_guard lock(m_mutex);
    m_limits.timeOut = timeOut;
}

std::chrono::milliseconds SMDealThread::roomWait() const
{
    // The end of the budget of the last call on this thread that waited for room.
    static thread_local std::optional<CallBudget::Deadline> waitedIn;
    if (RWLock::holdsOuterLock()) {
        return std::chrono::milliseconds::zero();
    }
    const auto end = CallBudget::end();
    if (!end) {
        return m_limits.timeOut;
    }
    if (std::exchange(waitedIn, end) == end) {
        return std::chrono::milliseconds::zero();
    }
    const auto left = std::chrono::floor<std::chrono::milliseconds>(*end - Clock::now());
    return std::clamp(left, std::chrono::milliseconds::zero(), m_limits.timeOut);
}

bool SMDealThread::waitForRoom(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait)
{
    if (m_queue.size() >= m_limits.highWaterMark) {
        m_progress.wait_for(lock, wait, [this] { return !m_open || m_queue.size() <= m_limits.lowWaterMark; });
    }
    return m_open && m_queue.size() < m_limits.highWaterMark;
}

SMDealThread::Batch SMDealThread::takeNext()
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return !m_open || !m_queue.empty(); };
    if (m_held.empty()) {
        m_work.wait(lock, ready);
    } else {
        m_work.wait_until(lock, m_retryAt, ready);
    }
    Batch batch;
    const auto take = [&] {
        batch.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    };
    if (!m_queue.empty()) {
        take();
    }
    while (!batch.empty() && writesJournal(*batch.front()) && batch.size() < kLongestBatch && !m_queue.empty() &&
           writesJournal(*m_queue.front())) {
        take();
    }
    m_progress.notify_all();
    return batch;
}

void SMDealThread::markHandled(std::size_t packages)
{
    const std::lock_guard lock(m_mutex);
    m_handled += packages;
    m_progress.notify_all();
}

std::size_t SMDealThread::heldBack() const
{
    return m_heldCount;
}

std::size_t SMDealThread::queued()
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

std::chrono::milliseconds SMDealThread::shortLockWait() const
{
    return std::max(m_limits.timeOut / kShortWaitsInLockTimeout, kShortestLockWait);
}

void SMDealThread::svc()
{
    for (;;) {
        Batch batch = takeNext();
        if (batch.empty()) {
            const std::lock_guard lock(m_mutex);
            if (!m_open && m_queue.empty()) {
                break;
            }
        }
        holdBackFollowers(batch);
        if (!batch.empty() && writesJournal(*batch.front())) {
            handleJournal(batch);
        } else if (!batch.empty()) {
            handleOne(*batch.front());
        }
        finish(batch);
        if (!m_held.empty() && Clock::now() >= m_retryAt) {
            retryHeld();
        }
    }
    retryHeldAtEnd();
    const std::lock_guard lock(m_mutex);
    m_ended = true;
    m_stored.notify_all();
}

void SMDealThread::finish(Batch& batch)
{
    const std::size_t packages = batch.size();
    // A package may still have work to do as it ends, such as writing the audit record that it carries.
    batch.clear();
    markHandled(packages);
}

void SMDealThread::finish(std::unique_ptr<IBasePkg> package)
{
    package.reset();
    markHandled(1);
}

bool SMDealThread::isHeldBack(const IBasePkg& package) const
{
    const auto session = package.sessionOf();
    return session &&
           std::ranges::any_of(m_held, [&](const Held& held) { return held.package->sessionOf() == session; });
}

void SMDealThread::holdBack(std::unique_ptr<IBasePkg> package)
{
    SM_TRACE(Warning, "SMDealThread::holdBack>>held back to be tried again. cmd: %d. task ID: %ld", package->type,
             package->taskID);
    if (m_held.empty()) {
        m_pause = kFirstPause;
        m_retryAt = Clock::now() + m_pause;
    }
    const auto giveUpAt = endsSession(*package) ? std::nullopt : std::optional(Clock::now() + m_limits.timeOut);
    m_held.push_back({std::move(package), giveUpAt});
    ++m_heldCount;
}

void SMDealThread::holdBackFollowers(Batch& batch)
{
    if (m_held.empty()) {
        return;
    }
    Batch kept;
    for (auto& package : batch) {
        if (writesJournal(*package) && isHeldBack(*package)) {
            holdBack(std::move(package));
        } else {
            kept.push_back(std::move(package));
        }
    }
    batch.swap(kept);
}

void SMDealThread::handleJournal(Batch& batch)
{
    if (storeTogether(batch, shortLockWait())) {
        return;
    }
    SM_TRACE(Failure, "SMDealThread::handleJournal>>%d packages not stored together, each is stored on its own",
             batch.size());
    storeEachAlone(batch);
}

bool SMDealThread::storeTogether(const Batch& batch, std::chrono::milliseconds lockWait)
{
    bool stored = true;
    {
        const CallBudget::Scope budget(lockWait);
        auto_transaction transaction;
        if (!transaction.started()) {
            return false;
        }
        for (const auto& package : batch) {
            stored = handleOne(*package) == Outcome::Stored && stored;
        }
        stored = stored && transaction.commit().succeeded();
    }
    if (stored) {
        noteStored(batch);
    }
    return stored;
}

bool SMDealThread::settles(const IBasePkg& package, Outcome outcome, bool last)
{
    if (endsSession(package)) {
        return outcome != Outcome::Unstored;
    }
    return outcome == Outcome::Stored || last;
}

bool SMDealThread::storeAlone(IBasePkg& package, bool last)
{
    bool stored = false;
    {
        const CallBudget::Scope budget(shortLockWait());
        auto_transaction transaction;
        if (transaction.started()) {
            stored = settles(package, handleOne(package), last) && transaction.commit().succeeded();
        }
    }
    if (stored) {
        noteStored(package);
    }
    return stored || (last && !endsSession(package));
}

void SMDealThread::storeEachAlone(Batch& batch)
{
    Batch done;
    for (auto& package : batch) {
        if (isHeldBack(*package) || !storeAlone(*package, false)) {
            holdBack(std::move(package));
        } else {
            done.push_back(std::move(package));
        }
    }
    batch.swap(done);
}

bool SMDealThread::storeHeld(IBasePkg& package, bool last, std::optional<Clock::time_point> end)
{
    if (!end) {
        return storeAlone(package, last);
    }
    // A commit frees the rest of its thread's budget from the bound: each try has a budget of its own.
    const auto left = std::chrono::floor<std::chrono::milliseconds>(*end - Clock::now());
    const CallBudget::Scope budget(std::max(left, std::chrono::milliseconds::zero()));
    return storeAlone(package, last);
}

void SMDealThread::retryHeld(std::optional<Clock::time_point> end)
{
    std::deque<Held> held;
    held.swap(m_held);
    const auto now = Clock::now();
    for (Held& entry : held) {
        const bool last = end || (entry.giveUpAt && now >= *entry.giveUpAt);
        if (!isHeldBack(*entry.package) && storeHeld(*entry.package, last, end)) {
            --m_heldCount; // before the package counts as handled
            finish(std::move(entry.package));
        } else {
            m_held.push_back(std::move(entry));
        }
    }
    m_pause = std::min(m_pause * 2, kLongestPause);
    m_retryAt = Clock::now() + m_pause;
}

void SMDealThread::retryHeldAtEnd()
{
    if (m_held.empty()) {
        return;
    }
    retryHeld(Clock::now() + m_limits.timeOut);
    for (Held& entry : m_held) {
        const IBasePkg& package = *entry.package;
        SM_TRACE(Failure, "SMDealThread::close>>not stored, session %d. cmd: %d. task ID: %ld",
                 package.sessionOf().value_or(0), package.type, package.taskID);
        --m_heldCount;
        finish(std::move(entry.package));
    }
    m_held.clear();
}

SMDealThread::Outcome SMDealThread::handleOne(IBasePkg& package)
{
    SM_TRACE(Progress, "SMDealThread::svc>>begin task ID:%ld", package.taskID);
    Outcome outcome = Outcome::Unstored;
    try {
        outcome = delegateTasks(package);
    } catch (...) {
        SM_TRACE(Failure, "SMDealThread::svc>>exception. cmd: %d. task ID: %ld", package.type, package.taskID);
    }
    SM_TRACE(Progress, "SMDealThread::svc>>end task ID:%ld", package.taskID);
    return outcome;
}

void endingSessions(SMAuditObject* audit, const char* caller, const std::function<void()>& work)
{
    const PostedEnds ends;
    work();
    try {
        SMDealThread::requireStored(ends, caller);
    } catch (const SM_DB_ERROR&) {
        if (audit) {
            audit->setResult(AuditResult::Failure);
        }
        throw;
    }
}

void unawaitedIf(bool stored, const std::function<void()>& post)
{
    std::optional<PostedEnds> storedAlready;
    if (stored) {
        storedAlready.emplace();
    }
    post();
}

} // namespace Nerbsm
