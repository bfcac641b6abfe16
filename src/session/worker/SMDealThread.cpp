#include "session/worker/SMDealThread.h"

#include <algorithm>

#include "db/core/SMDBTransactionManager.h"
#include "platform/log/Trace.h"
#include "session/SessionCenter.h"
#include "session/login/AuthFactorySingleton.h"

namespace Nerbsm {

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
    if (!waitForRoom(lock, m_limits.timeOut)) {
        if (!m_open || !writesJournal(*package)) {
            SM_TRACE(Failure, "SMDealThread::putMsg>>enqueue fail. cmd: %d. task ID: %ld", package->type,
                     package->taskID);
            return;
        }
        SM_TRACE(Warning, "SMDealThread::putMsg>>queue full, session record queued beyond the bound. cmd: %d",
                 package->type);
    }
    SM_TRACE(Progress, "SMDealThread::putMsg>>enqueue success. cmd: %d. task ID: %ld", package->type, package->taskID);
    m_queue.push_back(std::move(package));
    ++m_queued;
    m_work.notify_one();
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
    m_work.wait(lock, [this] { return !m_open || !m_queue.empty(); });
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

void SMDealThread::svc()
{
    for (Batch batch = takeNext(); !batch.empty(); batch = takeNext()) {
        if (writesJournal(*batch.front())) {
            handleJournal(batch);
        } else {
            handleOne(*batch.front());
        }
        finish(batch);
    }
}

void SMDealThread::finish(Batch& batch)
{
    const std::size_t packages = batch.size();
    // A package may still have work to do as it ends, such as writing the audit record that it carries.
    batch.clear();
    markHandled(packages);
}

void SMDealThread::handleJournal(const Batch& batch)
{
    {
        auto_transaction transaction;
        if (transaction.started()) {
            std::ranges::for_each(batch, [](const auto& package) { handleOne(*package); });
            if (transaction.commit().succeeded()) {
                return;
            }
        }
    }
    SM_TRACE(Failure, "SMDealThread::handleJournal>>%d packages not stored together, each is stored on its own",
             batch.size());
    std::ranges::for_each(batch, [](const auto& package) { handleOne(*package); });
}

void SMDealThread::handleOne(IBasePkg& package)
{
    SM_TRACE(Progress, "SMDealThread::svc>>begin task ID:%ld", package.taskID);
    try {
        delegateTasks(package);
    } catch (...) {
        SM_TRACE(Failure, "SMDealThread::svc>>exception, package dropped. cmd: %d. task ID: %ld", package.type,
                 package.taskID);
    }
    SM_TRACE(Progress, "SMDealThread::svc>>end task ID:%ld", package.taskID);
}

} // namespace Nerbsm
