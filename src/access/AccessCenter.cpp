/*
 * Builds and tears down the record layer behind the access engine and answers its access checks.
 * The pieces are singletons that init creates in a fixed order: the transaction manager comes
 * before the mappers, which are handed a reference to it, and the row and session ids start only
 * once the ids in use have been read. A check is passed to an AccessDecision, and the outcome is
 * written into the caller's requests. In restricted mode an allow list is asked separately,
 * through isRestrictAccess.
 */
#include "access/AccessCenter.h"

#include <algorithm>

#include "access/AccessCache.h"
#include "access/AccessDecision.h"
#include "db/core/DBConnMgr.h"
#include "db/core/IDGenerator.h"
#include "db/core/SMIDCollector.h"
#include "db/core/TemporaryTableMgr.h"
#include "db/core/TimerForUpdaterTable.h"
#include "db/mappers/SMDBAccessManager.h"
#include "db/mappers/SMDBAccessRelationManager.h"
#include "db/mappers/SMDBSOManager.h"
#include "db/mappers/SMDBSessionManager.h"
#include "db/mappers/SMDBStaticTypeManager.h"
#include "db/mappers/SMDBStaticTypeViewManager.h"
#include "platform/log/Trace.h"
#include "session/SMSessionID.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"

namespace Nerbsm {
namespace {

// Dereferences the transaction manager's singleton, so createTransactionManager must have run
// before.
template <class Mapper>
Mapper& createMapper(const char* name)
{
    return preinit_Singleton<Mapper>::create(name, *SMDBTransactionManagerSingleton::instance());
}

bool createTransactionManager(NerbDBConnPool* pool)
{
    if (SMDBTransactionManagerSingleton::create().init(pool) != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "AccessCenter::init>>SMDBTransactionManager initial fail");
        return false;
    }
    SM_TRACE(Progress, "AccessCenter::init>>SMDBTransactionManager initial OK!!!");
    return true;
}

void createMappers()
{
    createMapper<SMDBStaticTypeManager>("StaticTypeManager");
    SM_TRACE(Progress, "AccessCenter::init>>SMDBStaticTypeManager initial OK!!!");
    createMapper<SMDBStaticTypeViewManager>("StaticTypeViewManager");
    SM_TRACE(Progress, "AccessCenter::init>>SMDBStaticTypeViewManager initial OK!!!");
    createMapper<SMDBSOManager>("SOManager");
    SM_TRACE(Progress, "AccessCenter::init>>SMDBSOManager initial OK!!!");
    createMapper<SMDBAccessRelationManager>("AccessRelationManager");
    SM_TRACE(Progress, "AccessCenter::init>>SMDBAccessRelationMangaer initial OK!!!");
    createMapper<SMDBAccessManager>("SOManager");
    SM_TRACE(Progress, "AccessCenter::init>>SMDBAccessManager initial OK!!!");
}

// Counting on from a scan that missed a table could hand out an id that is in use.
bool createIDGenerator(NerbDBConnPool* pool)
{
    SM_TRACE(Progress, "get recycle id ");
    const auto ids = SMIDCollector::nextRowIDs(pool);
    if (!ids) {
        SM_TRACE(Failure, "AccessCenter::init>>can not get the row ids in use");
        return false;
    }
    IDGeneratorSingleton::create(*ids).setmax(SMGlobalInfo::getMaxIDLimit());
    SM_TRACE(Progress, "AccessCenter::init>>get recycle id  OK!!!");
    return true;
}

bool createSessionIDs()
{
    std::int32_t highest = 0;
    // The mapper is created here and not in createMappers, and is used at once: new session ids
    // need the highest stored one as their starting point. If the query fails, the mapper stays
    // but no SMSessionID is created.
    if (!createMapper<SMDBSessionManager>("SessionManager").getMaxSessionID(highest).succeeded()) {
        SM_TRACE(Failure, "AccessCenter::init>>can not get max session id");
        return false;
    }
    preinit_Singleton<SMSessionID>::create(highest);
    SM_TRACE(Progress, "AccessCenter::init>>(UULI) access center initial OK!!!");
    return true;
}

template <class T>
void remove(const char* traceText)
{
    // An init that stopped halfway leaves some singletons uncreated, so each one is looked for
    // before it is destroyed.
    if (preinit_Singleton<T>::instance()) {
        preinit_Singleton<T>::destroy();
        SM_TRACE(Progress, "AccessCenter::~AccessCenter>>remove %s", traceText);
    }
}

} // namespace

