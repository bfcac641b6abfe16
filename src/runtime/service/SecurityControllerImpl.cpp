#include "runtime/service/SecurityControllerImpl.h"

#include "access/AccessCenter.h"
#include "access/AccessManagerImpl.h"
#include "db/core/DBConnMgr.h"
#include "db/engine/SMDBEngine.h"
#include "domain/DomainManagerImpl.h"
#include "domain/roles/CommandAccessRelationMgr.h"
#include "domain/roles/SMTovinManagerImpl.h"
#include "domain/topology/SMEAMManager.h"
#include "framework/SMTaskIDGenerator.h"
#include "framework/events/SMEventConsumerProxy.h"
#include "framework/events/SMEventManager.h"
#include "framework/iterators/SMIteratorMgr.h"
#include "framework/iterators/SMStringIteratorTimingTask.h"
#include "framework/policy/SMPwdPolicyChker.h"
#include "framework/token/SMServiceTokenLibMgr.h"
#include "platform/config/NerbMsg.h"
#include "platform/log/Trace.h"
#include "platform/sql/NerbDBConnPool.h"
#include "runtime/OperatorNotice.h"
#include "runtime/SMScheduler.h"
#include "runtime/SMServiceState.h"
#include "runtime/Text.h"
#include "runtime/service/SMAssistantImpl.h"
#include "runtime/settings/SMGlobalInfo.h"
#include "runtime/settings/SMXMLParser.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/table/ExceptionSessionChecker.h"
#include "session/table/InvalidSessionAutoDeleter.h"
#include "session/worker/SMDealThread.h"
#include "statictype/SecurityObjectCache.h"
#include "statictype/StaticTypeCache.h"
#include "statictype/StaticTypeViewCache.h"
#include "statictype/managers/StaticTypeManagerImpl.h"
#include "statictype/managers/StaticTypeViewManagerImpl.h"
#include "transfer/TransferManager.h"
#include "user/accounts/UserManagerImpl.h"
#include "user/accounts/UserTimers.h"
#include "user/groups/UserGroupManagerImpl.h"

