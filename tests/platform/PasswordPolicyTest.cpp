/*
 * Runs a password checker against policies, an account and a history that the fixture supplies
 * itself. A test sets the members policies and account and calls change, which asks whether Martin
 * may go from his present password to another; the checker fetches both through the overridden
 * getters, so a verdict depends on the members as they stand at that call.
 */
#include "PlatformFixture.h"
#include "platform/password/CheckPWDPolicy.h"
#include "platform/password/EPassword.h"
#include "platform/password/PasswordHandle.h"

namespace {

using namespace smPWDAPI;

constexpr std::int64_t kDay = 86400;
constexpr char kPresent[] = "Present-77";

IdlBinary stored(const char* password)
{
    return EPassword::getIPassword(PasswordHandle::encrypt("", "", password, 4));
}

class PasswordPolicy : public OnPlatform, public IPwdPolicyDetailInfo {
protected:
    PasswordPolicy()
    {
        // The dictionary has Windows line ends and a comment line: sunshine must match without its
        // carriage return, and the comment must not become a word.
        checker.init(root.write("hacker", "Admin@123\n"), root.write("words", "# comment\r\nsunshine\r\n"), *this);
    }

    int getPwdPolicies(PwdPolicies& out) const override
    {
        out = policies;
        return 0;
    }
    int getAccount(const std::string& name, PwdAccount& out) const override
    {
        // The account is filled in for any name, but only Martin's is reported as found.
        out = account;
        return name == "Martin" ? 0 : 1;
    }
    int getPwdHistory(const std::string&, std::vector<PwdHistoryEntry>& out) const override
    {
        // Spring-11 is second and 20 days old, Winter-22 third and dated to the epoch, so a limit
        // of two entries or of one month reaches the former but not the latter.
        out = {{account.password, now, 1}, {stored("Spring-11"), now - 20 * kDay, 2}, {stored("Winter-22"), 0, 3}};
        return 0;
    }

    PwdPolicyCheckResult change(const std::string& password, const std::string& old = kPresent)
    {
        return checker.checkPasswordValidity(password, "Martin", true, old, true, false);
    }

