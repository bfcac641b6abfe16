#include "platform/os/RWLock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/os/CallBudget.h"
#include "platform/os/LockOrder.h"

namespace Nerb {
namespace {

struct Hold {
    const RWLock* lock;
    unsigned depth;
    bool writing;
};

/// The locks that one thread holds. Plain data, so that reaching it needs no first-use test.
struct Holder {
    std::array<Hold, 24> holds;
    std::size_t count;
    unsigned number; // 0 until the thread first reads

    Hold* find(const RWLock* lock)
    {
        for (std::size_t i = count; i-- > 0;) {
            if (holds[i].lock == lock) {
                return &holds[i];
            }
        }
        return nullptr;
    }

    void add(const RWLock* lock, bool writing)
    {
        holds.at(count) = {lock, 1, writing};
        ++count;
    }

    void remove(Hold& hold) { hold = holds[--count]; }

    /// Numbers the thread at its first read, so that its reads go to a shard of their own.
    std::size_t shard(std::size_t shards)
    {
        if (number == 0) {
            number = ++threadsSeen;
        }
        return number % shards;
    }

    static inline std::atomic<unsigned> threadsSeen{0};
};

/// Admits the writers of each lock one at a time, in the order of their arrival. Left to the system's lock, busy
/// writers would hand it to one another for ever, past a sleeping writer and past all readers.
class WriterQueue {
public:
    static WriterQueue& instance()
    {
        static WriterQueue* const queue = new WriterQueue; // locks are still taken while statics are destroyed
        return *queue;
    }

    /// False when `deadline` passed first; the writer has then left the queue.
    bool awaitTurn(const RWLock* lock, std::optional<CallBudget::Deadline> deadline)
    {
        std::condition_variable turn;
        std::unique_lock guard(m_mutex);
        m_places.push_back({lock, &turn});
        const auto admitted = [&] { return firstFor(lock)->turn == &turn; };
        if (!deadline) {
            turn.wait(guard, admitted);
        } else if (!turn.wait_until(guard, *deadline, admitted)) {
            m_places.erase(std::ranges::find(m_places, &turn, &Place::turn));
            return false;
        }
        firstFor(lock)->turn = nullptr;
        return true;
    }

    void passTurn(const RWLock* lock)
    {
        const std::lock_guard guard(m_mutex);
        m_places.erase(firstFor(lock));
        if (const auto next = firstFor(lock); next != m_places.end()) {
            next->turn->notify_one();
        }
    }

    std::size_t placesOf(const RWLock* lock)
    {
        const std::lock_guard guard(m_mutex);
        return static_cast<std::size_t>(std::ranges::count(m_places, lock, &Place::lock));
    }

private:
    struct Place {
        const RWLock* lock;
        std::condition_variable* turn; ///< null once the writer is admitted
    };

    std::vector<Place>::iterator firstFor(const RWLock* lock)
    {
        return std::ranges::find(m_places, lock, &Place::lock);
    }

    std::mutex m_mutex;
    std::vector<Place> m_places;
};

constinit thread_local Holder holder{};

/// Reaching a thread's variable in a shared library calls the loader, and the compiler repeats that call at every use,
/// even in a loop; a call of this function it cannot repeat, so an operation reaches its holder once.
[[gnu::noinline]] Holder& ownHolder()
{
    return holder;
}

/// Forgets the hold that a writer of `lock` noted before it waited, and throws `LockTimeout`.
[[noreturn]] void giveUp(Holder& self, const RWLock* lock, const char* name)
{
    self.remove(*self.find(lock));
    throw LockTimeout(name);
}

/// Takes a shard for writing, waiting until `deadline` at most.
bool writeLock(pthread_rwlock_t& lock, std::optional<CallBudget::Deadline> deadline)
{
    if (!deadline) {
        return pthread_rwlock_wrlock(&lock) == 0;
    }
#ifdef __SANITIZE_THREAD__
    // The sanitizer sees only the wait by the wall clock.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch() +
                            std::chrono::ceil<std::chrono::nanoseconds>(*deadline - CallBudget::Deadline::clock::now());
    constexpr auto wait = pthread_rwlock_timedwrlock;
#else
    const auto sinceEpoch = deadline->time_since_epoch();
    constexpr auto wait = [](pthread_rwlock_t* shard, const timespec* until) {
        return pthread_rwlock_clockwrlock(shard, CLOCK_MONOTONIC, until);
    };
#endif
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(sinceEpoch - seconds).count())};
    return wait(&lock, &until) == 0;
}

