#pragma once

#include <pthread.h>

#include <array>
#include <cstddef>

namespace Nerb {

/// The reader/writer lock used throughout.
///
/// - A waiting writer holds off new readers, so steady access checks cannot delay a revocation.
/// - Writers and readers take turns: the readers that waited while a writer held the lock enter before the next writer.
///   Writers are admitted one at a time, and a writer's release hands each shard to the readers queued at it, since no
///   other writer waits there yet; a reader that queued while the lock was drained holds the first shard until it
///   holds its own.
/// - Readers on different threads write to different cache lines: a reader takes one shard, a writer all.
/// - A holder may take the lock again for reading, and a writer again for writing. A reader that asks to write
///   would wait for itself: that throws std::logic_error.
///
/// The thread that acquired the lock releases it. The calls answer 0, so ACE's guards accept the lock too.
///
/// A process-wide lock that comes before the database's locks in the order has an `outerName`: waiting for it inside a
/// transaction of the database is a breach of the order, which `LockOrder` traces and counts. A writer of such a lock
/// waits at most for what is left of its call's budget (`CallBudget`), and then throws `LockTimeout`, holding nothing
/// of it: the readers that queued behind it go on at once. Readers wait as long as the writer ahead of them holds.
class RWLock {
public:
    explicit RWLock(const char* outerName = nullptr);
    ~RWLock();
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    int acquire_read();
    /// Throws `LockTimeout` as told above.
    int acquire_write();
    int release();

    /// Whether the calling thread holds the lock for writing.
    bool isWriter() const;
    /// The writers that hold the lock or wait for their turn at it, for a test that must know that a writer waits.
    std::size_t writersInLine() const;
    /// Whether the calling thread holds, for reading or writing, a lock that has an `outerName`: one that other calls
    /// may be waiting for.
    static bool holdsOuterLock();

private:
#ifdef __SANITIZE_THREAD__
    static constexpr std::size_t kShards = 1; // the sanitizer tracks only 64 held locks
#else
    static constexpr std::size_t kShards = 8;
#endif

    struct alignas(128) Shard {
        pthread_rwlock_t lock;
    };

    /// Waits at the first shard for the writer that drains the lock, and takes the reader's own shard before it lets
    /// go of the first: a writer takes the first shard before any other, so the next writer cannot come between.
    void readBehindWriter(Shard& own);

    std::array<Shard, kShards> m_shards;
    const char* m_outerName;
};

/// Holds a lock until the end of the scope, or until `release`.
template <int (RWLock::*acquire)()>
class [[nodiscard]] RWGuard {
public:
    explicit RWGuard(RWLock& lock) : m_lock(&lock) { (lock.*acquire)(); }
    ~RWGuard() { release(); }
    RWGuard(const RWGuard&) = delete;
    RWGuard& operator=(const RWGuard&) = delete;

    void release()
    {
        if (m_lock) {
            m_lock->release();
            m_lock = nullptr;
        }
    }

private:
    RWLock* m_lock;
};

using ReadGuard = RWGuard<&RWLock::acquire_read>;
using WriteGuard = RWGuard<&RWLock::acquire_write>;

} // namespace Nerb

namespace Nerbsm {
using Nerb::ReadGuard;
using Nerb::RWLock;
using Nerb::WriteGuard;
} // namespace Nerbsm
