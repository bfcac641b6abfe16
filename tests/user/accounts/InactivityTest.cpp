#include "AccountFixture.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/os/Clock.h"

namespace Nerbsm::Testing {
namespace {

class Inactivity : public Accounts {
protected:
    static constexpr std::int16_t kDelete = 0;
    static constexpr std::int16_t kDisable = 1;

    /// Without `ownAction` the account follows the system's policy, which allows 60 days.
    void add(const std::wstring& name, int daysAway, std::optional<std::int16_t> ownAction = {},
             std::int16_t ownDays = 10)
    {
        UserAccount account = accountOf(name);
        account.usingUserInactivePolicy = ownAction.has_value();
        account.noLoginPolicy = ownAction.value_or(kDelete);
        account.loginMaxInterval = ownDays;
        createUser(admin(), account);
        markAway(name, daysAway);
    }

    static void markAway(const std::wstring& name, int days)
    {
        settle();
        db()->execute("update tbl_SMUser set nerb_latestlogindate = :1 where UserName = :2",
                      Clock::now() - days * kSecondsPerDay, name);
    }

    static void setSystemPolicy(const char* name, int value)
    {
        db()->execute("update tbl_SMSecurityPolicy set PolicyValue = :1 where PolicyName = :2", value, name);
        ASSERT_TRUE(SMPolicyCacheMgrSingleton::instance()->loadSMPolicys());
    }

    static std::string fateOf(const std::wstring& name)
    {
        return !exists(name) ? "deleted" : storedAccount(name).accountValidity ? "kept" : "disabled";
    }
};

TEST_F(Inactivity, EachAccountFollowsItsOwnPolicyOrTheSystems)
{
    setSystemPolicy("UserInvalidPolicy", kDisable);
    add(L"ownDelete", 11, kDelete);
    add(L"ownDisable", 11, kDisable);
    add(L"ownNothing", 99, 2);
    add(L"ownRecent", 9, kDelete);
    add(L"ownExempt", 99, kDelete, 0);
    add(L"systemAway", 61);
    add(L"systemRecent", 59);
    createUser(admin(), L"neverLoggedIn");
    logout(admin());
    markAway(kAdmin, 99);

    pass(1h + 1s);

    EXPECT_EQ(fateOf(L"ownDelete"), "deleted");
    EXPECT_EQ(fateOf(L"ownDisable"), "disabled");
    EXPECT_EQ(fateOf(L"systemAway"), "disabled");
    for (const wchar_t* name : {L"ownNothing", L"ownRecent", L"ownExempt", L"systemRecent", L"neverLoggedIn", kAdmin}) {
        EXPECT_EQ(fateOf(name), "kept") << narrow(name);
    }
}

TEST_F(Inactivity, AnAllowanceThatEndsAfter2038DeletesNobody)
{
    setSystemPolicy("UserInvalidPolicy", kDelete);
    add(L"alice", 1, kDelete);
    db()->execute("update tbl_SMUser set nerb_usernologindays = 20000");

    pass(1h + 1s);

    EXPECT_EQ(fateOf(L"alice"), "kept");
}

TEST_F(Inactivity, TheLogoutTimeLeavesTheNoLoginPolicyAlone)
{
    add(L"alice", 11, 2);
    const auto setting = [&](int minutes) {
        return [=, this] { users().setUserInactivePolicy(admin(), userNamed(L"ALICE"), false, minutes); };
    };
    for (const int minutes : {0, 9, 601}) {
        expectRefusal("BAD_PARAM", LogResult::InvalidPasswordValidTime, setting(minutes));
    }
    EventRecorder events;

    setting(600)();
    pass(1h + 1s);

    EXPECT_EQ(fateOf(L"alice"), "kept");
    EXPECT_EQ(storedAccount(L"alice").userInactiveTime, 600);
    EXPECT_EQ(SMRelCacheMgr::instance()->getUserCacheInfo(L"alice")->userInactiveTime, 600);
    EXPECT_STREQ(events.of(SMEvent::kUserChanged).at(0).payload<ChangeUserEventInfo>().params[0].value, "600");
}

TEST_F(Inactivity, APasswordChangedInTheDatabaseWorksWithinFiveMinutes)
{
    createUser(admin(), L"alice");
    db()->execute("update tbl_SMUser set nerb_password = (select nerb_password from tbl_SMUser where UserName = :1)",
                  kAdmin);

    pass(5min);

    EXPECT_TRUE(isLive(login(L"alice", kAdminPassword)));
}

} // namespace
} // namespace Nerbsm::Testing
