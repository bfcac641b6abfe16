#include "framework/SMManagerBase.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "framework/policy/SMPwdPolicyChker.h"
#include "support/Service.h"

namespace Nerbsm::Testing {
namespace {

constexpr std::int32_t kDay = 86400;

SMPolicyCacheMgr& policies()
{
    return *SMPolicyCacheMgrSingleton::instance();
}

PolicyPairSeq pairs(PolicyType type, const std::map<std::string, std::int16_t>& values)
{
    return toSequence<PolicyPairSeq>(values, [type](auto& v) { return PolicyPair{type, v.first.c_str(), v.second}; });
}

TEST_F(Service, PoliciesAreJudgedTogetherWithTheStoredOnes)
{
    const struct {
        PolicyType type;
        std::map<std::string, std::int16_t> values;
        bool valid;
    } cases[] = {
        {PASSWORD_POLICY, {{"MinPwdLength", 12}, {"MaxPwdLength", 10}}, false},
        {PASSWORD_POLICY, {{"MinPwdLength", 12}, {"MaxPwdLength", 12}}, true},
        {PASSWORD_POLICY, {{"MaxPwdValidDays", 7}}, false},
        {PASSWORD_POLICY, {{"MaxPwdValidDays", 8}}, true},
        {PASSWORD_POLICY, {{"MinPwdValidDays", 10}, {"MaxPwdValidDays", 16}}, false},
        {PASSWORD_POLICY, {{"MinPwdValidDays", 10}, {"MaxPwdValidDays", 17}}, true},
        {PASSWORD_POLICY, {{"MinPwdValidDays", 999}, {"MaxPwdValidDays", 0}}, true},
        {PASSWORD_POLICY, {{"MinAlphabetNum", 1}}, false},
        {PASSWORD_POLICY, {{"MinAlphabetNum", -1}}, true},
        {PASSWORD_POLICY, {{"MinNumberNum", 7}}, false},
        {PASSWORD_POLICY, {{"Complex", 1}}, false},
        {ACCOUNT_POLICY, {{"AutoLockMins", -5000}, {"AutoUnlockTime", -1}}, true},
        {ACCOUNT_POLICY, {{"AutoLockMins", 0}}, false},
        {ACCOUNT_POLICY, {{"AutoLockMins", 30002}}, false},
        {ACCOUNT_POLICY, {{"MinPwdLength", 1}}, false},
        {NO_POLICY, {{"MaxLoginRetryNum", 0}}, false},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(policies().checkSMPolicy(pairs(each.type, each.values)), each.valid)
            << testing::PrintToString(each.values);
    }
}

TEST_F(Service, AStoredPolicyKeepsItsTypeBindsPasswordsAndOutlivesARestart)
{
    const auto verdict = [] {
        return SMPwdPolicyChkerSingleton::instance()->checkPasswordValidity("Ab1-efghi", "", false, "", false, true);
    };
    const auto passwordPolicies = policies().getSMPwdPolicy().length();
    ASSERT_EQ(verdict(), smPWDAPI::PWD_POLICY_SUCCESS);

    ASSERT_TRUE(policies().setSMPolicy(pairs(ACCOUNT_POLICY, {{"MinPwdLength", 10}, {"MaxHistoryPassCount", -1}})));
    EXPECT_EQ(policies().getSMPwdPolicy().length(), passwordPolicies);
    db()->execute("delete from tbl_SMSecurityPolicy where PolicyName = 'AutoLockMins'");
    restart();

    EXPECT_EQ(verdict(), smPWDAPI::PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT);
    EXPECT_EQ(policies().getPasswordHistoryLen(), 65535);
    EXPECT_EQ(count("tbl_SMSecurityPolicy where PolicyName = 'AutoLockMins' and PolicyValue = -1"), 1);
}

TEST_F(Service, TheSuperUsersPasswordLengthGoesByNameAndNotByType)
{
    ASSERT_TRUE(policies().setSMPolicy(pairs(PASSWORD_POLICY, {{"SuperUserMinPwdLength", 12}})));
    db()->execute("update tbl_SMUser set nerb_usertype = :1", static_cast<int>(INTERNAL_USER));

    EXPECT_EQ(SMPwdPolicyChkerSingleton::instance()->checkPasswordValidity("Ab1-efghi", "Administrator", false, "",
                                                                           false, false),
              smPWDAPI::PWD_POLICY_SUPER_USER_PWD_TOO_SHORT);
}

TEST(UserNames, TheFixedRulesNeedNoPolicy)
{
    EXPECT_EQ(SMPolicyCacheMgr::checkUserNameMaxLen(std::wstring(32, L'网')), USER_POLICY_SUCCESS);
    EXPECT_EQ(SMPolicyCacheMgr::checkUserNameMaxLen(std::wstring(33, L'a')), USER_POLICY_USERNAME_TOO_LONG);
    EXPECT_EQ(SMPolicyCacheMgr::checkUserNameFirstChar(L"a b"), USER_POLICY_SUCCESS);
    EXPECT_EQ(SMPolicyCacheMgr::checkUserNameFirstChar(L" a"), USER_POLICY_USERNAME_FIRST_CHAR_ERROR);
    EXPECT_EQ(SMPolicyCacheMgr::checkUserNameFirstChar(L""), USER_POLICY_USERNAME_FIRST_CHAR_ERROR);

    for (const char plain : {'0', '7', '9', 'a', 'q', 'z', 'A', 'Q', 'Z'}) {
        EXPECT_FALSE(SMPolicyCacheMgr::isSpecialCharater(plain)) << plain;
    }
    for (const char special : {'_', ' ', '/', ':', '@', '[', '`', '{', '\xE7'}) {
        EXPECT_TRUE(SMPolicyCacheMgr::isSpecialCharater(special)) << static_cast<int>(special);
    }
}

TEST_F(Service, DaysUntilExpiryAreRoundedAwayFromZero)
{
    using enum PasswordExpiry::State;
    const struct {
        std::int32_t secondsLeft;
        std::int16_t status;
        PasswordExpiry::State state;
        int days;
    } cases[] = {
        {7 * kDay + 60, PWDSTATUS_NORMAL, Valid, 1000}, {6 * kDay + 60, PWDSTATUS_NORMAL, Valid, 7},
        {60, PWDSTATUS_CANNOTCHANGE, Fixed, 1},         {-1, PWDSTATUS_NORMAL, Expired, -1},
        {-1, PWDSTATUS_NEEDCHANGE, MustChange, -1},     {-kDay, PWDSTATUS_CANNOTCHANGE, FixedAndExpired, -2},
    };
    for (const auto& each : cases) {
        const auto changed = static_cast<std::int32_t>(Clock::now() - std::int64_t{90} * kDay + each.secondsLeft);
        const PasswordExpiry expiry = SMManagerBase::GetUsePwdInfo(
            {.passwordChangeDay = changed, .passwordStatus = each.status, .pwdValidDays = kSystemPwdValidDays});
        EXPECT_EQ(expiry.state, each.state) << each.secondsLeft;
        EXPECT_EQ(expiry.days, each.days) << each.secondsLeft;
        EXPECT_EQ(SMPwdPolicyChkerSingleton::instance()->checkPwdExpireDate(changed, kSystemPwdValidDays),
                  each.days < 0 ? EN_SMErrCode::Expired : EN_SMErrCode::NotExpired);
    }
    EXPECT_EQ(SMManagerBase::GetUsePwdInfo({.pwdValidDays = 0}).state, Valid);
    EXPECT_GT(SMPolicyCacheMgr::getUserPwdValidDay(2140000000, 999, false), 2140000000);
}

} // namespace
} // namespace Nerbsm::Testing