AccessCenter::~AccessCenter()
{
    // TimerForUpdaterTable is not among these; stopTimer removes it.
    remove<SMDBTransactionManager>("SMDBTransactionManager OK");
    remove<SMDBStaticTypeManager>("SMDBStaticTypeManager OK");
    remove<SMDBStaticTypeViewManager>("SMDBStaticTypeViewManager OK");
    remove<SMDBSOManager>("SMDBSOManager OK");
    remove<SMDBAccessManager>("SMDBAccessManager OK");
    remove<SMDBAccessRelationManager>("SMDBAccessRelationManager OK");
    remove<AccessCache>("AccessCache OK");
    remove<IDGenerator>("IDGenerator OK");
    remove<SMSessionID>("sessionid OK ");
    remove<SMDBSessionManager>(" SessionManager OK ");
    remove<StaticTypeCache>("StaticTypeCache OK");
    remove<StaticTypeViewCache>("StaticTypeViewCache OK");
    remove<SecurityObjectCache>("SecurityObjectCache OK");
    remove<TemporaryTableMgr>(" TemporaryTableMgrSingleton OK ");
}

short AccessCenter::init()
{
    // The connection manager must exist before init is called, since its singleton is used without
    // a test.
    m_pool = DBConnMgrSingleton::instance()->getDBConnPool();
    SM_TRACE(Detail, "AccessCenter::init>>SMDB initial OK!!!");
    if (!createTransactionManager(m_pool)) {
        return SMGlobalInfo::FAILURE;
    }
    // Unlike the other steps, a failure here is only traced, and init goes on.
    if (acquireGrantInfo() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure,
                 "AccessCenter::init>>can not read filt SMAutoGrant.xml.user can not acquire access when "
                 "creat SecurityObject");
    }
    createMappers();
    AccessCacheSingleton::create();
    SM_TRACE(Progress, "AccessCenter::init>>AccessCache initial OK!!!");
    if (!createIDGenerator(m_pool) || !createSessionIDs()) {
        return SMGlobalInfo::FAILURE;
    }
    TemporaryTableMgrSingleton::create(m_pool);

    // Outside restricted mode isRestrictAccess never looks at the allow list, so it is loaded only
    // here. If the mode is switched on later, getRestrictAccessInfo has to be called first.
    if (SMGlobalInfo::getRestrictedStatus()) {
        SM_TRACE(Progress, "AccessCenter::init>>system is restricted");
        if (getRestrictAccessInfo() != SMGlobalInfo::SUCCESS) {
            SM_TRACE(Failure, "AccessCenter::init>>getRestrictAccessInfo fail");
            return SMGlobalInfo::FAILURE;
        }
    }
    return SMGlobalInfo::SUCCESS;
}

void AccessCenter::refreshID()
{
    // The lock covers both the scan and the setting; otherwise a slow run could overwrite the
    // result of a newer scan with its older one. If the scan fails, the generator keeps its
    // present position.
    const std::lock_guard guard(m_DBAndCacheMutex);
    if (const auto ids = SMIDCollector::nextRowIDs(m_pool)) {
        IDGeneratorSingleton::instance()->setID(*ids);
    }
}

void AccessCenter::startTimer() const
{
    // Any earlier timer is stopped and removed first, so a second call restarts it. Without a
    // timer this does nothing.
    stopTimer();
    TimerForUpdaterTableSingleton::create(m_pool).startTimer();
}

void AccessCenter::stopTimer() const
{
    if (TimerForUpdaterTable* timer = TimerForUpdaterTableSingleton::instance()) {
        timer->stopTimer();
        remove<TimerForUpdaterTable>("TimerForUpdaterTableSingleton OK ");
    }
}

short AccessCenter::check(AccessParam& param, bool checkSOExist) const
{
    // One decision serves all the requests, so the groups and the super user flag are handed over
    // only once.
    const AccessDecision decision(param.getGroup().getGroups(), param.getSuperUserFlag(), checkSOExist);
    for (GrantAccess& request : param.getParam()) {
        const Access& access = request.getAccess();
        const SecurityObjType& type = access.getSOType();
        // A refusal leaves the flag as it was and is no failure. If the second of three requests
        // is refused, the first and third get their flags and the result is still SUCCESS, so
        // callers must start with cleared flags.
        if (decision.grants({type.getClassType(), type.getClassName(), access.getObjectID(), access.getaccessName()})) {
            request.setAccessGrantFlag(true);
        }
    }
    return decision.result();
}

short AccessCenter::Combinedcheck(AccessParam& param, bool& allGranted) const
{
    const short result = check(param, true);
    const auto isGranted = [](const GrantAccess& request) { return request.getAccess().getgrantFlag(); };
    // After a failed check the flags are not looked at and allGranted comes out true, so the
    // caller has to test the result first. An empty request list also gives true, and so does a
    // flag that was set before the call.
    allGranted = result != SMGlobalInfo::SUCCESS || std::ranges::all_of(param.getParam(), isGranted);
    return result;
}

short AccessCenter::getRestrictAccessInfo()
{
    return m_restrictedAccess.load() ? SMGlobalInfo::SUCCESS : SMGlobalInfo::FAILURE;
}

bool AccessCenter::isRestrictAccess(SOClassType classType, std::wstring_view className,
                                    std::wstring_view accessName) const
{
    // True means that the access is allowed. With restricted mode off, the list is not asked at
    // all.
    return !SMGlobalInfo::getRestrictedStatus() || m_restrictedAccess.allows(classType, className, accessName);
}

} // namespace Nerbsm
