/*
 * Runs `analyze` on a fixed list of tables from a daily timer. `startTimer` computes the wait
 * until the next 05:00 and schedules the repetition; each expiry goes through `handle_timeout` to
 * `processUpdater`, one table at a time.
 */
#include "db/core/TimerForUpdaterTable.h"

#include <ctime>

#include "db/core/SMDBManager.h"
#include "db/engine/EngineStatus.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/sql/NerbAutoTransaction.h"

namespace Nerbsm {
namespace {

constexpr int kHourOfUpdate = 5;

std::int64_t secondsToNextUpdate()
{
    const std::time_t now = Clock::now();
    std::tm local{};
    ::localtime_r(&now, &local);
    local.tm_hour = kHourOfUpdate;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets `mktime` decide whether summer time applies at 05:00, which can differ from now when
    // the clocks change in between.
    local.tm_isdst = -1;
    const std::int64_t delay = std::mktime(&local) - now;
    // At 03:00 the delay is 7200. At 06:00 it is -3600, and a day more gives 82800. At exactly
    // 05:00 it is 0, so the update is due at once.
    return delay < 0 ? delay + kSecondsPerDay : delay;
}

} // namespace

int TableStatUpdater::processUpdater(NerbDBConnPool* pool, const char* tableName)
{
    // Must come before the concatenation below, which is undefined for a null pointer.
    if (tableName == nullptr) {
        SM_TRACE(Failure, "TableStatUpdater::processUpdater>>the table name is NULL");
        return STATUS_ERR;
    }
    SM_TRACE(Progress, "TableStatUpdater::processUpdater>>the table name is: %s", tableName);
    try {
        NerbAutoTransaction(pool, "TableStatUpdater::processUpdater")->execute(std::string("analyze ") + tableName);
    } catch (const SAException& error) {
        traceDBError("TableStatUpdater::processUpdater", error);
        return STATUS_ERR;
    }
    SM_TRACE(Progress, "TableStatUpdater::processUpdater>>success.");
    return STATUS_OK;
}

void TimerForUpdaterTable::startTimer()
{
    scheduleTimer(secondsToNextUpdate(), kSecondsPerDay);
}

int TimerForUpdaterTable::handle_timeout(const ACE_Time_Value&, const void*)
{
    updateTableStatistics();
    return 0;
}

void TimerForUpdaterTable::updateTableStatistics()
{
    for (const char* table :
         {"tbl_AccessRec", "tbl_AccessRecTmp", "tbl_SecurityObjectTable", "tbl_DevSetSOMap", "tbl_GroupOprDevMap"}) {
        // The status is dropped on purpose of going on: a table that fails is traced and the next
        // one still gets its turn.
        TableStatUpdater::processUpdater(m_pool, table);
    }
}

} // namespace Nerbsm
