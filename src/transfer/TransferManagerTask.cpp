#include <limits>

#include "framework/ProcessLocks.h"
#include "framework/audit/AuditText.h"
#include "framework/token/RandomText.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "platform/os/Clock.h"
#include "platform/os/LockOrder.h"
#include "platform/os/Utf8.h"
#include "runtime/OperatorNotice.h"
#include "session/SessionCenter.h"
#include "transfer/AutoWriteLog.h"
#include "transfer/TransferManager.h"

namespace Nerbsm {
namespace {

constexpr std::int64_t kLongestTask = 30 * kSecondsPerMinute;
constexpr int kWrongPasswordsToLock = 10;

void addCause(AutoWriteLog& log, LogResult reason)
{
    log.addDetailLine(labelled(LogResult::ProbableCause, textOf(reason)));
}

int drawTaskID()
{
    int id = 0;
    while (id == 0) {
        id = static_cast<int>(getTimeSeededRand() & std::numeric_limits<std::int32_t>::max());
    }
    return id;
}

} // namespace

void TransferManager::startTimer()
{
    scheduleTimer(kSecondsPerMinute, 3 * kSecondsPerMinute);
}

int TransferManager::handle_timeout(const ACE_Time_Value&, const void*)
{
    Nerb::LockOrder::beforeOuterWait("the transfer manager's task lock");
    const std::lock_guard lock(m_taskMutex);
    handleReleaseOperationLock();
    handleEndTaskOutTime();
    return 0;
}

void TransferManager::startTask(const SecurityToken& token, int taskType, int& taskID)
{
    SM_TRACE(Progress, "TransferManager::startTask>>startTask begin, taskType:%d", taskType);
    AutoWriteLog log(token, taskType);
    checkAccessForTransfer(token, log);

    Nerb::LockOrder::beforeOuterWait("the transfer manager's task lock");
    const std::lock_guard lock(m_taskMutex);
    checkTaskMayStart(token, log);
    log.setEnabled(false);
    taskID = m_taskID = drawTaskID();
    m_state = TaskState::Running;
    m_task = {Clock::now(), taskType, token};
    SessionCenterSingleton::instance()->setRunningTaskSessionID(SMToken(token).getSessionID());
    SM_TRACE(Progress, "TransferManager::startTask>>startTask end");
}

void TransferManager::checkTaskMayStart(const SecurityToken& token, AutoWriteLog& log) const
{
    if (m_state == TaskState::Running) {
        if (SessionCenterSingleton::instance()->isTaskRunning()) {
            addCause(log, LogResult::TransferTaskRunning);
            SM_TRACE(Failure, "TransferManager::startTask>>there is a task is running,sessionid is %d",
                     SMToken(token).getSessionID());
            throw SM_TASK_IS_RUNNING();
        }
        SM_TRACE(Failure, "TransferManager::startTask>>preTtoken:%s", SMToken(token).getPrintInfo());
    } else if (m_state == TaskState::Locked) {
        if (const std::int64_t left = m_lockTime + kSecondsPerDay - Clock::now(); left > 0) {
            addCause(log, LogResult::OperationLocked);
            SM_TRACE(Failure, "TransferManager::startTask>>the task TimeOfUnlock %s", std::to_string(left));
            throw SM_TASK_IS_LOCKED(std::to_string(left).c_str());
        }
        SM_TRACE(Progress, "TransferManager::startTask>>the locked task exceed one day, auto unlock");
    }
}

void TransferManager::endTask(const SecurityToken& token, int taskID, int result, const std::string& errorDescription)
{
    SM_TRACE(Progress, "TransferManager::endTask>>endTask begin, result %d", result);
    AutoWriteLog log(token, runningTaskType());
    checkAccessForTransfer(token, log);

    Nerb::LockOrder::beforeOuterWait("the transfer manager's task lock");
    const std::lock_guard lock(m_taskMutex);
    closeTask(taskID, errorDescription, log, "TransferManager::endTask");
    const auto outcome = static_cast<AuditResult>(result);
    log.setResult(outcome);
    log.setEnabled(outcome >= AuditResult::Success && outcome <= AuditResult::PartialSuccess);
    SM_TRACE(Progress, "TransferManager::endTask>>endTask end");
}

void TransferManager::wrongPwdEndTask(const SecurityToken& token, int taskID, const std::string& errorDescription,
                                      int& wrongPasswords)
{
    SM_TRACE(Progress, "TransferManager::wrongPwdEndTask>>wrongPwdEndTask begin");
    AutoWriteLog log(token, runningTaskType());
    checkAccessForTransfer(token, log);

    Nerb::LockOrder::beforeOuterWait("the transfer manager's task lock");
    const std::lock_guard lock(m_taskMutex);
    closeTask(taskID, errorDescription, log, "TransferManager::wrongPwdEndTask");
    if (m_task.type == kExport) {
        wrongPasswords = 0;
        SM_TRACE(Progress, "TransferManager::wrongPwdEndTask>>task is export");
        return;
    }

    const std::int64_t now = Clock::now();
    wrongPasswords = m_wrongPasswords = now - m_lockTime < kSecondsPerDay ? m_wrongPasswords + 1 : 1;
    m_lockTime = now;
    if (m_wrongPasswords >= kWrongPasswordsToLock) {
        m_state = TaskState::Locked;
        tellOperator(OperatorNotice::TransfersLocked);
        const std::string seconds = std::to_string(kSecondsPerDay);
        SM_TRACE(Failure, "TransferManager::wrongPwdEndTask>>the taslk TimeOfUnlock %s", seconds);
        throw SM_TASK_IS_LOCKED(seconds.c_str());
    }
    SM_TRACE(Progress, "TransferManager::wrongPwdEndTask>>wrongPwdEndTask end");
}

void TransferManager::closeTask(int taskID, const std::string& errorDescription, AutoWriteLog& log, const char* caller)
{
    if (m_state == TaskState::Locked) {
        SM_TRACE(Failure, "%s>>the task has been locked", caller);
        throw SM_TASK_IS_LOCKED("");
    }
    if (taskID != m_taskID || m_taskID == 0) {
        addCause(log, LogResult::UnknownTransferTask);
        SM_TRACE(Failure, "%s>>taskID not exist", caller);
        throw SM_TASKID_NOT_EXIST();
    }
    log.addDetailLine(widen(errorDescription));
    log.appendTaskTimeInfo(static_cast<std::int32_t>(m_task.startTime));
    m_taskID = 0;
    m_state = TaskState::Idle;
}

int TransferManager::runningTaskType() const
{
    Nerb::LockOrder::beforeOuterWait("the transfer manager's task lock");
    const std::lock_guard lock(m_taskMutex);
    return m_task.type;
}

bool TransferManager::isSSAUser(const SecurityToken& token)
{
    return !getSMCacheMgr()->GetMyMngSSAGroups(SMToken(token).getUserName()).empty();
}

void TransferManager::checkAccessForTransfer(const SecurityToken& token, AutoWriteLog& log)
{
    const auto refuse = [&](LogResult reason, const char* why) {
        addCause(log, reason);
        SM_TRACE(Failure, "TransferManager::checkAccessForTransfer>>%s", why);
    };
    if (isSSAUser(token)) {
        refuse(LogResult::ExceedRight, "SSA User have no right to execute the task!");
        throw SM_EXCEED_RIGHT();
    }
    try {
        const ReadGuard guard(AccessMutex);
        checkSMToken(token);
        checkSMAccess(token, L"createUser");
    } catch (const SM_INVALID_TOKEN&) {
        refuse(LogResult::InvalidToken, "invallid token");
        throw;
    } catch (const SM_EXCEED_RIGHT&) {
        refuse(LogResult::ExceedRight, "the token exceed right");
        throw;
    } catch (...) {
        refuse(LogResult::UnknownException, "unexcept exception occur");
        throw CORBA::UNKNOWN();
    }
}

void TransferManager::handleReleaseOperationLock()
{
    const std::int64_t now = Clock::now();
    if (now - m_lockTime < kSecondsPerDay) {
        SM_TRACE(Progress, "TransferManager::handleReleaseOperationLock>>last locked time less than ONE_DAY_TIME");
        return;
    }
    m_wrongPasswords = 0;
    m_lockTime = now;
    if (m_state != TaskState::Locked) {
        SM_TRACE(Progress, "TransferManager::handleReleaseOperationLock>>not exist locked task");
        return;
    }
    m_state = TaskState::Idle;
    tellOperator(OperatorNotice::TransfersUnlocked);
    SM_TRACE(Progress, "TransferManager::handleReleaseOperationLock>>the task is unlocked");
}

void TransferManager::handleEndTaskOutTime()
{
    if (m_state != TaskState::Running) {
        SM_TRACE(Progress, "TransferManager::handleEndTaskOutTime>>not exist running task");
        return;
    }
    if (Clock::now() - m_task.startTime < kLongestTask) {
        SM_TRACE(Progress, "TransferManager::handleEndTaskOutTime>>running time less than 30*ONE_MIN_TIME");
        return;
    }
    AutoWriteLog log(m_task.owner, m_task.type);
    addCause(log, LogResult::TransferTaskTimedOut);
    log.appendTaskTimeInfo(static_cast<std::int32_t>(m_task.startTime));
    SM_TRACE(Failure, "TransferManager::handleEndTaskOutTime>>task:%d timeout.", m_taskID);
    m_taskID = 0;
    m_state = TaskState::Idle;
}

} // namespace Nerbsm
