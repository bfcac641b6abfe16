// Logins and other calls that hash a password, side by side: each hashes before it takes a lock, so they keep the
// answers that they give one at a time, and no check waits for another call's hash.

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <thread>

#include "access/AccessManagerImpl.h"
#include "domain/DomainManagerImpl.h"
#include "platform/os/Files.h"
#include "session/remote/Servers.h"
#include "support/Await.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using enum LoginReason;
using testing::UnorderedElementsAre;

constexpr int kAllowedTries = 5;

/// Makes each hash cost `memoryKiB` for each of `passes`, so that calls that hash overlap.
void hashAt(const char* memoryKiB, const char* passes)
{
    setSetting("passwordHash/MemoryKiB", memoryKiB);
    setSetting("passwordHash/Passes", passes);
}

/// Runs `attempt` on `count` threads that start it together, and gives their answers.
std::vector<std::optional<LoginReason>> atOnce(int count, const std::function<std::optional<LoginReason>()>& attempt)
{
    std::latch start(count);
    std::vector<std::optional<LoginReason>> answers(count);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                answers[i] = attempt();
            });
        }
    }
    return answers;
}

/// A call on a thread of its own, which tells its system id.
class Beside {
public:
    explicit Beside(std::function<void()> call)
        : m_thread([this, call = std::move(call)] {
              m_id = static_cast<pid_t>(::syscall(SYS_gettid));
              try {
                  call();
              } catch (const CORBA::Exception& refusal) {
                  ADD_FAILURE() << "the call beside answered " << refusal._name();
              }
          })
    {
        while (m_id == 0) {
            std::this_thread::yield();
        }
    }

    /// Returns once the thread has slept for a fifth of a second on end, as it does while it waits for a lock or for
    /// room in the worker's queue, and not while it hashes.
    void waitUntilItWaits() const
    {
        int asleep = 0;
        for (int sample = 0; asleep < 40 && sample < 4000; ++sample) {
            asleep = state() == 'S' ? asleep + 1 : 0;
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_GE(asleep, 40) << "the call never waited";
    }

    /// Returns once the thread has spent `seconds` of processor time, as it does in a hash, or has ended.
    void waitUntilItHashed(double seconds) const
    {
        clockid_t clock{};
        ASSERT_EQ(pthread_getcpuclockid(m_thread.native_handle(), &clock), 0);
        EXPECT_TRUE(awaitSign([&] {
            timespec spent{};
            return clock_gettime(clock, &spent) != 0 || spent.tv_sec + spent.tv_nsec * 1e-9 >= seconds;
        })) << "the call did not hash";
    }

    void join() { m_thread.join(); }

private:
    char state() const
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(m_id) + "/stat");
        const std::string line{std::istreambuf_iterator<char>(stat), {}};
        const auto end = line.rfind(')');
        return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
    }

    std::atomic<pid_t> m_id = 0;
    mutable std::jthread m_thread; // whose clock a const member reads
};

TEST_F(Service, TwentyWrongPasswordsAtOnceLockTheUserOutAfterExactlyTheAllowedNumber)
{
    hashAt("4096", "4");
    userIn(admin(), L"alice");

    const auto answers = atOnce(20, [] { return tryLogin(L"alice", kWrongPassword); });

    EXPECT_EQ(std::ranges::count(answers, WrongCredentials), kAllowedTries - 1);
    EXPECT_EQ(std::ranges::count(answers, UserLocked), 20 - (kAllowedTries - 1));
    EXPECT_EQ(tryLogin(L"alice"), UserLocked);
}

TEST_F(Service, InSingleSessionModeOneOfTwoLoginsAtOnceIsAdmitted)
{
    setSetting("common/SessionMode", "Single");
    restart();
    hashAt("4096", "4");
    for (const wchar_t* user : {L"alice", L"bob", L"carol"}) {
        userIn(admin(), user);
        EXPECT_THAT(atOnce(2, [&] { return tryLogin(user); }), UnorderedElementsAre(std::nullopt, AlreadyLoggedIn))
            << user;
    }
}

