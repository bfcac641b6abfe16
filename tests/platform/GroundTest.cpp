#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <future>
#include <latch>
#include <optional>
#include <semaphore>
#include <thread>

#include "platform/log/LineFile.h"
#include "platform/log/SystemLog.h"
#include "platform/log/Trace.h"
#include "platform/os/CallBudget.h"
#include "platform/os/QueuedMutex.h"
#include "platform/os/RWLock.h"
#include "platform/os/Utf8.h"
#include "support/Await.h"
#include "support/TempRoot.h"

namespace Nerb {
namespace {

using namespace std::chrono_literals;
using Nerbsm::Testing::threadsQueuedAt;
using testing::HasSubstr;

/// Runs `work` in a child process that may write no file past `bytes`: a write beyond fails there as on a full disk.
void withFilesUpTo(rlim_t bytes, const std::function<void()>& work)
{
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        work();
        ::_exit(EXIT_SUCCESS);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS);
}

TEST(LineFile, AFailedWriteLeavesEveryLineWholeAndTheNextOnALineOfItsOwn)
{
    const Nerbsm::Testing::TempRoot root(Nerbsm::Testing::TempRoot::JustAFolder{});
    const std::filesystem::path file = root.path() / "audit.jsonl";
    LineFile(file).append(R"({"record":1})");
    const auto fullAt = std::filesystem::file_size(file) + 20;

    withFilesUpTo(fullAt, [&] {
        LineFile lines(file);
        lines.append(R"({"record":"one that does not fit"})");
        lines.append(R"({"record":2})");
        lines.append(R"({"record":"another that does not fit"})");
    });
    LineFile(file).append(R"({"record":3})");

    EXPECT_EQ(root.read(file.filename()), "{\"record\":1}\n{\"record\":2}\n{\"record\":3}\n");
}

TEST(RWLock, LetsAWriterInUnderSteadyNestedReaders)
{
    constexpr int kReaders = 6;
    RWLock lock;
    int first = 0, second = 0;
    std::latch reading(kReaders);
    std::vector<std::jthread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&](std::stop_token stop) {
            reading.count_down();
            while (!stop.stop_requested()) {
                const ReadGuard outer(lock);
                const int seen = first;
                std::this_thread::yield();
                const ReadGuard inner(lock);
                ASSERT_EQ(seen, second);
            }
        });
    }
    reading.wait();

    const auto written = std::async(std::launch::async, [&] {
        for (int i = 0; i < 20; ++i) {
            const WriteGuard guard(lock);
            ++first;
            const ReadGuard again(lock);
            ++second;
        }
    });
    EXPECT_EQ(written.wait_for(30s), std::future_status::ready);
    readers.clear();
}

/// A thread that takes a lock and holds it until `release`.
class Holding {
public:
    Holding(RWLock& lock, int (RWLock::*acquire)())
        : m_thread([this, &lock, acquire] {
              (lock.*acquire)();
              m_held.count_down();
              m_released.acquire();
              lock.release();
          })
    {
        m_held.wait();
    }

    ~Holding() { m_released.release(); }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    std::latch m_held{1};
    std::binary_semaphore m_released{0};
    std::jthread m_thread;
};

