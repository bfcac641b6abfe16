#include "framework/events/SMEventManager.h"

#include "platform/events/VADAlarmAdp.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

namespace {
constexpr std::int32_t kHighestSeriesNO = 1000000000;
}

SMEventManager::SMEventManager()
{
    SM_TRACE(Progress, "Entering SMEventManager>>>SMEventManager ");
    SM_TRACE(Progress, "Leaving SMEventManager>>>SMEventManager ");
}

SMEventManager::~SMEventManager()
{
    SM_TRACE(Progress, "Entering SMEventManager>>>~SMEventManager ");
    m_supplier.reset();
    m_alarmAdapter.reset();
    SM_TRACE(Progress, "Leaving SMEventManager>>>~SMEventManager ");
}

void SMEventManager::initialize(Nerbem::EventClientType clientType)
{
    SM_TRACE(Progress, "Entering SMEventManager>>>initialize ");
    m_supplier = std::make_unique<Nerbem::EventSupplierProxy>(clientType, true, Nerbem::Supplying);
    const std::lock_guard guard(m_seriesMutex);
    m_seriesNO = 0;
    SM_TRACE(Progress, "Leaving SMEventManager>>>initialize ");
}

std::int32_t SMEventManager::getCurMaxSeriesNO() const
{
    const std::lock_guard guard(m_seriesMutex);
    return m_seriesNO;
}

std::int32_t SMEventManager::takeSeriesNO()
{
    const std::lock_guard guard(m_seriesMutex);
    if (m_seriesNO > kHighestSeriesNO) {
        m_seriesNO = 1;
    }
    return m_seriesNO++;
}

CORBA::Any SMEventManager::noGroups()
{
    return toAny(UserGroupNameSeq());
}

void SMEventManager::sendEventBase(SMEventType type, const std::wstring& domain, const std::wstring& role,
                                   const std::wstring& text, const CORBA::Any& ssaInfo, const CORBA::Any& additional,
                                   std::int32_t sessionID)
{
    SM_TRACE(Progress, "Entering SMEventManager>>>sendEvent ");
    push(Nerbem::SecurityManagerEventInternal(), type, domain, role, text, ssaInfo, additional, sessionID);
    SM_TRACE(Progress, "Leaving SMEventManager>>>sendEvent ");
}

void SMEventManager::sendProductEventBase(SMEventType type, const std::wstring& domain, const std::wstring& role,
                                          const std::wstring& text, const CORBA::Any& ssaInfo,
                                          const CORBA::Any& additional, std::int32_t sessionID)
{
    SM_TRACE(Progress, "Entering sendProductEventBase>>>sendEvent ");
    push(Nerbem::SecurityManagerEvent(), type, domain, role, text, ssaInfo, additional, sessionID);
    SM_TRACE(Progress, "Leaving sendProductEventBase>>>sendEvent ");
}

void SMEventManager::push(Nerbem::SecurityEventBase event, SMEventType type, const std::wstring& domain,
                          const std::wstring& role, const std::wstring& text, const CORBA::Any& ssaInfo,
                          const CORBA::Any& additional, std::int32_t sessionID)
try {
    event.setPartition(0);
    event.setSourceClass("SMEventManager");
    event.setMainType(type.mainType);
    event.setSubType(type.subType);
    event.setDomain(domain);
    event.setRole(role);
    event.setDescription(text);
    event.setAdditional(additional);
    event.setSessionID(sessionID);
    event.setSSAInfo(ssaInfo);
    event.setSeriesNO(takeSeriesNO());
    if (m_supplier) {
        m_supplier->doPushEvent(std::move(event));
    }
} catch (const CORBA::SystemException& failure) {
    // A payload that cannot be encoded must not make a committed change look failed.
    SM_TRACE(Failure, "SMEventManager::sendEvent>>event (%d, %d) is lost: %s", type.mainType, type.subType,
             failure._name());
}

int SMEventManager::pushVADAlarmCommon(const std::string& subsystem, char type, std::int32_t alarmID,
                                       const std::string& head, const std::string& additional, char clearType)
{
    int result = -1;
    if (VADAlarmAdp* adapter = GetAlarmProxy()) {
        SM_TRACE(Progress, "SMEventManager::pushVADAlarmCommon>>OMCNEProxy is Valid,send Alarm ");
        result = adapter->sendAlarm({{"SUBSYS", subsystem},
                                     {"TYPE", type},
                                     {"ALARMID", alarmID},
                                     {"HEADSTR", head},
                                     {"PARAMS", ""},
                                     {"ADDINFO", additional},
                                     {"CLEARTYPE", clearType}});
    } else {
        SM_TRACE(Failure, "SMEventManager::pushVADAlarmCommon>>OMCNE is inValid !!! ");
    }
    SM_TRACE(Progress, "SMEventManager::pushVADAlarmCommon>>send Alarm result:%d", result);
    return result;
}

VADAlarmAdp* SMEventManager::GetAlarmProxy()
{
    std::call_once(m_adapterRequested, [this] {
        m_alarmAdapter =
            VADAlarmAdpMgr_Ston::instance()->createVADAlarmAdp("DEFAULYTSYSAGENT", "sm_agent", "SecurityController");
    });
    return m_alarmAdapter.get();
}

} // namespace Nerbsm
