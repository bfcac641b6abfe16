#include "Rows.h"
#include "Site.h"
#include "framework/token/SMToken.h"
#include "platform/password/PasswordHandle.h"
#include "session/SessionCenter.h"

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

void loginGrowth(Report& report, Site& site)
{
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
    if (!report.wantsAny({"login_vs_hash", "login_growth"})) {
        return;
    }
    Site site(World({}), RightsForm::DeviceSets);
    if (report.wants("login_vs_hash")) {
        loginAgainstHash(report);
    }
    if (report.wants("login_growth")) {
        loginGrowth(report, site);
    }
}

} // namespace Bench