TEST_F(Service, APasswordResetWhileALoginWaitsIsNotAdmittedInItsOldForm)
{
    hashAt("4096", "4");
    const SecurityToken& resetting = admin();
    userIn(resetting, L"alice");
    userIn(resetting, L"bob");
    // The login lock stays with a login of bob, which waits for a directory server that does not answer.
    SilentServer directory;
    const auto configure = [this](const std::string& file, const std::string& lines) {
        const std::string name = "etc/security/" + file;
        ASSERT_TRUE(Nerb::replaceFile(root.path() / name, lines + '\n' + root.read(name)));
    };
    configure("ldapAuth.cfg",
              "LDAPBindType=1\nTimeout=30\nServerURI=ldap://127.0.0.1:" + std::to_string(directory.port()));
    configure("ldapSchema.cfg", "UserBaseDN=ou=people,dc=test\nGroupBaseDN=ou=groups,dc=test");
    const auto useMode = [](const std::string& mode) {
        setSetting("common/LoginMode", mode);
        DomainManagerSingleton::instance()->reLoad3AConf(serviceToken());
    };
    useMode("RemoteLocal");
    settle();
    Beside bob([] { tryLogin(L"bob"); });
    ASSERT_TRUE(directory.waitForRequest(30s)) << "the login of bob never asked the directory";
    useMode("Local");

    std::optional<LoginReason> answer;
    Beside alice([&] { answer = tryLogin(L"alice"); });
    alice.waitUntilItWaits();
    users().resetPassword(resetting, userNamed(L"alice"), sent("N3w-Secret"), false);
    directory.hangUp();
    alice.join();
    bob.join();

    EXPECT_EQ(answer, WrongCredentials);
    EXPECT_EQ(tryLogin(L"alice", "N3w-Secret"), std::nullopt);
}

TEST_F(Service, NoCheckWaitsForTheHashOfAnotherCall)
{
    hashAt("32768", "8");
    const SecurityToken& administrator = admin();
    const SecurityToken alice = login(userIn(administrator, L"alice"));
    userIn(administrator, L"bob");
    int calls = 0;
    const std::pair<const char*, std::function<void()>> hashing[] = {
        {"validatePassword", [] { sessions().validatePassword(userNamed(L"alice"), sent(kPassword), kTerminal); }},
        {"createUser", [&] { createUser(administrator, L"user" + std::to_wstring(++calls)); }},
        {"resetPassword",
         [&] {
             const std::string password = "N3w-Secret" + std::to_string(++calls);
             users().resetPassword(administrator, userNamed(L"bob"), sent(password), false);
         }},
    };
    const std::pair<const char*, std::function<bool()>> checks[] = {
        {"token check", [&] { return refusalOf([&] { sessions().checkToken(alice); }).empty(); }},
        {"access check", [&] { return may(administrator, request(L"Router", "NE=1", L"Reboot")); }},
        {"password query",
         [] {
             int daysLeft = 0;
             return users().isPWDMustChanged(userNamed(L"alice"), daysLeft) ==
                    UserManagerImpl::CANMODIFY_NOTNEEDCHANGE_NOTEXP;
         }},
    };
    const auto start = std::chrono::steady_clock::now();
    hashing[0].second();
    const std::chrono::duration<double> hash = std::chrono::steady_clock::now() - start;

    for (const auto& [call, hashes] : hashing) {
        for (const auto& [name, check] : checks) {
            Beside beside(hashes);
            beside.waitUntilItHashed(hash.count() / 10);
            const auto checking = std::chrono::steady_clock::now();
            const bool passed = check();
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - checking;
            EXPECT_TRUE(passed) << name;
            EXPECT_LT(waited, hash / 4) << "a " << name << " beside " << call << ", whose hash takes " << hash.count()
                                        << " s";
        }
    }
}

} // namespace
} // namespace Nerbsm::Testing
