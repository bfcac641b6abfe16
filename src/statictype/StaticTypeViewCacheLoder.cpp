#include <chrono>

#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/ProcessLocks.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "runtime/SMServiceState.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {
namespace {

constexpr int kAvailabilityProbes = 16;
constexpr std::chrono::seconds kProbeInterval{1};

bool loadCaches()
{
    if (StaticTypeCacheSingleton::instance()->refresh() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "StaticTypeViewCacheLoder::handle_timeout>>StaticTypeCache refresh fail");
        return false;
    }
    SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>StaticTypeCache initial OK.");

    if (SecurityObjectCacheSingleton::instance()->refresh() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>initialize SecurityObjectCache failed");
        return false;
    }
    SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>SecurityObjectCache initial OK.");

    if (!AccessCenterSingleton::instance()->loadAllAccess(kNoTransaction).succeeded()) {
        SM_TRACE(Failure, "StaticTypeViewCacheLoder::handle_timeout>>loadAllAccess fail");
        return false;
    }
    SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>loadAllAccess OK.");

    StaticTypeViewCacheSingleton::instance()->refreshInternal();
    SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>load StaticTypeViewCache OK");
    return true;
}

void waitForElementManager()
{
    for (int probe = 0; probe < kAvailabilityProbes; ++probe) {
        if (SMEAMManager::isEAMAvailable() || SMServiceState::instance()->isStopping()) {
            return;
        }
        SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>EAM Service is not there");
        Clock::pause(kProbeInterval);
    }
}

} // namespace

int StaticTypeViewCacheLoder::handle_timeout(const ACE_Time_Value&, const void*)
{
    SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>Lode all staticy type view info.");
    const WriteGuard guard(AccessMutex);
    if (loadCaches()) {
        waitForElementManager();
        SMEAMManagerSingleton::instance()->initialize();
        SM_TRACE(Progress, "StaticTypeViewCacheLoder::handle_timeout>>SMEAMManager initial OK.");
    }
    return 0;
}

} // namespace Nerbsm
