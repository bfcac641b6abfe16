#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/RWLock.h"

namespace Nerbsm {

/// One change of a cache. It holds the cache's lock for writing and, when the thread has a transaction of
/// SMDBTransactionManager open, sees to it that a rollback takes the change back.
///
/// The cache must outlive the transaction.
class CacheEdit {
public:
    explicit CacheEdit(RWLock& lock);
    ~CacheEdit();

    CacheEdit(const CacheEdit&) = delete;
    CacheEdit& operator=(const CacheEdit&) = delete;

    /// False outside a transaction, where remembering the old state would be wasted work.
    bool isUndoable() const { return m_undoable; }

    /// Notes how to take one step back. A rollback runs the steps newest first, under the cache's write lock.
    template <typename Step>
    void onUndo(Step&& step)
    {
        if (m_undoable) {
            m_steps.emplace_back(std::forward<Step>(step));
        }
    }

    /// Gives a member of the cache a new value.
    template <typename Value>
    void assign(Value& member, std::type_identity_t<Value> value)
    {
        const auto old = std::make_shared<Value>(std::exchange(member, std::move(value)));
        onUndo([&member, old] { member = std::move(*old); });
    }

    /// Gives a flag that readers may read without the lock a new value.
    template <typename Value>
    void assign(std::atomic<Value>& member, std::type_identity_t<Value> value)
    {
        const Value old = member.exchange(value);
        onUndo([&member, old] { member = old; });
    }

    /// To be called before the entry of a map of the cache is created, changed or erased.
    template <typename Map>
    void remember(Map& map, const typename Map::key_type& key)
    {
        if (!m_undoable) {
            return;
        }
        if (const auto entry = map.find(key); entry != map.end()) {
            onUndo([&map, key, old = entry->second]() mutable { map.insert_or_assign(key, std::move(old)); });
        } else {
            onUndo([&map, key] { map.erase(key); });
        }
    }

private:
    RWLock& m_lock;
    const bool m_undoable;
    std::vector<std::function<void()>> m_steps;
    WriteGuard m_guard;
};

} // namespace Nerbsm