namespace Nerbsm {
namespace {

using namespace Nerbsac;

constexpr char kMessageFile[] = "sm.str";

/// A required step of the start has failed.
struct StartFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void require(bool done, const std::string& failure)
{
    if (!done) {
        throw StartFailure("SecurityControllerImpl::initialize>>" + failure);
    }
}

int reportFailure(const std::string& text)
{
    SM_TRACE(Failure, "%s", text);
    SM_TRACE(Failure, "%d:%s", kServiceFailed, text);
    return kServiceFailed;
}

void requireSetUp(int result, const std::string& step)
{
    if (result == kServiceDone) {
        SM_TRACE(Progress, "SecurityControllerImpl::initialize>>%s success", step);
    } else if (result == kServiceNotNeeded) {
        SM_TRACE(Progress, "SecurityControllerImpl::initialize>>not need to %s", step);
    } else {
        require(false, (result == kServiceFailed ? "fail to " : "unknown err when ") + step);
    }
}

bool isClosed(int result, const std::string& step)
{
    if (result == kServiceDone) {
        SM_TRACE(Progress, "SecurityControllerImpl::finalize>>%s success", step);
    } else if (result == kServiceFailed) {
        reportFailure("SecurityControllerImpl::finalize>>fail to " + step);
    } else {
        SM_TRACE(Failure, "SecurityControllerImpl::finalize>>unknown err when %s", step);
    }
    return result == kServiceDone;
}

void loadMessages()
{
    const std::filesystem::path file = SMXMLParser::localeFile(kMessageFile);
    if (NerbAddResFileWithAbsolute(file) == 0) {
        SM_TRACE(Progress, "SecurityControllerImpl::initialize>>load mul str fail!, %s", file);
        SMXMLParser::warnUnreadable(file);
        tellOperator(OperatorNotice::MessageFileMissing);
    }
}

void openDatabase()
{
    require(SMDBEngine::Instance()->SMDBInit(), "SMDBInit fail");
    if (!SMGlobalInfo::getLDAPServerSupportSSOFlag()) {
        SMDBEngine::clearAllLdapUserPwd();
    }
}

void createObjects()
{
    DomainManagerSingleton::create();
    UserGroupManagerSingleton::create();
    UserManagerSingleton::create();
    StaticTypeManagerSingleton::create();
    StaticTypeViewManagerSingleton::create();
    SessionManagerSingleton::create();

    SMPwdPolicyChker& checker = SMPwdPolicyChkerSingleton::create();
    require(checker.initSMPasswordPolicys(true) != -1, "initSMPasswordPolicys fail");
    checker.setPasswordEncryptAlgFlag(SMGlobalInfo::getPasswordEncrypAlgFlag());

    AccessManagerSingleton::create();
    SMAssistantSingleton::create();
    SMTovinManagerImpl::instance();
    TransferManagerSingleton::create();
    NerbDBConnPool* pool = DBConnMgrSingleton::instance()->getDBConnPool();
    StaticTypeCacheSingleton::create(pool);
    StaticTypeViewCacheSingleton::create();
    SecurityObjectCacheSingleton::create(pool);

    if (SMEventConsumerProxySingleton::create().initialize() == -1) {
        SM_TRACE(Failure, "SecurityControllerImpl::initialize>>SMEventConsumerProxySingleton register fail");
        tellOperator(OperatorNotice::EventsNotReceived);
    }
}

bool localInitialize()
{
    if (AccessManagerSingleton::instance()->init() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Failure, "SecurityControllerImpl::localInitialize>>SM Database initialization failure");
        return false;
    }
    const SMStatus status = SMRelCacheMgr::instance()->initialize();
    if (status != SMStatus::Loaded && status != SMStatus::NoUsersOrGroups) {
        SM_TRACE(Failure, "SecurityControllerImpl::localInitialize>>SM initialization failure, status is %d", status);
        return false;
    }
    if (!DomainManagerSingleton::instance()->initialize() || !UserGroupManagerSingleton::instance()->initialize() ||
        !UserManagerSingleton::instance()->initialize()) {
        SM_TRACE(Failure, "SecurityControllerImpl::localInitialize>>SM Model initialization failure");
        return false;
    }
    CommandAccessRelationMgr::instance();
    return true;
}

void upgradeOldData()
{
    SM_TRACE(Progress, "SecurityControllerImpl::initialize>>upgrade for support ManagedAccess Type...");
    try {
        DomainManagerSingleton::instance()->upgradeToSupportMA();
    } catch (const SM_DB_ERROR&) {
        require(false, "upgrade old data failure, database error!!!");
    } catch (const CORBA::Exception&) {
        require(false, "upgradeToSupportMA corba exception occurred");
    } catch (...) {
        SM_TRACE(Failure, "SecurityControllerImpl::initialize>>upgradeToSupportMA exception occurred");
    }
}

void deleteObjects()
{
    SMEventConsumerProxySingleton::destroy();
    CommandAccessRelationMgr::destroy();
    SMAssistantSingleton::destroy();
    TransferManagerSingleton::destroy();
    SMTovinManagerImpl::destroy();
    DomainManagerSingleton::destroy();
    UserGroupManagerSingleton::destroy();
    UserManagerSingleton::destroy();
    StaticTypeManagerSingleton::destroy();
    StaticTypeViewManagerSingleton::destroy();
    SMPwdPolicyChkerSingleton::destroy();
    SessionManagerSingleton::destroy();
    AccessManagerSingleton::destroy();
    // These three go with the access engine, but exist before it does.
    StaticTypeCacheSingleton::destroy();
    StaticTypeViewCacheSingleton::destroy();
    SecurityObjectCacheSingleton::destroy();
    SMEventManagerSingleton::destroy();
    SMRelCacheMgr::release().reset();

    SMTaskIDGenerator::destroy();
    SMManagerBase::cleanup();
    SMDBEngine::destory();
    DBConnMgrSingleton::destroy();
    SMIteratorMgr::destroy();
    SMServiceState::destroy();
    SMServiceTokenLibMgr::destroy();
    SMSchedulerSingleton::destroy();
    SMGlobalInfo::reset();
}

template <class Holder>
void stopTimerOf()
{
    if (auto* owner = Holder::instance()) {
        owner->stopTimer();
    }
}

} // namespace

SecurityControllerImpl::SecurityControllerImpl()
{
    SMSchedulerSingleton::create().start();
}

SecurityControllerImpl::~SecurityControllerImpl()
{
    try {
        // Even a failed start may have left the loader running; and timers post to the worker.
        SMServiceState::instance()->setStopping();
        stopAllTimers();
        SMEventConsumerProxySingleton::destroy();
        SMDealThread::destroy();
        if (m_initialized) {
            SecurityControllerImpl::finalize();
        }
        if (auto* users = UserManagerSingleton::instance(); users && !users->finalize()) {
            SM_TRACE(Failure, "SecurityControllerImpl::~SecurityControllerImpl>>UserManagerSingleton fail");
        }
        deleteObjects();
    } catch (...) {
        SM_TRACE(Failure, "SecurityControllerImpl::~SecurityControllerImpl>>Some Error while stopping service");
    }
}

int SecurityControllerImpl::initialize(std::string, std::string, std::string, std::string, Parameters params)
{
    try {
        start(params);
        return kServiceDone;
    } catch (const StartFailure& failure) {
        return reportFailure(failure.what());
    } catch (...) {
        return reportFailure("SecurityControllerImpl::initialize>> exception occurred");
    }
}

