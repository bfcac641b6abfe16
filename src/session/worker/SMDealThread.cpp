#include "session/worker/SMDealThread.h"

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
    if (waitForRoom(lock)) {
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
    if (!waitForRoom(lock)) {
        SM_TRACE(Failure, "SMDealThread::putMsg>>enqueue fail. cmd: %d. task ID: %ld", package->type, package->taskID);
        return;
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

void SMDealThread::setTimeOutValue(std::chrono::seconds timeOut)
{
    const std::lock_guard lock(m_mutex);
    m_limits.timeOut = timeOut;
}

bool SMDealThread::waitForRoom(std::unique_lock<std::mutex>& lock)
{
    if (m_queue.size() >= m_limits.highWaterMark) {
        m_progress.wait_for(lock, m_limits.timeOut,
                            [this] { return !m_open || m_queue.size() <= m_limits.lowWaterMark; });
    }
    return m_open && m_queue.size() < m_limits.highWaterMark;
}

std::unique_ptr<IBasePkg> SMDealThread::takeNext()
{
    std::unique_lock lock(m_mutex);
    m_work.wait(lock, [this] { return !m_open || !m_queue.empty(); });
    if (m_queue.empty()) {
        return nullptr;
    }
    std::unique_ptr<IBasePkg> package = std::move(m_queue.front());
    m_queue.pop_front();
    m_progress.notify_all();
    return package;
}

void SMDealThread::markHandled()
{
    const std::lock_guard lock(m_mutex);
    ++m_handled;
    m_progress.notify_all();
}

void SMDealThread::svc()
{
    while (std::unique_ptr<IBasePkg> package = takeNext()) {
        SM_TRACE(Progress, "SMDealThread::svc>>begin task ID:%ld", package->taskID);
        try {
            delegateTasks(*package);
        } catch (...) {
            SM_TRACE(Failure, "SMDealThread::svc>>exception, package dropped. cmd: %d. task ID: %ld", package->type,
                     package->taskID);
        }
        SM_TRACE(Progress, "SMDealThread::svc>>end task ID:%ld", package->taskID);
        // A package may still have work to do as it ends, such as writing the audit record that it carries.
        package.reset();
        markHandled();
    }
}

} // namespace Nerbsm
