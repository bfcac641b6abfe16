/*
 * Measures what logins, refusals, logouts and the worker's stored packages cost, mostly as a ratio
 * to a yardstick timed in the same run, so that the verdict depends little on the machine's speed.
 * `measureLogins` times logins one after another on a site with a world; `measureLoginsSideBySide`
 * uses a site without one and runs logins on several threads, or times a call beside a load. Both
 * return before they build a site if none of their rows is wanted. The helpers undo a sample's
 * traces, such as its session or its failed attempt, outside the timed part, so that later samples
 * meet the same state.
 */
#include <atomic>
#include <future>
#include <thread>

#include "Rows.h"
#include "Site.h"
#include "access/AccessManagerImpl.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "framework/relations/SMRelCacheMgr.h"
#include "framework/token/SMToken.h"
#include "platform/os/Utf8.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "platform/sql/NerbAutoTransaction.h"
#include "runtime/Sequences.h"
#include "session/SMSessionID.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"
#include "session/worker/Packages.h"
#include "session/worker/SMDealThread.h"

namespace Bench {
namespace {

/// Leaves the number of sessions as it was.
double secondsOfLogin(const std::function<Nerbsm::SecurityToken()>& login)
{
    // The token lives outside the timed lambda because the logout below needs it. Logging out and
    // settling come after the clock has stopped, so neither is charged to the login.
    Nerbsm::SecurityToken token;
    const double seconds = secondsOf([&] { token = login(); });
    Site::logout(token);
    Site::settle();
    return seconds;
}

void loginAgainstHash(Report& report)
{
    // The hash to compare with is made once, outside the timing, so a sample of the yardstick is a
    // single match.
    const std::string stored = PasswordHandle::encrypt("", "", kPassword, 0);
    const auto hash = [&] { require(PasswordHandle::matches(kPassword, stored), "the password does not match"); };
    const auto [login, bare] = mediansOf(
        41, [] { return secondsOfLogin(Site::loginAdministrator); }, [&] { return secondsOf(hash); });
    // If the hash takes 100 ms, a login may take up to 125 ms: everything besides the hash has to
    // fit into a quarter of its cost.
    report.atMost("login_vs_hash", login / bare, 1.25);
    report.figure("login_vs_hash: a login", login * 1e3, "ms");
    report.figure("login_vs_hash: the hash", bare * 1e3, "ms");
}

/// Of a login with a password that nobody has. The attempt is forgotten, so that no name is locked.
double secondsOfRefusal(const std::wstring& user)
{
    constexpr char kTerminal[] = "192.0.2.1";
    // The password is encrypted before the clock starts, so the sample holds the service's refusal
    // alone.
    const Nerbsm::PasswordString wrong = EPassword::aesEncrypt("Wr0ng-Secret");
    const double seconds = secondsOf([&] {
        try {
            const Nerbsm::SecurityToken_var token = Nerbsm::SessionManagerSingleton::instance()->login(
                {0, user.c_str()}, wrong, kTerminal, Nerbsm::kDefaultClientType);
        } catch (const Nerbsm::SM_LOGIN_FAILURE&) {
            // The exception is the expected outcome, and returning here ends the timing. The
            // `require` below is reached only if the login succeeded.
            return;
        }
        require(false, "a wrong password was accepted");
    });
    Nerbsm::SessionCenterSingleton::instance()->removeAttempt(user, false);
    Site::settle();
    return seconds;
}

/// The super user's password has the installed cost, as every unknown name's is meant to seem to have.
void unknownAgainstWrong(Report& report)
{
    const auto [unknown, wrong] = mediansOf(
        101, [] { return secondsOfRefusal(L"nobody"); },
        [] { return secondsOfRefusal(Nerbsm::SMGlobalInfo::getSuperUser()); });
    // The limit has two sides, because a refusal that is clearly faster or slower for an unknown
    // name would tell whether the name exists. 0.8 is 1 / 1.25, so it makes no difference which of
    // the two is the slower.
    report.within("login_unknown_vs_wrong", unknown / wrong, 0.8, 1.25);
    report.figure("login_unknown_vs_wrong: an unknown name", unknown * 1e3, "ms");
    report.figure("login_unknown_vs_wrong: a wrong password", wrong * 1e3, "ms");
}

/// The world's users' passwords are stored at the lowest cost, as if the cost had been raised since they were set.
void unknownAfterCostChange(Report& report, const World& world)
{
    // Users are numbered from 0, so this is the last one of the world.
    const std::wstring user = Nerb::widen(World::userName(world.shape.users - 1));
    const auto [unknown, wrong] = mediansOf(
        101, [] { return secondsOfRefusal(L"nobody"); }, [&] { return secondsOfRefusal(user); });
    report.within("login_unknown_after_cost_change", unknown / wrong, 0.8, 1.25);
    report.figure("login_unknown_after_cost_change: a wrong password of an older form", wrong * 1e3, "ms");
}

void loginGrowth(Report& report, Site& site)
{
    // Stays in place until the function returns, so both session counts are timed under the same
    // cost. A hash at full cost would drown the small part of a login that the number of sessions
    // could change.
    const AtLowestCost cost;
    const auto withSessions = [&](int sessions, const char* figure) {
        site.loginUsers(sessions);
        int user = 0;
        // The names go round users 0 to 99, and the 101st login takes user 0 again. Both session
        // counts therefore log in the same users, and each login is logged out again before the
        // next one.
        const auto login = [&] { return secondsOfLogin([&] { return Site::login(World::userName(user++ % 100)); }); };
        const Rounds seconds = medianOf(7, [&] { return medianOf(43, login); });
        report.figure(figure, seconds * 1e6, "us");
        return seconds;
    };
    const Rounds few = withSessions(100, "login_growth: a login beside 100 sessions");
    const Rounds many = withSessions(10'000, "login_growth: a login beside 10,000 sessions");
    // If the early sessions had been dropped on the way, the second figure would have been taken
    // beside fewer sessions than it claims.
    require(Nerbsm::SessionCenterSingleton::instance()->checkToken(Nerbsm::tokenText(site.tokenOf(0))) ==
                Nerbsm::SessionResult::Pass,
            "the first session did not last");
    report.atMost("login_growth", many / few, 2);
}

} // namespace

void measureLogins(Report& report)
{
    if (!report.wantsAny(
            {"login_vs_hash", "login_unknown_vs_wrong", "login_unknown_after_cost_change", "login_growth"})) {
        return;
    }
    const World world({});
    Site site(world, RightsForm::DeviceSets);
    if (report.wants("login_vs_hash")) {
        loginAgainstHash(report);
    }
    if (report.wants("login_unknown_vs_wrong")) {
        unknownAgainstWrong(report);
    }
    if (report.wants("login_unknown_after_cost_change")) {
        unknownAfterCostChange(report, world);
    }
    // Comes last because its sessions, up to 10,000, are not logged out here and would stand
    // beside the logins of any row after it.
    if (report.wants("login_growth")) {
        loginGrowth(report, site);
    }
}

namespace {

// Has to be a multiple of the thread counts in use: four threads make 12 logins each, one makes
// all 48. With 5 threads the division would leave 45 logins, yet the rate would still be worked
// out from 48.
constexpr int kLoginsOfRound = 48;
constexpr int kBusyThreads = 4;

/// Logins of the super user, whose password is stored at the installed cost, a second.
double loginsASecond(int threads)
{
    // Each thread appends to a vector of its own, so no lock is needed. The outer vector has its
    // full size before the first thread starts, which keeps the captured references valid.
    std::vector<std::vector<Nerbsm::SecurityToken>> tokens(threads);
    const double seconds = secondsOf([&] {
        std::vector<std::future<void>> running;
        for (auto& ofThread : tokens) {
            running.push_back(std::async(std::launch::async, [&ofThread, threads] {
                for (int login = 0; login < kLoginsOfRound / threads; ++login) {
                    ofThread.push_back(Site::loginAdministrator());
                }
            }));
        }
        // Waits for the threads inside the timing and rethrows what a login has thrown.
        std::ranges::for_each(running, &std::future<void>::get);
    });
    for (const auto& ofThread : tokens) {
        std::ranges::for_each(ofThread, Site::logout);
    }
    Site::settle();
    return kLoginsOfRound / seconds;
}

/// Threads that make a call over and over, from the moment that each has begun one until the object dies.
class Busy {
public:
    // Each thread gets its own copy of `call`, but whatever that call captures by reference must
    // outlive this object. The call must not let an exception out, as that would end the process
    // through `std::terminate`. `begun` can be a local because the threads touch it only before
    // the wait below is over.
    Busy(int threads, const std::function<void()>& call)
    {
        std::atomic<int> begun = 0;
        for (int thread = 0; thread < threads; ++thread) {
            m_threads.emplace_back([&begun, call](const std::stop_token& stop) {
                ++begun;
                while (!stop.stop_requested()) {
                    call();
                }
            });
        }
        while (begun < threads) {
            std::this_thread::yield();
        }
    }

private:
    // Destroying a `std::jthread` requests its stop and joins it, so the destructor waits for
    // calls that are still running.
    std::vector<std::jthread> m_threads;
};

/// The median of many timings of `check`, each on its own.
double medianSecondsOf(const std::function<void()>& check)
{
    constexpr int kChecks = 301;
    std::vector<double> seconds;
    for (int round = 0; round < kChecks; ++round) {
        seconds.push_back(secondsOf(check));
    }
    return Rounds(std::move(seconds)).median();
}

void loginThroughput(Report& report)
{
    const auto [four, one] = mediansOf(5, std::bind(loginsASecond, 4), std::bind(loginsASecond, 1));
    // Four threads would reach 4 if they did not hinder each other at all; 3 leaves a quarter for
    // what they share.
    report.atLeast("login_throughput", four / one, 3);
    report.figure("login_throughput: logins a second on one thread", one, "/s");
    report.figure("login_throughput: logins a second on four threads", four, "/s");
}

/// A name that nobody has gets its wrong passwords counted and locked as a known one, so its refusals cost a hash.
void loginUnderFlood(Report& report)
{
    const auto flood = [] {
        try {
            Site::login("intruder", "Wr0ng-Secret");
        } catch (const Nerbsm::SM_LOGIN_FAILURE&) {
            return;
        }
        require(false, "a wrong password was accepted");
    };
    const auto login = [] { return medianOf(5, [] { return secondsOfLogin(Site::loginAdministrator); }).median(); };
    const auto [flooded, idle] = mediansOf(
        21,
        [&] {
            const Busy busy(kBusyThreads, flood);
            // The result is computed before `busy` is destroyed, so the load lasts through all the
            // timed logins. It has ended by the time the sample is returned, and cannot reach into
            // an idle one.
            return login();
        },
        login);
    report.atMost("login_under_flood", flooded / idle, 2);
    report.figure("login_under_flood: a login beside four threads of wrong passwords", flooded * 1e3, "ms");
}

/// Four threads prove the super user's password and one creates users, while `check` is timed.
void checkUnderHashing(Report& report, const char* row, const std::function<void()>& check)
{
    const Nerbsm::SecurityToken admin = Site::loginAdministrator();
    // Static, because two rows call this function on the same site and every new user needs a name
    // not yet taken. Only the single creating thread raises it, so it need not be atomic.
    static int created = 0;
    const auto prove = [] {
        Nerbsm::SessionManagerSingleton::instance()->validatePassword({0, Nerbsm::SMGlobalInfo::getSuperUser().c_str()},
                                                                      EPassword::aesEncrypt(kPassword), "192.0.2.1");
    };
    const auto create = [&] { Site::createUser(admin, "load" + std::to_string(++created)); };
    const auto [loaded, idle] = mediansOf(
        21,
        [&] {
            const Busy proving(kBusyThreads, prove);
            const Busy creating(1, create);
            return medianSecondsOf(check);
        },
        [&] { return medianSecondsOf(check); });
    report.atMost(row, loaded / idle, 2);
    report.figure(std::string(row) + ": beside the hashes", loaded * 1e6, "us");
    report.figure(std::string(row) + ": idle", idle * 1e6, "us");
    Site::logout(admin);
}

/// As many logins and logouts of made-up sessions of the super user as `sessions`, queued at once: the packages that
/// the worker stores a second.
double packagesASecond(int sessions)
{
    using namespace Nerbsm;
    // Lets earlier work drain first, so that the wait at the end covers only the packages queued
    // here.
    Site::settle();
    const std::wstring name = SMGlobalInfo::getSuperUser();
    const std::int32_t userID = SMRelCacheMgr::instance()->getIDByName(SMClass::kUser, name);
    const double seconds = secondsOf([&] {
        for (int made = 0; made < sessions; ++made) {
            const std::int32_t id = SMSessionIDSingleton::instance()->getSessionID();
            // The session is built by hand and never passes through a login, so no password is
            // hashed and the worker's own speed shows.
            const Session session(id, name, {}, {}, "192.0.2.1", Clock::now(), SMGlobalInfo::Active, INTERNAL_USER,
                                  userID, kDefaultClientType, true);
            SMLoginRecInfo record{.recID = id,
                                  .startTime = static_cast<std::int32_t>(Clock::now()),
                                  .userName = name,
                                  .terminalID = "192.0.2.1"};
            SMDealThread::post<SMLoginPkg>(session, std::move(record), "");
            SMDealThread::post<SMLogoutPkg>(PkgType::Logout, session);
        }
        // Posting only queues the packages; without this wait the timing would miss the storing.
        SMDealThread::instance()->waitUntilIdle();
    });
    // Each session gives two packages, so 1,000 sessions count as 2,000.
    return 2 * sessions / seconds;
}

void workerThroughput(Report& report)
{
    const auto [packages, logins] = mediansOf(5, std::bind(packagesASecond, 1000), std::bind(loginsASecond, 4));
    // A session costs the worker two packages, its login and its logout. At a ratio of 2 it can
    // store both for every login that four threads manage in the same time.
    report.atLeast("worker_throughput", packages / logins, 2);
    report.figure("worker_throughput: packages a second that the worker stores", packages, "/s");
}

/// Of a logout of the super user, which answers once the worker has stored it.
double secondsOfLogout()
{
    const Nerbsm::SecurityToken token = Site::loginAdministrator();
    // The login's own package is stored before the clock starts; otherwise the logout might have
    // to wait for it too.
    Site::settle();
    return secondsOf([&] { Site::logout(token); });
}

/// Of one transaction that writes one row of the same database and commits, as the worker's does. The row gets a new
/// value each time: SQLite leaves a page that an update does not change unwritten, and such a commit syncs nothing.
double secondsOfCommit()
{
    const std::string superUser = Nerb::narrow(Nerbsm::SMGlobalInfo::getSuperUser());
    static int commits = 0;
    const std::string description = "commit " + std::to_string(++commits);
    return secondsOf([&] {
        Nerbsm::auto_transaction transaction;
        const NerbAutoTransaction db(Nerbsm::SMDBEngine::GetDBSource());
        // The arguments go by number, not by their place in the text: the name is `:1` and the
        // description `:2`. The commit is tried only if exactly one row was changed.
        const int rows =
            db->execute("update tbl_SMUser set nerb_description = :2 where UserName = :1", superUser, description);
        require(rows == 1 && transaction.commit().succeeded(), "the row was not written");
    });
}

void logoutAgainstCommit(Report& report)
{
    const auto [logout, commit] = mediansOf(41, secondsOfLogout, secondsOfCommit);
    report.atMost("logout_vs_commit", logout / commit, 3);
    report.figure("logout_vs_commit: a logout", logout * 1e3, "ms");
    report.figure("logout_vs_commit: a commit of one row", commit * 1e3, "ms");
}

} // namespace

void measureLoginsSideBySide(Report& report)
{
    if (!report.wantsAny({"login_throughput", "login_under_flood", "token_check_under_hashing",
                          "access_check_under_hashing", "worker_throughput", "logout_vs_commit"})) {
        return;
    }
    const Site site;
    if (report.wants("login_throughput")) {
        loginThroughput(report);
    }
    if (report.wants("login_under_flood")) {
        loginUnderFlood(report);
    }
    if (report.wants("token_check_under_hashing")) {
        const Nerbsm::SecurityToken token = Site::loginAdministrator();
        checkUnderHashing(report, "token_check_under_hashing",
                          [&] { Nerbsm::SessionManagerSingleton::instance()->checkToken(token); });
        Site::logout(token);
    }
    if (report.wants("access_check_under_hashing")) {
        const Nerbsm::SecurityToken token = Site::loginAdministrator();
        Nerbsm::AccessInfoSeq requests;
        Nerbsm::append(requests, World::requestFor(0, 0));
        checkUnderHashing(report, "access_check_under_hashing", [&] {
            const Nerbsm::CheckingResults_var answers =
                Nerbsm::AccessManagerSingleton::instance()->checkAccess(token, requests);
            // Checked within each timed call, so that a refusal under load cannot pass as a quick
            // answer.
            require(answers.in()[0] == 1, "the super user was refused");
        });
        Site::logout(token);
    }
    if (report.wants("worker_throughput")) {
        workerThroughput(report);
    }
    if (report.wants("logout_vs_commit")) {
        logoutAgainstCommit(report);
    }
}

} // namespace Bench
