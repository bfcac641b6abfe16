#include "runtime/SMScheduler.h"

#include <ace/Reactor.h>
#include <ace/TP_Reactor.h>
#include <ace/Timer_Heap_T.h>

#include "idl/Security.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"

namespace Nerbsm {
namespace {

struct SteadyTime {
    ACE_Time_Value_T<SteadyTime> operator()() const
    {
        return ACE_Time_Value_T<SteadyTime>(ACE_Time_Value(Clock::steady()));
    }
    void set_gettimeofday(ACE_Time_Value (*)()) {}
};

void runCallback(ACE_Event_Handler& handler, const ACE_Time_Value& now, const void* act)
{
    try {
        handler.handle_timeout(now, act);
    } catch (const std::exception& error) {
        SM_TRACE(Failure, "SMScheduler::handle_timeout>>a timer failed: %s", error.what());
    } catch (const CORBA::Exception& error) {
        SM_TRACE(Failure, "SMScheduler::handle_timeout>>a timer failed: %s", error._name());
    } catch (...) {
        SM_TRACE(Failure, "SMScheduler::handle_timeout>>a timer failed");
    }
}

} // namespace

struct SMScheduler::Reactor {
    ACE_Timer_Heap_T<ACE_Event_Handler*, ACE_Event_Handler_Handle_Timeout_Upcall, ACE_SYNCH_RECURSIVE_MUTEX, SteadyTime>
        queue;
    ACE_TP_Reactor implementation{nullptr, &queue};
    ACE_Reactor front{&implementation};
};

SMScheduler::SMScheduler() : m_reactor(std::make_unique<Reactor>()) {}

SMScheduler::~SMScheduler()
{
    stop();
}

int SMScheduler::start()
{
    const std::lock_guard lock(m_mutex);
    m_active = activate(THR_NEW_LWP | THR_JOINABLE, 1) == 0;
    return m_active ? 0 : -1;
}

int SMScheduler::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_active = false;
    }
    m_dispatched.notify_all();
    const int result = m_reactor->front.end_reactor_event_loop();
    wait();
    return result;
}

int SMScheduler::svc()
{
    {
        const std::lock_guard lock(m_mutex);
        m_thread = std::this_thread::get_id();
    }
    // A signal interrupts the loop without ending it.
    while (!m_reactor->front.reactor_event_loop_done()) {
        m_reactor->front.run_reactor_event_loop();
    }
    return 0;
}

long SMScheduler::scheduleTimer(const ACE_Time_Value& tvDelay, const ACE_Time_Value& interval,
                                ACE_Event_Handler* handler, const void* act)
{
    SM_TRACE(Progress, "tvDelay.sec():%ld", tvDelay.sec());
    const std::lock_guard lock(m_mutex);
    return add(tvDelay, interval, {handler, act, interval != ACE_Time_Value::zero}).second;
}

std::pair<SMScheduler::Ticket, long> SMScheduler::add(const ACE_Time_Value& delay, const ACE_Time_Value& interval,
                                                      Timer timer)
{
    const Ticket ticket = ++m_lastTicket;
    timer.id = m_reactor->front.schedule_timer(this, reinterpret_cast<const void*>(ticket), delay, interval);
    if (timer.id != -1) {
        m_timers.emplace(ticket, timer);
    }
    return {ticket, timer.id};
}

short SMScheduler::cancelTimerWithoutWaiting(ACE_Event_Handler* handler)
{
    const std::lock_guard lock(m_mutex);
    return static_cast<short>(std::erase_if(m_timers, [&](const auto& entry) {
        const Timer& timer = entry.second;
        // The id of a single run may already belong to another timer; its ticket simply lapses.
        if (timer.handler == handler && timer.repeats) {
            m_reactor->front.cancel_timer(timer.id);
        }
        return timer.handler == handler;
    }));
}

short SMScheduler::cancelTimer(ACE_Event_Handler* handler)
{
    const short cancelled = cancelTimerWithoutWaiting(handler);
    std::unique_lock lock(m_mutex);
    if (std::this_thread::get_id() != m_thread) {
        m_dispatched.wait(lock, [&] { return m_running != handler; });
    }
    return cancelled;
}

void SMScheduler::runDueTimers()
{
    std::unique_lock lock(m_mutex);
    const Ticket marker = add(ACE_Time_Value(0, 1), ACE_Time_Value::zero, {}).first;
    m_dispatched.wait(lock, [&] { return !m_active || !m_timers.contains(marker); });
}

int SMScheduler::handle_timeout(const ACE_Time_Value& now, const void* ticket)
{
    std::unique_lock lock(m_mutex);
    const auto found = m_timers.find(reinterpret_cast<Ticket>(ticket));
    if (!m_active || found == m_timers.end()) {
        return 0;
    }
    const Timer timer = found->second;
    if (!timer.repeats) {
        m_timers.erase(found);
    }
    if (timer.handler) {
        m_running = timer.handler;
        lock.unlock();
        runCallback(*timer.handler, now, timer.act);
        lock.lock();
        m_running = nullptr;
    }
    m_dispatched.notify_all();
    return 0;
}

} // namespace Nerbsm
