#include "db/core/SMDBTransactionManager.h"

#include <algorithm>
#include <chrono>
#include <ranges>

#include "db/core/IDGenerator.h"
#include "db/core/SMDBManager.h"
#include "platform/log/Trace.h"
#include "platform/os/CallBudget.h"
#include "platform/os/LockOrder.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "platform/sql/NerbDBConnPool.h"

namespace Nerbsm {
namespace {

std::uintptr_t addressOf(const SAPooledConnection* connection)
{
    return reinterpret_cast<std::uintptr_t>(connection);
}

template <class T>
void moveTo(std::vector<T>& target, std::vector<T>& source)
{
    target.insert(target.end(), std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
}

void giveBack(const std::vector<std::int32_t>& ids)
{
    if (auto* generator = IDGeneratorSingleton::instance()) {
        for (const std::int32_t id : ids) {
            generator->give(id);
        }
    }
}

/// The database has had its say by now, so one failing action must not hold up the others.
template <class Actions>
void runAll(const Actions& actions)
{
    for (const auto& action : actions) {
        try {
            action();
        } catch (...) {
            SM_TRACE(Failure, "SMDBTransactionManager>>an action at the end of the transaction failed");
        }
    }
}

std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::floor<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
}

constexpr char kNotStarted[] = "Fail to start SM DB Transaction";
constexpr char kLockNotFree[] = "the transaction manager's lock was not free within lockTimeout";

/// Until when the calling thread waits for the lock and then for the database's locks: the rest of its call's budget,
/// or one lockTimeout from now for a thread without a budget.
std::chrono::steady_clock::time_point waitsEnd(std::chrono::milliseconds lockTimeout)
{
    return Nerb::CallBudget::deadline().value_or(std::chrono::steady_clock::now() + lockTimeout);
}

/// How many holds of a transaction manager's lock the calling thread keeps.
constinit thread_local int lockHolds = 0;

/// Before a thread that does not hold the lock yet waits for it.
void awaitLock()
{
    if (lockHolds == 0) {
        Nerb::LockOrder::beforeOuterWait("the transaction manager's lock");
    }
}

/// After the thread has taken the lock once more.
void countHold()
{
    if (++lockHolds == 1) {
        Nerb::LockOrder::enterTransactionLock();
    }
}

/// After the thread has freed one of its holds.
void countRelease()
{
    if (--lockHolds == 0) {
        Nerb::LockOrder::leaveTransactionLock();
    }
}

/// Holds the lock of a thread that holds it already, while its transaction ends; the follow-ups and undos then run
/// under it, so their waits count as they would inside the transaction.
class EndingHold {
public:
    explicit EndingHold(Nerb::QueuedMutex& lock) : m_guard(lock) { countHold(); }
    ~EndingHold() { countRelease(); }
    EndingHold(const EndingHold&) = delete;
    EndingHold& operator=(const EndingHold&) = delete;

private:
    std::lock_guard<Nerb::QueuedMutex> m_guard;
};

} // namespace

SMDBTransactionManager::SMDBTransactionManager() = default;

SMDBTransactionManager::~SMDBTransactionManager() = default;

short SMDBTransactionManager::init(NerbDBConnPool* pool)
{
    m_pool = pool;
    return SMGlobalInfo::SUCCESS;
}

short SMDBTransactionManager::startTransaction(const std::vector<SMDBManager*>& managers, short transID)
{
    if (m_pool == nullptr) {
        SM_TRACE(Failure, "startTransaction() in SMDBTransactionManager:_transaction is  null");
        return SMGlobalInfo::FAILURE;
    }
    if (transID == kNoTransaction) {
        SM_TRACE(Failure, "startTransaction() in SMDBTransactionManager:ID ==0start transaction id == 0");
        return SMGlobalInfo::FAILURE;
    }

    // A transaction waits for this lock and then for the database's locks out of one budget: the thread that holds
    // it may itself be waiting for a lock that another program holds.
    const auto deadline = waitsEnd(m_pool->lockTimeout());
    awaitLock();
    std::unique_lock lock(m_lock, deadline);
    if (!lock.owns_lock()) {
        SM_TRACE(Failure, "SMDBTransactionManager::startTransaction>>%s", kLockNotFree);
        return SMGlobalInfo::FAILURE;
    }
    SM_TRACE(Progress, "//acquire transactionMutex;");
    auto holder = std::make_unique<NerbAutoTransaction>(m_pool);
    SAPooledConnection* connection = holder->getConnPtr();
    if (!connection->isConnected()) {
        SM_TRACE(Failure, "SMDBTransactionManager::startTransaction>>connect db error");
        return SMGlobalInfo::FAILURE;
    }
    try {
        connection->BeginTrans(timeLeft(deadline));
    } catch (const SAException& error) {
        traceDBError("SMDBTransactionManager::startTransaction", error);
        return SMGlobalInfo::FAILURE;
    }

    m_holders.push_back(std::move(holder));
    m_levels.emplace_back().transID = transID;
    m_owner = std::this_thread::get_id();
    lock.release();
    countHold();

    SM_TRACE(Progress, "start transaction of the connect address:%ld", addressOf(connection));
    for (const SMDBManager* manager : managers) {
        SM_TRACE(Detail, "SMDBTransactionManager::startTransaction>>with %s", manager->getName());
    }
    return SMGlobalInfo::SUCCESS;
}

short SMDBTransactionManager::commitTransaction(short transID)
{
    if (!isOpen(transID)) {
        SM_TRACE(Failure, "commitTransaction() in SMDBTransactionManager:commit transaction id no exist");
        return SMGlobalInfo::UNKNOWN;
    }
    const EndingHold untilTheCachesFollow(m_lock);
    SAPooledConnection* connection = m_holders.back()->getConnPtr();
    try {
        connection->Commit();
    } catch (const SAException& error) {
        SM_TRACE(Progress,
                 "SMDBTransactionManager::commitTransaction(transID):commit transaction fail, connection address:%ld",
                 addressOf(connection));
        traceDBError("SMDBTransactionManager::commitTransaction", error);
        undo(closeLevel());
        return SMGlobalInfo::DBERROR;
    }
    SM_TRACE(Progress,
             "SMDBTransactionManager::commitTransaction(transID):commit transaction of the connect address:%ld",
             addressOf(connection));
    keep(closeLevel());
    return SMGlobalInfo::SUCCESS;
}

short SMDBTransactionManager::rollbackTransaction(short transID)
{
    if (!isOpen(transID)) {
        SM_TRACE(Failure, "rollbackTransaction() in SMDBTransactionManager:rollback transaction id no exist");
        return SMGlobalInfo::UNKNOWN;
    }
    const EndingHold untilTheCachesFollow(m_lock);
    m_holders.back()->getConnPtr()->Rollback();
    undo(closeLevel());
    return SMGlobalInfo::SUCCESS;
}

SMDBTransactionManager::TransactionInfo* SMDBTransactionManager::getTransactionInfo(short)
{
    return ownsTransaction() ? &m_levels.back() : nullptr;
}

bool SMDBTransactionManager::inTransaction()
{
    const auto* manager = SMDBTransactionManagerSingleton::instance();
    return manager != nullptr && manager->ownsTransaction();
}

void SMDBTransactionManager::onRollback(Action undo)
{
    if (inTransaction()) {
        SMDBTransactionManagerSingleton::instance()->m_levels.back().undos.push_back(std::move(undo));
    }
}

void SMDBTransactionManager::onCommit(Action action)
{
    if (inTransaction()) {
        SMDBTransactionManagerSingleton::instance()->m_levels.back().followUps.push_back(std::move(action));
    } else {
        action();
    }
}

SAPooledConnection* SMDBTransactionManager::acquireConnection(short transID, std::string_view caller)
{
    if (transID != kNoTransaction && m_pool == nullptr) {
        throw SAException("exist no transaction");
    }
    if (transID != kNoTransaction && !isOpen(transID)) {
        SM_TRACE(Failure, "acquireConnection() in SMDBTransactionManager:acquireConnection of transaction id no exist");
        throw SAException("transaction id not exist");
    }

    // A call's statement outside a transaction may queue behind the worker's transaction, which waits for another
    // program's lock: it waits out of its budget too.
    awaitLock();
    std::unique_lock lock(m_lock, std::defer_lock);
    if (const auto deadline = Nerb::CallBudget::deadline()) {
        if (!lock.try_lock_until(*deadline)) {
            SM_TRACE(Failure, "SMDBTransactionManager::acquireConnection>>%s", kLockNotFree);
            throw SAException(SA_Library_Error, SAException::kLockTimeout, SAException::kNone, kLockNotFree);
        }
    } else {
        lock.lock();
    }
    SM_TRACE(Progress, "acquire transactionMutex");
    auto holder = std::make_unique<NerbAutoTransaction>(m_pool, caller);
    if (!holder->getConnPtr()->isConnected()) {
        SM_TRACE(Failure, "SMDBTransactionManager::acquireConnection>>connect db error");
        throw SAException("connect db error");
    }
    m_holders.push_back(std::move(holder));
    lock.release();
    countHold();
    return m_holders.back()->getConnPtr();
}

short SMDBTransactionManager::releaseConnection()
{
    m_holders.pop_back();
    m_lock.unlock();
    countRelease();
    SM_TRACE(Progress, "release transactionMutex");
    return SMGlobalInfo::SUCCESS;
}

SMDBTransactionManager::Level SMDBTransactionManager::closeLevel()
{
    Level level = std::move(m_levels.back());
    m_levels.pop_back();
    if (m_levels.empty()) {
        m_owner = std::thread::id();
    }
    releaseConnection();
    return level;
}

void SMDBTransactionManager::keep(Level level)
{
    if (m_levels.empty()) {
        giveBack(level.freedIDs);
        runAll(level.followUps);
        return;
    }
    // A nested transaction still shares the fate of the one around it.
    Level& outer = m_levels.back();
    moveTo(outer.newIDs, level.newIDs);
    moveTo(outer.freedIDs, level.freedIDs);
    moveTo(outer.undos, level.undos);
    moveTo(outer.followUps, level.followUps);
}

void SMDBTransactionManager::undo(const Level& level)
{
    giveBack(level.newIDs);
    // An undo is not itself a change for an enclosing transaction to undo.
    const auto owner = m_owner.exchange(std::thread::id());
    runAll(std::views::reverse(level.undos));
    m_owner = owner;
}

auto_transaction::auto_transaction(const std::vector<SMDBManager*>& managers)
    : m_pending(SMDBTransactionManagerSingleton::instance()->startTransaction(managers, kTransaction) ==
                SMGlobalInfo::SUCCESS)
{
}

auto_transaction::~auto_transaction()
{
    if (m_pending) {
        SMDBTransactionManagerSingleton::instance()->rollbackTransaction(kTransaction);
    }
}

SMDBResult auto_transaction::begun() const
{
    return m_pending ? SMDBResult::success() : SMDBResult::dbError(kNotStarted);
}

SMDBResult auto_transaction::commit()
{
    if (!std::exchange(m_pending, false)) {
        return SMDBResult::dbError(kNotStarted);
    }
    const short code = SMDBTransactionManagerSingleton::instance()->commitTransaction(kTransaction);
    return code == SMGlobalInfo::SUCCESS ? SMDBResult::success() : SMDBResult::dbError("commit transaction fail");
}

} // namespace Nerbsm