/// Readers that wait while a writer holds the lock enter before the next writer, whether they came while it drained
/// the lock or while it held it; a reader that comes while the next writer holds waits for that writer.
TEST(RWLock, LetsTheReadersWaitingAtAWritersReleaseInBeforeTheNextWriter)
{
    constexpr int kRounds = 12;
    constexpr int kReadersOfPhase = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RWLock lock;
        std::atomic<int> entered{0};
        // Whether `came` threads besides the Holdings have come to the lock: each reader counted itself in or waits.
        const auto queued = [&](int came) {
            return Nerbsm::Testing::awaitSign([&] { return threadsQueuedAt(lock) + entered == came; });
        };
        std::vector<std::jthread> readers;
        const auto startReaders = [&] {
            for (int i = 0; i < kReadersOfPhase; ++i) {
                readers.emplace_back([&] {
                    const ReadGuard guard(lock);
                    ++entered;
                });
            }
        };

        auto reading = std::make_unique<Holding>(lock, &RWLock::acquire_read);
        auto first =
            std::async(std::launch::async, [&] { return std::make_unique<Holding>(lock, &RWLock::acquire_write); });
        EXPECT_TRUE(queued(1)) << "the first writer did not wait for the reader";
        startReaders(); // while the first writer waits for a reader
        EXPECT_TRUE(queued(1 + kReadersOfPhase)) << "the readers did not queue while the writer drained the lock";
        reading.reset();
        std::unique_ptr<Holding> writing = first.get();
        startReaders(); // while it holds the lock
        EXPECT_TRUE(queued(2 * kReadersOfPhase)) << "the readers did not queue while the writer held the lock";
        auto next = std::async(std::launch::async, [&] {
            std::optional<std::jthread> late;
            const WriteGuard guard(lock);
            const int seen = entered;
            late.emplace([&] {
                const ReadGuard later(lock);
                ++entered;
            });
            const bool lateCame = queued(2 * kReadersOfPhase + 1);
            return std::tuple(seen, entered.load(), lateCame);
        });
        EXPECT_TRUE(Nerbsm::Testing::awaitSign([&] { return lock.writersInLine() == 2; }))
            << "the next writer did not queue";
        writing.reset();

        const auto [seenByNext, seenAtItsRelease, lateCame] = next.get();
        EXPECT_EQ(seenByNext, 2 * kReadersOfPhase);
        EXPECT_TRUE(lateCame) << "a reader that came while the next writer held neither entered nor waited";
        EXPECT_EQ(seenAtItsRelease, seenByNext);
    }
}

using Steady = std::chrono::steady_clock;

/// A writer of a process-wide lock waits for what is left of its call's budget, which a nested call does not restart,
/// and then holds nothing: the readers that queued behind it go on at once.
TEST(RWLock, AWriterGivesUpWhenItsCallsBudgetEndsAndHoldsUpNoReader)
{
    constexpr auto kBudget = 300ms;
    constexpr auto kBudgetsClockLag = 20ms; // a coarse one
    RWLock lock("the test's lock");
    const Holding reading(lock, &RWLock::acquire_read);
    struct Times {
        Steady::time_point call, nested, gaveUp;
    };
    std::promise<Steady::time_point> gaveUp;
    auto writer = std::async(std::launch::async, [&] {
        Times times{.call = Steady::now()};
        const CallBudget::Scope call(kBudget);
        std::this_thread::sleep_for(kBudget / 2);
        times.nested = Steady::now();
        const CallBudget::Scope nested(kBudget);
        EXPECT_THROW(lock.acquire_write(), LockTimeout);
        times.gaveUp = Steady::now();
        gaveUp.set_value(times.gaveUp);
        EXPECT_FALSE(lock.isWriter());
        return times;
    });
    // The reader comes while the writer waits, unless the writer has given up by then.
    EXPECT_TRUE(Nerbsm::Testing::awaitSign([&] {
        return threadsQueuedAt(lock) == 1 || writer.wait_for(0s) == std::future_status::ready;
    })) << "the writer neither waited nor gave up";
    auto reader = std::async(std::launch::async, [&] {
        const ReadGuard guard(lock);
        return Steady::now();
    });

    const Times times = writer.get();
    EXPECT_GE(times.gaveUp - times.call, kBudget - kBudgetsClockLag);
    EXPECT_LT(times.gaveUp, times.nested + kBudget - kBudgetsClockLag) << "the nested call restarted the budget";
    ASSERT_EQ(reader.wait_for(1s), std::future_status::ready) << "a reader waits for a writer that gave up";
    EXPECT_LT(reader.get() - gaveUp.get_future().get(), kBudget);
}