    const std::int64_t now = Nerb::Clock::now();
    PwdPolicies policies;
    PwdAccount account{.password = stored(kPresent), .baseTime = now - 2 * kDay, .minValidDays = 1000};
    CheckPWDPolicy checker;
};

// Without policies a password still needs one character and may have 1024. For the counts of a
// kind of character, -1 forbids that kind. Lengths count characters: three 网 are nine bytes of
// UTF-8, yet too short for 4.
TEST_F(PasswordPolicy, EachRuleRefusesOnePasswordAndPassesItsNeighbour)
{
    // The name rule ignores case: 1ARTI shares four letters with Martin where three are allowed,
    // 1art shares three. At 0 only the whole name is refused. xPresent-78 is two edits from
    // Present-77, an x added and a digit changed, and xPresent-88 is three. A run such as aBcd is
    // refused at four characters, while abc123 has two runs of three.
    const struct {
        PwdPolicies policies;
        std::string refused;
        PwdPolicyCheckResult verdict;
        std::string passed;
    } cases[] = {
        {{}, "", PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT, "x"},
        {{}, std::string(1025, 'x'), PWD_POLICY_PWD_TOO_LONG, std::string(1024, 'x')},
        {{{"MinPwdLength", 4}}, "网网网", PWD_POLICY_NORMAL_USER_PWD_TOO_SHORT, "abcd"},
        {{{"MaxPwdLength", 4}}, "abcde", PWD_POLICY_PWD_TOO_LONG, "网网网网"},
        {{{"MinNumberNum", 2}}, "a1", PWD_POLICY_NUMBERIC_NOT_ENOUGH, "0a9"},
        {{{"MinAlphabetNum", 2}}, "a1", PWD_POLICY_ALPHABET_NOT_ENOUGH, "aZ"},
        {{{"MinUppercaseNum", 1}}, "a", PWD_POLICY_UPPER_ALPHABET_NOT_ENOUGH, "A"},
        {{{"MinLowercaseNum", 1}}, "A", PWD_POLICY_LOWER_ALPHABET_NOT_ENOUGH, "z"},
        {{{"MinSpecCharNum", 1}}, "aA1", PWD_POLICY_SPECIFIC_CHAR_NOT_ENOUGH, "_"},
        {{{"MinNumberNum", -1}}, "a1", PWD_POLICY_NUMBERIC_NOT_ALLOWD, "a"},
        {{{"MinAlphabetNum", -1}}, "a1", PWD_POLICY_ALPHABET_NOT_ALLOWD, "1"},
        {{{"MinUppercaseNum", -1}}, "aA", PWD_POLICY_UPPER_ALPHABET_NOT_ALLOWD, "a"},
        {{{"MinLowercaseNum", -1}}, "aA", PWD_POLICY_LOWER_ALPHABET_NOT_ALLOWD, "A"},
        {{{"MinSpecCharNum", -1}}, "a_", PWD_POLICY_SPECIFIC_CHAR_NOT_ALLOWD, "a"},
        {{{"MaxSameSubstringLenWithName", 3}}, "1ARTI", PWD_POLICY_PWD_SIMILAR_WITH_NAME, "1art"},
        {{{"MaxSameSubstringLenWithName", 0}}, "1martin", PWD_POLICY_PWD_SIMILAR_WITH_NAME, "1marti"},
        {{{"EnPwdRevUName", 0}}, "1nitram", PWD_POLICY_PWD_USERNAME_REV, "Martin"},
        {{{"NotAllowConsecSameCharCnt", 0}}, "baaa", PWD_POLICY_PWD_CONSECUTIVE_SAME_CHAR, "aabaa"},
        {{{"Complex", 0}}, "xaBcd", PWD_POLICY_PWD_ORDER_ERROR, "abc123"},
        {{{"Complex", 0}}, "x4321", PWD_POLICY_PWD_ORDER_ERROR, "789:"},
        {{{"UsedPassDict", 0}}, "SunShine", PWD_POLICY_PWD_IN_DICTIONARY, "# comment"},
        {{{"HackerPassword", 0}, {"UsedPassDict", -1}}, "admin@123", PWD_POLICY_PWD_IN_HACKER_DICTIONARY, "sunshine"},
        {{{"MaxHistoryPassCount", 2}}, "Spring-11", PWD_POLICY_PWD_IN_HISTORY, "Winter-22"},
        {{{"MaxHistoryPassCount", -1}, {"PwdHisMonth", 1}}, "Spring-11", PWD_POLICY_PWD_IN_HISTORY, "Winter-22"},
        {{{"MinNewOldPwdDiffNum", 3}}, "xPresent-78", PWD_POLICY_NEW_OLD_PWD_DIFF_NUM, "xPresent-88"},
        {{{"PasswordRepeatSeqCount", 2}, {"PasswordRepeatSeqCharacterNum", 2}},
         "ab1ab2ab",
         PWD_POLICY_PWD_REPEATSEQ_COUNT,
         "ab1ab2a"},
        {{{"NotAllowRestrictedChar", 0}}, "a b", PWD_POLICY_PWD_RESTRICTED_CHAR, "a~!b"},
    };
    for (const auto& each : cases) {
        policies = each.policies;
        EXPECT_EQ(change(each.refused), each.verdict) << each.refused;
        EXPECT_EQ(change(each.passed), PWD_POLICY_SUCCESS) << each.passed;
    }
}

TEST_F(PasswordPolicy, AStrangerLearnsOnlyThatTheOldPasswordIsWrong)
{
    // Each attempt would also fail another rule: history, length or, for Acceptable-1, the minimum
    // age. The old password is judged first, so the verdict gives none of that away.
    policies = {{"MaxHistoryPassCount", 5}, {"MinPwdLength", 8}, {"MinPwdValidDays", 9}};
    for (const char* attempt : {"Spring-11", "short", "Acceptable-1"}) {
        EXPECT_EQ(change(attempt, "guess"), PWD_POLICY_OLD_PWD_WRONG);
        EXPECT_EQ(change(attempt, ""), PWD_POLICY_OLD_PWD_WRONG);
    }
}

TEST_F(PasswordPolicy, TheAccountDecidesMinimumAgeAndLength)
{
    // The account's own number of days decides: two days have passed, which is short of 1000 but
    // reaches the 2 set further down, though not the policy's 3.
    policies = {{"MinPwdValidDays", 3}, {"MinPwdLength", 6}, {"SuperUserMinPwdLength", 12}};
    EXPECT_EQ(change("Brand-new"), PWD_POLICY_PWD_NO_REACH_VALIDDAY);
    account.mustChangePassword = true;
    EXPECT_EQ(change("Brand-new"), PWD_POLICY_SUCCESS);
    account = {.password = account.password, .isSuperUser = true, .baseTime = account.baseTime, .minValidDays = 2};
    EXPECT_EQ(change("Brand-new"), PWD_POLICY_SUPER_USER_PWD_TOO_SHORT);

    EXPECT_EQ(checker.checkPasswordValidity("Brand-new", "nobody", false, "", false, false),
              PWD_POLICY_PWD_DATABASE_ERROR);
    EXPECT_EQ(checker.checkPasswordValidity("Brand-new", "", false, "", false, true), PWD_POLICY_SUCCESS);
}

TEST_F(PasswordPolicy, AFailedReloadKeepsTheWords)
{
    policies = {{"UsedPassDict", 0}};
    EXPECT_EQ(checker.reloadPwdDic(root.path() / "missing"), CheckPWDPolicy::kPwdDicUnreadable);
    EXPECT_EQ(change("sunshine"), PWD_POLICY_PWD_IN_DICTIONARY);

    // A successful reload replaces the list, so sunshine is no longer refused; rain counts without
    // a line end.
    EXPECT_EQ(checker.reloadPwdDic(root.write("words", "rain")), 0);
    EXPECT_EQ(change("sunshine"), PWD_POLICY_SUCCESS);
    EXPECT_EQ(change("rain"), PWD_POLICY_PWD_IN_DICTIONARY);
}

} // namespace
