// Wrong passwords, the lock that they lead to, and its release.

#include <thread>

#include "framework/policy/PolicyNames.h"
#include "runtime/TimerHandler.h"
#include "session/SessionCenter.h"
#include "support/Sessions.h"
#include "support/Users.h"

namespace Nerbsm::Testing {
namespace {

using enum LoginReason;
using testing::ElementsAre;
using testing::HasSubstr;

// Equals the number of wrong passwords at which the policy in force locks a user, as long as a
// test does not change it: the countdown below runs from four tries left to none, which makes five
// refusals.
constexpr int kAllowedTries = 5;

// Spends four tries unchecked, then requires that the fifth is answered as locked. The name needs
// no account. A failed ASSERT leaves only this helper, so the calling test runs on with a user who
// may not be locked.
void lockOut(const std::wstring& user)
{
    for (int tried = 1; tried < kAllowedTries; ++tried) {
        tryLogin(user, kWrongPassword);
    }
    ASSERT_EQ(tryLogin(user, kWrongPassword), UserLocked);
}

bool isLocked(const std::wstring& user)
{
    return SessionCenterSingleton::instance()->isUserLocked(user);
}

// Gives one result for each name, in the order of the names. The sequence handed out through
// results.out() belongs to the _var, which frees it after its values went into the vector.
std::vector<CORBA::Long> release(const SecurityToken& by, const std::vector<UserName>& names)
{
    longSeq_var results;
    sessions().releaseLocker(by, toSequence<UserNameSeq>(names), results.out());
    return toVector(results.in());
}

/// The kinds of the lock-out alarms so far.
std::vector<AlarmKind> lockAlarms()
{
    std::vector<AlarmKind> kinds;
    for (const nlohmann::json& alarm : alarms()) {
        if (alarm["ALARMID"] == SessionCenterSingleton::instance()->getLoginAttmpMaxAlarmID()) {
            kinds.push_back(alarm["TYPE"].get<AlarmKind>());
        }
    }
    return kinds;
}

TEST_F(Service, WrongPasswordsCountDownLockAndTheTickReleases)
{
    setAccountPolicy(Policy::kAutoUnlockTime, 1);
    userIn(admin(), L"alice");
    tryLogin(L"alice", kWrongPassword);
    logout(login(L"alice")); // starts the count anew
    EventRecorder events;

    // Each text holds the tries left and the minutes of the lock, here 1 from the policy above.
    // Had the earlier wrong password still counted, the first text would be 3:1 instead of 4:1.
    for (const wchar_t* triesAndMinutes : {L"4:1", L"3:1", L"2:1", L"1:1", L"0:1"}) {
        EXPECT_STREQ(thrownBy<SM_LOGIN_FAILURE>([] { login(L"alice", kWrongPassword); }).text, triesAndMinutes);
    }
    EXPECT_EQ(events.of(SMEvent::kUserLocked).size(), 1U);
    EXPECT_THAT(lockAlarms(), ElementsAre(AlarmKind::Raise));

    // The lock outlasts its full minute and falls at a later tick: a try at 60 s is still refused,
    // and 10 s more bring the release event and the cleared alarm.
    tickFor(60s);
    EXPECT_EQ(tryLogin(L"alice"), UserLocked);
    tickFor(10s);
    EXPECT_EQ(events.of(SMEvent::kUsersReleased).size(), 1U);
    EXPECT_EQ(lockAlarms().back(), AlarmKind::Clear);
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
}

TEST_F(Service, TheLockAlarmsOfNamedUsersAreCleared)
{
    SessionCenterSingleton::instance()->sendAllUsersRecoverAlarm({L"alice", L"bob"});

    EXPECT_THAT(lockAlarms(), ElementsAre(AlarmKind::Clear, AlarmKind::Clear));
}

TEST_F(Service, ParallelGuessesAreAllCounted)
{
    constexpr int kThreads = 6;
    constexpr int kGuesses = 10;
    // The limit is 6 * 10 = 60, exactly the number of guesses made, so a single count lost between
    // two threads would leave alice at 59 and unlocked.
    setAccountPolicy(Policy::kMaxLoginRetryNum, kThreads * kGuesses);
    const auto alice = login(userIn(admin(), L"alice"));
    {
        // Unlike a login, unlocking a terminal waits for no other attempt.
        std::vector<std::jthread> guessers;
        for (int i = 0; i < kThreads; ++i) {
            guessers.emplace_back([&] {
                for (int guess = 0; guess < kGuesses; ++guess) {
                    loginRefusalOf(
                        [&] { sessions().unlockTerminal(alice, userNamed(L"alice"), sent(kWrongPassword)); });
                }
            });
        }
    }
    EXPECT_TRUE(isLocked(L"alice"));
}

TEST_F(Service, AnAdministratorReleasesLocksAndLearnsEachResult)
{
    userIn(admin(), L"bob");
    lockOut(userIn(admin(), L"alice"));
    lockOut(L"nobody");
    EventRecorder events;

    EXPECT_EQ(refusalOf([] { release(login(L"bob"), {userNamed(L"alice")}); }), "SM_EXCEED_RIGHT");
    // An unknown id must not be a way around the check on who manages the named user.
    EXPECT_THAT(release(admin(), {{999, L"alice"}}), ElementsAre(26));
    EXPECT_TRUE(isLocked(L"alice"));

    // Here alice is named by her ID alone. The name nobody has no account and gets 26, yet its
    // lock is gone afterwards; bob was not locked and still gets 0. That mix makes the audit a
    // partial success.
    EXPECT_THAT(release(admin(), {{userID(L"alice"), L""}, userNamed(L"nobody"), userNamed(L"bob")}),
                ElementsAre(0, 26, 0));
    EXPECT_EQ(lastAudit()["result"], AuditResult::PartialSuccess);
    EXPECT_THAT(lastAudit()["detail"], HasSubstr("alice,nobody,bob"));
    EXPECT_EQ(events.of(SMEvent::kUsersReleased).back().payload<UserNameSeq>().length(), 2U);
    EXPECT_FALSE(isLocked(L"nobody"));
    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
}

TEST_F(Service, APolicyExemptsTheSuperUserFromTheLock)
{
    setAccountPolicy(Policy::kSuperUserNotAllowLocked, 0);
    // Six tries, one more than it takes to lock a user, so that the exemption shows. With the
    // policy at -1 five are enough to lock the same user.
    for (int tried = 0; tried <= kAllowedTries; ++tried) {
        EXPECT_EQ(tryLogin(kAdmin, kWrongPassword), WrongCredentials);
    }
    setAccountPolicy(Policy::kSuperUserNotAllowLocked, -1);
    lockOut(kAdmin);
    EXPECT_EQ(tryLogin(kAdmin, kAdminPassword), UserLocked);
}

TEST_F(Service, ARestartReleasesEveryLockedUserTheSuperUserToo)
{
    lockOut(userIn(admin(), L"alice"));
    lockOut(kAdmin);

    restart();

    EXPECT_EQ(tryLogin(L"alice"), std::nullopt);
    EXPECT_EQ(tryLogin(kAdmin, kAdminPassword), std::nullopt);
}

TEST_F(Service, ValidatingAPasswordCountsLikeALoginAndTellsWhatIsLeft)
{
    const UserName alice = userNamed(userIn(admin(), L"alice"));
    std::int32_t lockMinutes = 0;
    std::int32_t expiryDays = 0;
    const auto validateForASN = [&] {
        sessions().validateUserPasswdForAsnNB(alice, sent(kPassword), lockMinutes, expiryDays, kTerminal);
    };
    // Thirty-six hours before the expiry are one and a half days, which are reported as 2: a day
    // that has begun counts in full.
    Clock::set(storedAccount(L"alice").pwdExpireTime - 36 * kSecondsPerHour);
    validateForASN();
    EXPECT_EQ(expiryDays, 2);

    for (int tried = 0; tried < kAllowedTries; ++tried) {
        EXPECT_THROW(sessions().validatePassword(alice, sent(kWrongPassword), kTerminal), SM_LOGIN_FAILURE);
    }
    EXPECT_EQ(loginRefusalOf(validateForASN), UserLocked);
    EXPECT_EQ(lockMinutes, 30);
    settle();
    EXPECT_EQ(count("tbl_SMLoginRec where nerb_userName = 'alice'"), 0);
}

TEST_F(Service, UnlockingATerminalChecksThePasswordOfTheUserThatItAudits)
{
    const auto alice = login(userIn(admin(), L"alice"));
    // Carries the ID of the super user beside the name of alice. The ID decides: her password is
    // refused, his is accepted, and the audit record names him.
    const UserName disguised{userID(kAdmin), L"alice"};

    EXPECT_EQ(loginRefusalOf([&] { sessions().unlockTerminal(alice, disguised, sent(kPassword)); }), WrongCredentials);
    EXPECT_EQ(lastAudit()["result"], AuditResult::Failure);

    sessions().unlockTerminal(alice, disguised, sent(kAdminPassword));
    EXPECT_EQ(lastAudit()["user"], "Administrator");
    EXPECT_EQ(lastAudit()["result"], AuditResult::Success);
    EXPECT_THROW(sessions().unlockTerminal(forged(alice), disguised, sent(kAdminPassword)), SM_INVALID_TOKEN);
}

} // namespace
} // namespace Nerbsm::Testing
