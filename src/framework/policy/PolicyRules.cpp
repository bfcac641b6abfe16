/*
 * Checks a complete set of policy values against their ranges and against each other. Both check
 * functions read the values through readerOf, fill a list with one bool for each rule and let
 * allHold look for the first false. The whole list is evaluated before it is searched, so no rule
 * may rely on an earlier one having held. A rule's place in the list is the number that gets
 * traced, so inserting a rule shifts the numbers after it.
 */
#include "framework/policy/PolicyRules.h"

#include <algorithm>
#include <initializer_list>

#include "framework/policy/PolicyNames.h"
#include "platform/log/Trace.h"

namespace Nerbsm {

namespace {

using namespace Policy;

constexpr int kOff = -1;
constexpr int kShortestPassword = 6;
constexpr int kLongestPassword = 16;

struct Value {
    bool in(int lowest, int highest) const { return lowest <= number && number <= highest; }
    bool offOrIn(int lowest, int highest) const { return number == kOff || in(lowest, highest); }
    bool isSwitch() const { return number == kOff || number == 0; }
    bool isPasswordLength() const { return in(kShortestPassword, kLongestPassword); }
    bool isCharacterCount() const { return offOrIn(0, kLongestPassword); }
    operator int() const { return number; }

    int number = 0;
};

// The returned reader refers to `values`, which must outlive it. A missing policy becomes 0 and so
// breaks any rule whose range excludes 0, such as the one for kMinUserLength.
auto readerOf(const PolicyValues& values)
{
    return [&values](const char* name) {
        const auto entry = values.find(name);
        return Value{entry == values.end() ? 0 : entry->second};
    };
}

bool allHold(const char* traceFormat, std::initializer_list<bool> rules)
{
    // Traces the zero-based place of the first broken rule. When all hold, the number equals the
    // count of rules: 19 for passwords, 8 for accounts.
    const auto broken = std::ranges::find(rules, false);
    SM_TRACE(Progress, traceFormat, broken - rules.begin());
    return broken == rules.end();
}

} // namespace

bool checkPwdPolicy(const PolicyValues& values)
{
    const auto of = readerOf(values);
    const Value minLength = of(kMinPwdLength);
    const Value superLength = of(kSuperUserMinPwdLength);
    const Value letters = of(kMinAlphabetNum);
    const Value maxDays = of(kMaxPwdValidDays);
    const Value minDays = of(kMinPwdValidDays);
    const Value tipDays = of(kPwdExpireTipDays);
    // Characters a password must contain at the least. With 4 letters, 2 special characters and 2
    // digits that makes 8, so a minimum length of 6 is refused. Upper and lower case letters are
    // part of the letters and are compared with them separately.
    const int demanded = letters + of(kMinSpecCharNum) + of(kMinNumberNum);
    const int demandedCases = of(kMinUppercaseNum) + of(kMinLowercaseNum);
    // The expiry warning must fit between the minimum and the maximum age: 90 >= 10 + 7 holds.
    // Without a minimum age the maximum must be strictly greater, so 7 days with a warning of 7
    // fails. The rule below ignores this result when maxDays is 0, that is, unlimited.
    const bool warningFits = minDays == 0 ? maxDays > tipDays : maxDays >= minDays + tipDays;

    const std::initializer_list<bool> rules{
        minLength.isPasswordLength() && minLength <= of(kMaxPwdLength),
        superLength.isPasswordLength() && superLength >= demanded,
        of(kMaxPwdLength).isPasswordLength(),
        of(kMaxHistoryPassCount).offOrIn(0, 24),
        maxDays.in(0, 999) && (maxDays == 0 || warningFits),
        minDays.in(0, 999) && (maxDays == 0 || minDays <= maxDays),
        tipDays.in(1, 30),
        of(kMinNewOldPwdDiffNum).offOrIn(3, kLongestPassword),
        letters == kOff || (letters.isCharacterCount() && letters >= demandedCases && demanded <= minLength),
        of(kMinUppercaseNum).isCharacterCount(),
        of(kMinLowercaseNum).isCharacterCount(),
        of(kMinNumberNum).isCharacterCount(),
        of(kMinSpecCharNum).isCharacterCount(),
        of(kMaxSameSubstringLenWithName).isCharacterCount(),
        of(kUsedPassDict).isSwitch(),
        of(kEnPwdRevUName).isSwitch(),
        of(kNotAllowConsecSameCharCnt).isSwitch(),
        of(kComplex).isSwitch(),
        of(kNotAllowRestrictedChar).isSwitch(),
    };
    return allHold("SMPolicyCacheMgr::checkPwdPolicy>>check result:%d", rules);
}

bool checkAccPolicy(const PolicyValues& values)
{
    const auto of = readerOf(values);
    // The last rule excludes 0 explicitly because the range from -5000 to 30001 contains it;
    // negative values there are -1 for off or encoded long times.
    const std::initializer_list<bool> rules{
        of(kMinUserLength).in(1, 32),
        of(kMaxLoginRetryNum).in(1, 99),
        of(kAutoUnlockTime).offOrIn(1, 1440),
        of(kSuperUserNotAllowLocked).isSwitch(),
        of(kUserInvalidPolicy).offOrIn(0, 1),
        of(kMaxNoLoginDays).in(1, 1000),
        of(kUserInvalidLoginDelayTime).in(0, 9999),
        of(ACC_AUTO_LOCK_MINUTES).in(-5000, 30001) && of(ACC_AUTO_LOCK_MINUTES) != 0,
    };
    return allHold("SMPolicyCacheMgr::checkAccPolicy>>check result:%d", rules);
}

} // namespace Nerbsm
