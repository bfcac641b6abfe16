// What the user manager keeps up to date without being asked.

#include "platform/os/Clock.h"
#include "session/SessionCenter.h"
#include "support/Accounts.h"

namespace Nerbsm::Testing {
namespace {

class Upkeep : public Service {
protected:
    Upkeep() { createUser(admin(), L"alice"); }
};

TEST_F(Upkeep, AModificationBringsTheLastLoginIntoTheListOfAccounts)
{
    logout(login(L"alice"));
    settle();

    users().setUserDesc(admin(), userNamed(L"alice"), L"On call");

    UserAccountSeq_var accounts;
    users().loadAllUsers(admin(), true, accounts.out());
    ASSERT_EQ(accounts->length(), 2U);
    EXPECT_NE(accounts[1].latestLoginDate, 0);
    EXPECT_STREQ(accounts[1].lastLoginTerminal, kTerminal);
}

TEST_F(Upkeep, EveryLockAlarmIsClearedOnceAfterTheStart)
{
    const auto clearings = [] {
        return std::ranges::count(alarms(), SessionCenterSingleton::instance()->getLoginAttmpMaxAlarmID(),
                                  [](const auto& alarm) { return alarm.value("ALARMID", 0); });
    };
    const auto before = clearings();

    pass(4min + 1s);
    EXPECT_EQ(clearings(), before + 2);
    pass(10min);
    EXPECT_EQ(clearings(), before + 2);
}

TEST_F(Upkeep, TheDailyCheckRunsOnlyWhileItsTimerDoes)
{
    UserAccount account = accountOf(L"idle");
    account.usingUserInactivePolicy = true;
    account.loginMaxInterval = 1;
    createUser(admin(), account);
    db()->execute("update tbl_SMUser set nerb_latestlogindate = :1 where UserName = 'idle'",
                  Clock::now() - 2 * kSecondsPerDay);

    users().stopTimer();
    pass(1h + 1s);
    EXPECT_TRUE(storedAccount(L"idle").accountValidity);

    users().startTimer();
    pass(1h + 1s);
    EXPECT_FALSE(logsIn(L"idle"));
    expectCachedAccountsAreStored();
}

} // namespace
} // namespace Nerbsm::Testing
