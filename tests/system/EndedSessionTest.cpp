// A session whose end was answered as done stays ended, though the service that ended it was killed, or though the
// database refused to store it for a while.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "session/worker/SMDealThread.h"
#include "support/OutsideClient.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

/// What the service in the child tells the parent, one byte each, after the token of alice's session.
constexpr char kHeldBack = 'h';
constexpr char kIdle = 'i';
constexpr char kGo = 'g';

/// Reads one byte, or gives 0 when none comes within the time.
char readWithin(int channel, std::chrono::milliseconds time)
{
    pollfd ready{channel, POLLIN, 0};
    char sign = 0;
    if (::poll(&ready, 1, static_cast<int>(time.count())) == 1 && ::read(channel, &sign, 1) == 1) {
        return sign;
    }
    return 0;
}

class KilledService : public Service {
protected:
    KilledService()
    {
        setSetting("databaseparam/sm_dbase/lockTimeout", "1");
        restart();
        userIn(admin(), L"alice");
    }

    /// A service in a child process that logs alice in, tells her token, and logs her out once told to; then it tells
    /// when its worker holds the logout back and when it is idle, and lives until it is killed.
    pid_t serveAliceInAChild(int toParent[2], int toChild[2])
    {
        stop();
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            logAliceOut(toParent[1], toChild[0]);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        return child;
    }

private:
    [[noreturn]] void logAliceOut(int toParent, int fromParent)
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        try {
            start();
            const SecurityToken alice = login(L"alice");
            settle();
            const std::string token(tokenText(alice));
            const auto length = static_cast<std::uint32_t>(token.size());
            char go = 0;
            if (::write(toParent, &length, sizeof length) == sizeof length &&
                ::write(toParent, token.data(), token.size()) == static_cast<ssize_t>(token.size()) &&
                ::read(fromParent, &go, 1) == 1 && go == kGo) {
                refusalOf([&] { sessions().logout(alice); }); // not stored while the row is busy
                while (SMDealThread::instance()->heldBack() == 0) {
                    std::this_thread::sleep_for(5ms);
                }
                if (::write(toParent, &kHeldBack, 1) == 1) {
                    SMDealThread::instance()->waitUntilIdle();
                    if (::write(toParent, &kIdle, 1) == 1) {
                        ::pause();
                    }
                }
            }
        } catch (...) {
            // The parent sees the channel end without the sign.
        }
        ::_exit(EXIT_FAILURE);
    }
};

TEST_F(KilledService, ALogoutThatMetABusyRowIsNotUndoneByAKillOnceTheWorkerIsIdle)
{
    int toParent[2];
    int toChild[2];
    const pid_t child = serveAliceInAChild(toParent, toChild);
    ASSERT_GT(child, 0);
    std::uint32_t length = 0;
    ASSERT_EQ(::read(toParent[0], &length, sizeof length), static_cast<ssize_t>(sizeof length)) << "no service";
    std::string token(length, '\0');
    ASSERT_EQ(::read(toParent[0], token.data(), length), static_cast<ssize_t>(length));
    const SecurityToken alice = tokenFrom(token);

    {
        OutsideClient other(database.address());
        other.lockRows("tbl_SessionTable", "SessionID = " + std::to_string(sessionID(alice)));
        ASSERT_EQ(::write(toChild[1], &kGo, 1), 1);
        EXPECT_EQ(readWithin(toParent[0], 30s), kHeldBack) << "the worker did not meet the busy row";
    }
    EXPECT_EQ(readWithin(toParent[0], 30s), kIdle) << "the worker did not become idle once the row was free";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(toParent[0]);
    ::close(toChild[1]);

    start();
    EXPECT_EQ(storedStatus(alice), std::nullopt);
    EXPECT_FALSE(revives(alice));
}

/// A trigger of the database's administrator that refuses every change of one session's row, for as long as it lives.
class RefusedRow {
public:
    RefusedRow(const Nerb::Sql::Address& address, std::int32_t sessionID) : m_client(address)
    {
        const std::string row = "SessionID = " + std::to_string(sessionID);
        if (address.type == "postgresql") {
            m_client.run(
                "create function refuse_session_change() returns trigger language plpgsql as "
                "'begin raise exception ''refused by the administrator''; end';"
                "create trigger refuse_session_change before update or delete on tbl_SessionTable for each "
                "row when (old." +
                row + ") execute function refuse_session_change();");
            m_drop =
                "drop trigger refuse_session_change on tbl_SessionTable;"
                "drop function refuse_session_change();";
        } else {
            for (const char* change : {"update", "delete"}) {
                m_client.run(std::string("create trigger refuse_session_") + change + " before " + change +
                             " on tbl_SessionTable when old." + row +
                             " begin select raise(abort, 'refused by the administrator'); end;");
            }
            m_drop = "drop trigger refuse_session_update; drop trigger refuse_session_delete;";
        }
    }
    ~RefusedRow() { drop(); }
    RefusedRow(const RefusedRow&) = delete;
    RefusedRow& operator=(const RefusedRow&) = delete;

    void drop()
    {
        if (!m_drop.empty()) {
            m_client.run(std::exchange(m_drop, ""));
        }
    }

private:
    OutsideClient m_client;
    std::string m_drop;
};

TEST_F(KilledService, ALogoutWhoseRowTheDatabaseRefusesFailsWithinItsBudgetAndIsStoredOnceTheRowIsFree)
{
    const SecurityToken alice = login(L"alice");
    const SecurityToken bob = login(userIn(admin(), L"bob"));
    ASSERT_EQ(storedStatus(alice), SessionStatus::Active);
    RefusedRow refused(database.address(), sessionID(alice));

    const auto start = std::chrono::steady_clock::now();
    const std::string answer = refusalOf([&] { sessions().logout(alice); });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer, "UNKNOWN") << "a logout that was not stored was answered as done";
    EXPECT_LT(took, 1s + 800ms) << "the logout waited beyond its budget";
    EXPECT_FALSE(isLive(alice));
    EXPECT_FALSE(revives(alice));
    EXPECT_TRUE(isLive(bob));
    EXPECT_EQ(SMDealThread::instance()->heldBack(), 1U);
    logout(bob);

    refused.drop();
    settle();
    EXPECT_EQ(storedStatus(alice), std::nullopt) << "the worker gave up the end of alice's session";
    restart();
    EXPECT_FALSE(revives(alice));
    EXPECT_EQ(storedStatus(alice), std::nullopt);
}

} // namespace
} // namespace Nerbsm::Testing
