#include <gtest/gtest.h>

#include <future>

#include "platform/os/Clock.h"
#include "runtime/SMScheduler.h"
#include "runtime/TimerHandler.h"

namespace Nerbsm {
namespace {

using namespace std::chrono_literals;

struct Job : TimerHandler {
    explicit Job(std::function<void()> work = [] {}) : work(std::move(work)) {}
    ~Job() override { cancelTimer(); }

    int handle_timeout(const ACE_Time_Value&, const void*) override
    {
        thread = std::this_thread::get_id();
        ++runs;
        work();
        return 0;
    }

    std::function<void()> work;
    std::atomic<int> runs = 0;
    std::thread::id thread;
};

class Scheduler : public testing::Test {
protected:
    Scheduler() { SMSchedulerSingleton::create().start(); }
    ~Scheduler() override
    {
        SMSchedulerSingleton::destroy();
        Clock::reset();
    }

    static void pass(std::chrono::seconds time)
    {
        Clock::advance(time);
        SMSchedulerSingleton::instance()->runDueTimers();
    }
};

TEST_F(Scheduler, TimersFireOnOneThreadUntilCancelled)
{
    Job once, periodic;
    once.scheduleTimer(0, 0);
    periodic.scheduleTimer(100, 60);
    periodic.scheduleTimer(1000, 0);

    pass(90s);
    EXPECT_EQ(periodic.runs, 0);
    pass(10s);
    pass(60s);
    periodic.cancelTimer();
    pass(1h);

    EXPECT_EQ(once.runs, 1);
    EXPECT_EQ(periodic.runs, 2);
    EXPECT_EQ(once.thread, periodic.thread);
    EXPECT_NE(once.thread, std::this_thread::get_id());
}

TEST_F(Scheduler, ChangingTheDateMovesNoTimer)
{
    Job job;
    job.scheduleTimer(100, 0);
    Clock::set(Clock::now() + kSecondsPerDay);
    pass(0s);
    EXPECT_EQ(job.runs, 0);
}

TEST_F(Scheduler, CancelWaitsForTheRunningCallbackOnly)
{
    std::promise<void> begun, mayEnd;
    Job other, slow([&] {
        begun.set_value();
        mayEnd.get_future().wait();
    });
    other.scheduleTimer(100, 100);
    slow.scheduleTimer(0, 0);
    begun.get_future().wait();

    other.cancelTimer();
    const auto cancelled = std::async(std::launch::async, [&] { slow.cancelTimer(); });
    EXPECT_EQ(cancelled.wait_for(50ms), std::future_status::timeout);
    mayEnd.set_value();
    cancelled.wait();
}

TEST_F(Scheduler, ACallbackMayCancelItselfOrThrow)
{
    Job cancelling([&] { cancelling.cancelTimer(); });
    Job throwing([] { throw std::runtime_error("no luck"); });
    Job throwingAnything([] { throw 1; });
    throwingAnything.scheduleTimer(10, 10);
    cancelling.scheduleTimer(10, 10);
    throwing.scheduleTimer(10, 10);

    pass(10s);
    pass(10s);

    EXPECT_EQ(cancelling.runs, 1);
    EXPECT_EQ(throwing.runs, 2);
    EXPECT_EQ(throwingAnything.runs, 2);
}

} // namespace
} // namespace Nerbsm
