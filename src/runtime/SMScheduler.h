#pragma once

#include <ace/Task.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/Singleton.h"

namespace Nerbsm {

/// One thread that runs timer callbacks, one after another, by the steady clock. Any thread may schedule and cancel.
class SMScheduler : public ACE_Task<ACE_MT_SYNCH> {
public:
    SMScheduler();
    ~SMScheduler() override;

    /// Starts the thread; -1 on failure.
    int start();

    /// Ends the thread and waits for it: no callback runs afterwards. May be called again, but not by a callback.
    int stop();

    /// Calls `handler->handle_timeout` with `act` after `tvDelay`, and then every `interval` unless that is zero.
    /// Answers the timer's id, or -1. An exception of the callback is logged, and the timer goes on.
    long scheduleTimer(const ACE_Time_Value& tvDelay, const ACE_Time_Value& interval, ACE_Event_Handler* handler,
                       const void* act = nullptr);

    /// Removes every timer of the handler and answers their number. Unless called by a callback, it then waits for
    /// the handler's running callback: the caller must hold no lock that this needs.
    short cancelTimer(ACE_Event_Handler* handler);

    /// As `cancelTimer`, but a callback that has begun may still be running afterwards.
    short cancelTimerWithoutWaiting(ACE_Event_Handler* handler);

    /// Returns once every timer that is due now has run, or the scheduler has stopped.
    void runDueTimers();

private:
    struct Timer {
        ACE_Event_Handler* handler; ///< null for the marker of `runDueTimers`
        const void* act;
        bool repeats;
        long id;
    };
    struct Reactor;
    using Ticket = std::uintptr_t;

    int svc() override;
    int handle_timeout(const ACE_Time_Value& now, const void* ticket) override;
    std::pair<Ticket, long> add(const ACE_Time_Value& delay, const ACE_Time_Value& interval, Timer timer);

    std::unique_ptr<Reactor> m_reactor;

    // The reactor only knows tickets. Whether one is still valid, and whose callback runs, is decided under this
    // lock, so a cancel cannot miss a timer that the reactor has taken from its queue but not yet dispatched.
    std::mutex m_mutex;
    std::condition_variable m_dispatched;
    std::map<Ticket, Timer> m_timers;
    Ticket m_lastTicket = 0;
    ACE_Event_Handler* m_running = nullptr;
    std::thread::id m_thread;
    bool m_active = false;
};

struct SMSchedulerSingleton : preinit_Singleton<SMScheduler> {};

} // namespace Nerbsm