/// The lock whose writer holds the first shard and is taking the others. Its new readers queue at the first shard, so
/// that all shards drain at once and not one after another. Only a hint: the writer of another lock may overwrite it.
alignas(128) std::atomic<const RWLock*> beingDrained{nullptr};

} // namespace

RWLock::RWLock(const char* outerName) : m_outerName(outerName)
{
    pthread_rwlockattr_t preferWriters;
    pthread_rwlockattr_init(&preferWriters);
    pthread_rwlockattr_setkind_np(&preferWriters, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    for (Shard& shard : m_shards) {
        pthread_rwlock_init(&shard.lock, &preferWriters);
    }
    pthread_rwlockattr_destroy(&preferWriters);
}

RWLock::~RWLock()
{
    for (Shard& shard : m_shards) {
        pthread_rwlock_destroy(&shard.lock);
    }
}

int RWLock::acquire_read()
{
    Holder& self = ownHolder();
    if (Hold* hold = self.find(this)) {
        ++hold->depth;
        return 0;
    }
    if (m_outerName != nullptr) {
        LockOrder::beforeOuterWait(m_outerName);
    }
    self.add(this, false);
    Shard& own = m_shards[self.shard(kShards)];
    if (beingDrained.load(std::memory_order_relaxed) == this) {
        readBehindWriter(own);
    } else {
        pthread_rwlock_rdlock(&own.lock);
    }
    return 0;
}

void RWLock::readBehindWriter(Shard& own)
{
    Shard& front = m_shards.front();
    pthread_rwlock_rdlock(&front.lock);
    if (&own != &front) {
        pthread_rwlock_rdlock(&own.lock);
        pthread_rwlock_unlock(&front.lock);
    }
}

int RWLock::acquire_write()
{
    Holder& self = ownHolder();
    if (Hold* hold = self.find(this)) {
        if (!hold->writing) {
            throw std::logic_error("a reader of a lock asked to write");
        }
        ++hold->depth;
        return 0;
    }
    if (m_outerName != nullptr) {
        LockOrder::beforeOuterWait(m_outerName);
    }
    // Only the locks that a change holds while it waits for the database are worth a budget; the caches' locks are
    // held for moments, also by the follow-ups of a commit, which must not fail.
    const auto deadline = m_outerName != nullptr ? CallBudget::deadline() : std::nullopt;
    self.add(this, true);
    if (!WriterQueue::instance().awaitTurn(this, deadline)) {
        giveUp(self, this, m_outerName);
    }
    if (!writeLock(m_shards.front().lock, deadline)) {
        WriterQueue::instance().passTurn(this);
        giveUp(self, this, m_outerName);
    }
    beingDrained.store(this, std::memory_order_relaxed);
    for (auto shard = m_shards.begin() + 1; shard != m_shards.end(); ++shard) {
        if (!writeLock(shard->lock, deadline)) {
            beingDrained.store(nullptr, std::memory_order_relaxed);
            while (shard-- != m_shards.begin()) {
                pthread_rwlock_unlock(&shard->lock);
            }
            WriterQueue::instance().passTurn(this);
            giveUp(self, this, m_outerName);
        }
    }
    beingDrained.store(nullptr, std::memory_order_relaxed);
    return 0;
}

int RWLock::release()
{
    Holder& self = ownHolder();
    Hold* hold = self.find(this);
    if (!hold) {
        return -1;
    }
    if (--hold->depth > 0) {
        return 0;
    }
    if (hold->writing) {
        for (auto shard = m_shards.rbegin(); shard != m_shards.rend(); ++shard) {
            pthread_rwlock_unlock(&shard->lock);
        }
        WriterQueue::instance().passTurn(this);
    } else {
        pthread_rwlock_unlock(&m_shards[self.shard(kShards)].lock);
    }
    self.remove(*hold);
    return 0;
}

bool RWLock::isWriter() const
{
    const Hold* hold = ownHolder().find(this);
    return hold && hold->writing;
}

std::size_t RWLock::writersInLine() const
{
    return WriterQueue::instance().placesOf(this);
}

bool RWLock::holdsOuterLock()
{
    const Holder& self = ownHolder();
    return std::any_of(self.holds.begin(), self.holds.begin() + static_cast<std::ptrdiff_t>(self.count),
                       [](const Hold& hold) { return hold.lock->m_outerName != nullptr; });
}

} // namespace Nerb
