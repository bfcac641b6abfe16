/*
 * Passes an edit's undo steps to the thread's transaction when the edit ends.
 */
#include "db/core/CacheEdit.h"

#include "db/core/SMDBTransactionManager.h"

namespace Nerbsm {

CacheEdit::CacheEdit(RWLock& lock) : m_lock(lock), m_undoable(SMDBTransactionManager::inTransaction()), m_guard(lock) {}

CacheEdit::~CacheEdit()
{
    if (m_steps.empty()) {
        return;
    }
    // Registered while m_guard still holds the lock. The lock is captured by reference because the
    // edit no longer exists at rollback.
    SMDBTransactionManager::onRollback([&lock = m_lock, steps = std::move(m_steps)] {
        const WriteGuard guard(lock);
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
            (*step)();
        }
    });
}

} // namespace Nerbsm
