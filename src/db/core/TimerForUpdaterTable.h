#pragma once

#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"

class NerbDBConnPool;

namespace Nerbsm {

class TableStatUpdater {
public:
    /// Refreshes the optimiser's statistics of one of the system's own tables. 0, or 1025 when that failed.
    static int processUpdater(NerbDBConnPool* pool, const char* tableName);
};

/// Refreshes the statistics of the tables that grow with the network, every day at 05:00 local time.
class TimerForUpdaterTable : public TimerHandler {
public:
    explicit TimerForUpdaterTable(NerbDBConnPool* pool) : m_pool(pool) {}
    ~TimerForUpdaterTable() override { cancelTimer(); }

    void startTimer();
    /// Waits for a running update.
    void stopTimer() { cancelTimer(); }

    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

private:
    void updateTableStatistics();

    NerbDBConnPool* m_pool;
};

struct TimerForUpdaterTableSingleton : preinit_Singleton<TimerForUpdaterTable> {};

} // namespace Nerbsm
