/*
 * Checks on a simulated clock that table statistics are refreshed daily at five, five tables a
 * run, even if one update fails.
 */
#include <ctime>

#include "db/core/TimerForUpdaterTable.h"
#include "db/engine/EngineStatus.h"
#include "platform/os/Clock.h"
#include "runtime/SMScheduler.h"
#include "support/DatabaseTest.h"

namespace Nerbsm::Testing {
namespace {

using namespace std::chrono_literals;

class Statistics : public DatabaseTest {
protected:
    Statistics() { SMSchedulerSingleton::create().start(); }

    ~Statistics() override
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

TEST_F(Statistics, AreRefreshedAtFiveWhateverBecomesOfOneTable)
{
    // Years count from 1900 and the month stays 0, so this is 15 January 2030, 06:00 local time.
    std::tm six{.tm_hour = 6, .tm_mday = 15, .tm_year = 130, .tm_isdst = -1};
    Clock::set(std::mktime(&six));
    std::atomic<int> updates = 0;
    // Counts the statements as well as failing the second, so a count of five shows that the rest
    // still ran.
    const SqlFault fault(pool(), [&](std::string_view) { return ++updates == 2; });
    TimerForUpdaterTable timer(pool());
    timer.startTimer();

    // Stops at 04:59 the next day; two more minutes reach 05:01.
    pass(23h - 1min);
    EXPECT_EQ(updates, 0);
    pass(2min);
    EXPECT_EQ(updates, 5);
    pass(24h);
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(TableStatUpdater::processUpdater(pool(), "tbl_AccessRec"), 0);
    EXPECT_EQ(TableStatUpdater::processUpdater(pool(), "tbl_Missing"), STATUS_ERR);
}

} // namespace
} // namespace Nerbsm::Testing