/// A writer that gave up in the queue of writers leaves no place there; a thread without a budget, or whose call has
/// made its change, waits as long as the holder holds.
TEST(RWLock, AWriterThatGaveUpLeavesTheQueueAndOnlyABudgetThatRunsBoundsTheWait)
{
    constexpr auto kBudget = 100ms;
    constexpr auto kHeld = 3 * kBudget;
    RWLock lock("the test's lock");
    auto writing = std::make_unique<Holding>(lock, &RWLock::acquire_write);
    const auto write = [&](bool budgeted, bool done) {
        return std::async(std::launch::async, [&, budgeted, done] {
            std::optional<CallBudget::Scope> call;
            if (budgeted) {
                call.emplace(kBudget);
            }
            if (done) {
                CallBudget::noteDone();
            }
            const WriteGuard guard(lock);
        });
    };
    EXPECT_THROW(write(true, false).get(), LockTimeout);
    auto unbudgeted = write(false, false);
    auto changed = write(true, true);
    std::this_thread::sleep_for(kHeld);
    EXPECT_EQ(unbudgeted.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(changed.wait_for(0s), std::future_status::timeout);
    writing.reset();
    EXPECT_EQ(unbudgeted.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(changed.wait_for(1s), std::future_status::ready);
}

TEST(RWLock, RefusesToUpgradeInsteadOfWaitingForItself)
{
    RWLock lock;
    ReadGuard reading(lock);
    EXPECT_THROW(lock.acquire_write(), std::logic_error);
    reading.release();
    const WriteGuard writing(lock);
    EXPECT_TRUE(lock.isWriter());
}

TEST(QueuedMutex, AWaiterThatGivesUpPassesItsTurnOn)
{
    QueuedMutex mutex;
    mutex.lock();
    const auto inAMoment = [] { return std::chrono::steady_clock::now() + 50ms; };
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex.try_lock_until(inAMoment()); }).get());
    EXPECT_TRUE(mutex.try_lock_until(inAMoment())) << "its owner takes it again at once";
    mutex.unlock();

    auto later = std::async(std::launch::async, [&] {
        const bool taken = mutex.try_lock_until(std::chrono::steady_clock::now() + 10s);
        mutex.unlock();
        return taken;
    });
    std::this_thread::sleep_for(20ms);
    mutex.unlock();
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready) << "the turn given up still blocks the next waiter";
    EXPECT_TRUE(later.get());
    EXPECT_TRUE(mutex.try_lock_until(std::chrono::steady_clock::now()));
    mutex.unlock();
}

TEST(Utf8, ConvertsEveryLengthAndSurvivesBadInput)
{
    EXPECT_EQ(narrow(L"aé网\U0001F512"), "aé网\U0001F512");
    EXPECT_EQ(widen("aé网\U0001F512"), L"aé网\U0001F512");
    EXPECT_EQ(widen("\xC0\xAF|\xE7\xBD|\xFF"), L"\uFFFD\uFFFD|\uFFFD\uFFFD|\uFFFD");
    EXPECT_EQ(narrow(std::wstring{0xD800, -1}), "\uFFFD\uFFFD");
    EXPECT_EQ(cutUtf8("a网络", 5), "a网");
}

TEST(Trace, FormatsByTypeAndEscapesArguments)
{
    EXPECT_EQ(formatTrace("%ls %s %d %ld %u", {L"é\n", std::string("%n"), TraceLevel::Warning, -1, 7u}),
              "é\\x0A %n 4 -1 7");
    EXPECT_EQ(formatTrace("%d and %d", {"text"}), "%d and %d [text]");
}

TEST(Trace, WritesOnlyTheLevelsThatAreOn)
{
    const Nerbsm::Testing::TempRoot root;
    const LogFiles logs(root.path());
    int evaluated = 0;

    SM_TRACE(Progress, "quiet %d", ++evaluated);
    SM_TRACE(Failure, "loud %d", ++evaluated);
    Nerb_LOG(2, L"Security", 18008, 1, L"alice");

    EXPECT_THAT(root.read("var/log/trace.log"), HasSubstr("21 L5 loud 1"));
    EXPECT_THAT(root.read("var/log/system.log"), HasSubstr("id=18008"));
}

} // namespace
} // namespace Nerb