void SecurityControllerImpl::start(const Parameters& params)
{
    loadMessages();
    require(params.contains("dbtag"), "Fail to get database tag name from input parameter");
    SMGlobalInfo::_dbtag = params.at("dbtag");
    SM_TRACE(Detail, "SecurityControllerImpl::initialize>>SM Database tag:%s", SMGlobalInfo::_dbtag);

    SMEventManagerSingleton::create().initialize(Nerbem::ServiceClient);
    SM_TRACE(Progress, "SecurityControllerImpl::initialize>>Initializing SecurityControllerImpl...");
    initTimeZone();
    SMGlobalInfo::init();
    openDatabase();

    SM_TRACE(Progress, "SecurityControllerImpl::initialize>>Initializing SMService...");
    createObjects();
    setUpEarly();
    require(localInitialize(), "SM Initialization failure");
    require(SessionCenterSingleton::instance()->LoadAllSessionID(), " LoadAllSessionID fail");
    upgradeOldData();
    startAccessTimers();
    setUpReady(params);

    m_initialized = true;
    SMDealThread::instance()->setTimeOutValue(DBConnMgrSingleton::instance()->getDBConnPool()->lockTimeout());
    SMDealThread::instance()->open();
    SMServiceState::instance()->setRunning();
    startAllTimers();
}

void SecurityControllerImpl::setUpEarly()
{
    MRBParameters early{SetUpPhase::Early};
    requireSetUp(initMRBEnv(&early), "initMRBEnv preInit");
    requireSetUp(initCorbaEnv(&early.phase), "initCorbaEnv preInit");
}

void SecurityControllerImpl::setUpReady(const Parameters& params)
{
    if (!params.contains("moduleid")) {
        throw StartFailure("module id is empty !");
    }
    MRBParameters ready{SetUpPhase::Ready, static_cast<std::int16_t>(toInt(params.at("moduleid")))};
    requireSetUp(initMRBEnv(&ready), "initMRBEnv");
    requireSetUp(initCorbaEnv(&ready.phase), "initCorbaEnv");
    requireSetUp(initAsnEnv(nullptr), "initAsnEnv");
}

int SecurityControllerImpl::finalize()
{
    SM_TRACE(Detail, "SecurityControl finalize()");
    SMServiceState::instance()->setStopping();
    stopAllTimers();
    if (!isClosed(finiMRBEnv(nullptr), "finiMRBEnv") || !isClosed(finiAsnEnv(nullptr), "finiAsnEnv") ||
        !isClosed(finiCorbaEnv(nullptr), "finiCorbaEnv")) {
        return kServiceFailed;
    }
    NerbRemoveResFile(kMessageFile);
    return kServiceDone;
}

void SecurityControllerImpl::waitUntilLoaded()
{
    SMSchedulerSingleton::instance()->runDueTimers();
}

void SecurityControllerImpl::startAccessTimers()
{
    m_loader = std::make_unique<StaticTypeViewCacheLoder>();
}

void SecurityControllerImpl::startAllTimers()
{
    m_exceptionalSessions = std::make_unique<ExceptionSessionChecker>();
    SessionCenterSingleton::instance()->startTimer();
    SessionManagerSingleton::instance()->startTimer();
    SMEAMManagerSingleton::instance()->startTimer();
    m_lockedUserAlarms = std::make_unique<UserLockedClearSender>();
    UserManagerSingleton::instance()->startTimer();
    AccessCenterSingleton::instance()->startTimer();
    m_invalidSessions = std::make_unique<InvalidSessionAutoDeleter>();
    m_passwordCache = std::make_unique<UserCachePwdSync>();
    m_iteratorCleaning = std::make_unique<SMStringIteratorTimingTask>();
    TransferManagerSingleton::instance()->startTimer();
}

// Cancelling a timer waits for its running callback, so no callback outlives its object.
void SecurityControllerImpl::stopAllTimers()
{
    stopTimerOf<TransferManagerSingleton>();
    m_exceptionalSessions.reset();
    stopTimerOf<SessionCenterSingleton>();
    stopTimerOf<SessionManagerSingleton>();
    stopTimerOf<SMEAMManagerSingleton>();
    m_loader.reset();
    m_lockedUserAlarms.reset();
    m_invalidSessions.reset();
    m_passwordCache.reset();
    m_iteratorCleaning.reset();
    stopTimerOf<UserManagerSingleton>();
    stopTimerOf<AccessCenterSingleton>();
    SMSchedulerSingleton::instance()->stop();
}

} // namespace Nerbsm

Nerbsac::NerbServiceEx* create_serviceex()
{
    return new Nerbsm::SecurityControllerImpl;
}

const char* getVersion(const std::string& name)
{
    return name == "SecurityController" ? "Nerb-C SecurityService  Nov  1 2013 09:45:01" : "";
}
