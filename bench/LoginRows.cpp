#include "Rows.h"
#include "Site.h"
#include "framework/token/SMToken.h"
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
    // The ratio must lie between 0.8 and 1.25, and so must its reciprocal: the row is the larger of the two.
    report.atMost("login_unknown_vs_wrong", std::max(unknown / wrong, wrong / unknown), 1.25);
    report.figure("login_unknown_vs_wrong: an unknown name over a wrong password", unknown / wrong, "");
    report.figure("login_unknown_vs_wrong: an unknown name", unknown * 1e3, "ms");
    report.figure("login_unknown_vs_wrong: a wrong password", wrong * 1e3, "ms");
}

void loginGrowth(Report& report, Site& site)
{
    const auto withSessions = [&](int sessions, const char* figure) {
        site.loginUsers(sessions);
        int user = 0;
        const double seconds =
            medianOf(301, [&] { return secondsOfLogin([&] { return Site::login(World::userName(user++ % 100)); }); });
        report.figure(figure, seconds * 1e6, "us");
        return seconds;
    };
    const double few = withSessions(100, "login_growth: a login beside 100 sessions");
    const double many = withSessions(10'000, "login_growth: a login beside 10,000 sessions");
    require(Nerbsm::SessionCenterSingleton::instance()->checkToken(Nerbsm::tokenText(site.tokenOf(0))) ==
                Nerbsm::SessionResult::Pass,
            "the first session did not last");
    report.atMost("login_growth", many / few, 2);
}

} // namespace

void measureLogins(Report& report)
{
    if (!report.wantsAny({"login_vs_hash", "login_unknown_vs_wrong", "login_growth"})) {
        return;
    }
    Site site(World({}), RightsForm::DeviceSets);
    if (report.wants("login_vs_hash")) {
        loginAgainstHash(report);
    }
    if (report.wants("login_unknown_vs_wrong")) {
        unknownAgainstWrong(report);
    }
    if (report.wants("login_growth")) {
        loginGrowth(report, site);
    }
}

} // namespace Bench
