#include <future>

#include "Rows.h"
#include "Site.h"
#include "framework/token/SMToken.h"
#include "platform/os/Utf8.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"
#include "session/SessionCenter.h"
#include "session/SessionManagerImpl.h"

namespace Bench {
namespace {

/// Leaves the number of sessions as it was.
double secondsOfLogin(const std::function<Nerbsm::SecurityToken()>& login)
{
    Nerbsm::SecurityToken token;
    const double seconds = secondsOf([&] { token = login(); });
    Site::logout(token);
    Site::settle();
    return seconds;
}

void loginAgainstHash(Report& report)
{
    const std::string stored = PasswordHandle::encrypt("", "", kPassword, 0);
    const auto hash = [&] { require(PasswordHandle::matches(kPassword, stored), "the password does not match"); };
    const auto [login, bare] = mediansOf(
        41, [] { return secondsOfLogin(Site::loginAdministrator); }, [&] { return secondsOf(hash); });
    report.atMost("login_vs_hash", login / bare, 1.25);
    report.figure("login_vs_hash: a login", login * 1e3, "ms");
    report.figure("login_vs_hash: the hash", bare * 1e3, "ms");
}

/// Of a login with a password that nobody has. The attempt is forgotten, so that no name is locked.
double secondsOfRefusal(const std::wstring& user)
{
    constexpr char kTerminal[] = "192.0.2.1";
    const Nerbsm::PasswordString wrong = EPassword::aesEncrypt("Wr0ng-Secret");
    const double seconds = secondsOf([&] {
        try {
            const Nerbsm::SecurityToken_var token = Nerbsm::SessionManagerSingleton::instance()->login(
                {0, user.c_str()}, wrong, kTerminal, Nerbsm::kDefaultClientType);
        } catch (const Nerbsm::SM_LOGIN_FAILURE&) {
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
    report.within("login_unknown_vs_wrong", unknown / wrong, 0.8, 1.25);
    report.figure("login_unknown_vs_wrong: an unknown name", unknown * 1e3, "ms");
    report.figure("login_unknown_vs_wrong: a wrong password", wrong * 1e3, "ms");
}

/// The world's users' passwords are stored at the lowest cost, as if the cost had been raised since they were set.
void unknownAfterCostChange(Report& report, const World& world)
{
    const std::wstring user = Nerb::widen(World::userName(world.shape.users - 1));
    const auto [unknown, wrong] = mediansOf(
        101, [] { return secondsOfRefusal(L"nobody"); }, [&] { return secondsOfRefusal(user); });
    report.within("login_unknown_after_cost_change", unknown / wrong, 0.8, 1.25);
    report.figure("login_unknown_after_cost_change: a wrong password of an older form", wrong * 1e3, "ms");
}

void loginGrowth(Report& report, Site& site)
{
    const AtLowestCost cost;
    const auto withSessions = [&](int sessions, const char* figure) {
        site.loginUsers(sessions);
        int user = 0;
        const auto login = [&] { return secondsOfLogin([&] { return Site::login(World::userName(user++ % 100)); }); };
        const Rounds seconds = medianOf(7, [&] { return medianOf(43, login); });
        report.figure(figure, seconds * 1e6, "us");
        return seconds;
    };
    const Rounds few = withSessions(100, "login_growth: a login beside 100 sessions");
    const Rounds many = withSessions(10'000, "login_growth: a login beside 10,000 sessions");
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
    if (report.wants("login_growth")) {
        loginGrowth(report, site);
    }
}

namespace {

constexpr int kLoginsOfRound = 24;

/// Logins of the super user, whose password is stored at the installed cost, a second.
double loginsASecond(int threads)
{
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
        std::ranges::for_each(running, &std::future<void>::get);
    });
    for (const auto& ofThread : tokens) {
        std::ranges::for_each(ofThread, Site::logout);
    }
    Site::settle();
    return kLoginsOfRound / seconds;
}

} // namespace

void measureLoginThroughput(Report& report)
{
    if (!report.wants("login_throughput")) {
        return;
    }
    const Site site;
    const auto [four, one] = mediansOf(5, std::bind(loginsASecond, 4), std::bind(loginsASecond, 1));
    report.atLeast("login_throughput", four / one, 0.9);
    report.figure("login_throughput: logins a second on one thread", one, "/s");
    report.figure("login_throughput: logins a second on four threads", four, "/s");
}

} // namespace Bench
