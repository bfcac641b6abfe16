/*
 * Turns two sets of policies into the audit text of what differs between them. Changes looks a
 * policy up by name and yields its new and old value as a Change, which the describe functions put
 * into words through line, detailLine and withOld. Each describe function returns an empty string
 * when its policies are unchanged, and that is how a heading without content is left out. Plain
 * policies are rows of name, caption and wording; policies that only make sense together, such as
 * a count and its length, have a function of their own.
 */
#include "framework/policy/PolicyChangeDesc.h"

#include <optional>

#include "framework/audit/AuditText.h"
#include "framework/policy/PolicyNames.h"
#include "runtime/Sequences.h"

namespace Nerbsm {

namespace {

using namespace Policy;
using enum LogResult;

// Marks a policy as switched off. 0 is not off: for a switch it means on, and for a count it is an
// ordinary number.
constexpr int kOff = -1;
const std::wstring kIndent = L"    ";

struct Change {
    int now = 0;
    int before = 0;

    bool happened() const { return now != before; }
};

// Holds references only, so both sequences must outlive it.
struct Changes {
    const PolicyPairSeq& newPolicies;
    const PolicyPairSeq& oldPolicies;

    // A missing old value reads as 0, and a missing new value as the old one. A policy found only
    // in the new set with 5 gives {5, 0}, a change; one found only in the old set with 5 gives {5,
    // 5}, no change.
    Change of(std::string_view name) const
    {
        const int before = valueIn(oldPolicies, name).value_or(0);
        return {valueIn(newPolicies, name).value_or(before), before};
    }

    static std::optional<int> valueIn(const PolicyPairSeq& policies, std::string_view name)
    {
        for (const PolicyPair& policy : policies) {
            if (name == policy.name.in()) {
                return policy.value;
            }
        }
        return std::nullopt;
    }
};

/// Puts a value into words.
using Wording = std::wstring (*)(int value);

std::wstring number(int value)
{
    return std::to_wstring(value);
}

std::wstring state(int value)
{
    return textOf(value == kOff ? Disabled : Enabled);
}

// Gives one special value a word of its own and leaves the rest to `otherwise`, which may be
// another wordFor. wordFor<kOff, A, wordFor<0, B>> yields A for -1, B for 0 and digits for the
// rest. Because everything is a template argument, the result is a plain function that fits
// Wording.
template <int special, LogResult word, Wording otherwise = number>
std::wstring wordFor(int value)
{
    return value == special ? textOf(word) : otherwise(value);
}

/// "new(old value: old)" and the end of the line.
std::wstring withOld(const std::wstring& now, const std::wstring& before)
{
    return now + textOf(OldValueOpen) + labelled(OldValue, before) + textOf(OldValueClose) + kItemEnd;
}

/// Empty when nothing changed.
std::wstring line(LogResult caption, Change change, Wording wording = number)
{
    return change.happened() ? labelled(caption, withOld(wording(change.now), wording(change.before))) : L"";
}

std::wstring detailLine(LogResult caption, Change change, Wording wording = number)
{
    return change.happened() ? kIndent + line(caption, change, wording) : L"";
}

struct SimplePolicy {
    const char* name;
    LogResult caption;
    Wording wording = number;
};

// The lines appear in the order of the rows, and rows without a change add nothing.
std::wstring lines(const Changes& changes, std::initializer_list<SimplePolicy> policies)
{
    std::wstring text;
    for (const SimplePolicy& policy : policies) {
        text += line(policy.caption, changes.of(policy.name), policy.wording);
    }
    return text;
}

std::wstring describeHistory(Change count)
{
    // When the policy is now off, both values are worded as states, so 5 to -1 reads as disabled,
    // formerly enabled. Otherwise numbers are shown, so -1 to 5 reads as 5, formerly disabled.
    return line(MaxHistoryPassCount, count, count.now == kOff ? state : wordFor<kOff, Disabled>);
}

std::wstring describeRepeats(Change count, Change length)
{
    if (!count.happened() && !length.happened()) {
        return L"";
    }
    if (count.now == kOff) {
        return labelled(RepeatedSequences, withOld(textOf(Disabled), textOf(Enabled)));
    }
    // Just switched on: count and length are listed without old values, as those had no effect
    // while the policy was off.
    if (count.before == kOff) {
        return line(RepeatedSequences, count, state) + kIndent + logItem(PasswordRepeatSeqCount, number(count.now)) +
               kIndent + logItem(PasswordRepeatSeqCharacterNum, number(length.now));
    }
    // On before and after: a line with the state, then only the details that differ. A count going
    // from 2 to 3 with the same length gives one detail line.
    return logItem(RepeatedSequences, textOf(Enabled)) + detailLine(PasswordRepeatSeqCount, count) +
           detailLine(PasswordRepeatSeqCharacterNum, length);
}

std::wstring describePasswordPolicies(const Changes& changes)
{
    std::wstring text = lines(changes, {
                                           {kMinPwdLength, MinPwdLength},
                                           {kSuperUserMinPwdLength, SuperUserMinPwdLength},
                                           {kMaxPwdLength, MaxPwdLength},
                                           {kPwdHisMonth, PwdHisMonth},
                                           {kMaxPwdValidDays, MaxPwdValidDays, wordFor<0, Unlimited>},
                                           {kMinPwdValidDays, MinPwdValidDays, wordFor<0, Unlimited>},
                                           {kPwdExpireTipDays, PwdExpireTipDays},
                                       });
    text += describeHistory(changes.of(kMaxHistoryPassCount));
    text += lines(changes, {
                               {kMinNewOldPwdDiffNum, MinNewOldPwdDiffNum},
                               {kMinAlphabetNum, MinAlphabetNum, wordFor<kOff, NoLetters>},
                               {kMinUppercaseNum, MinUppercaseNum, wordFor<kOff, NoUppercase>},
                               {kMinLowercaseNum, MinLowercaseNum, wordFor<kOff, NoLowercase>},
                               {kMinNumberNum, MinNumberNum, wordFor<kOff, NoDigits>},
                               {kMinSpecCharNum, MinSpecCharNum, wordFor<kOff, NoSpecialCharacters>},
                               {kNotAllowRestrictedChar, NotAllowRestrictedChar, state},
                               {kEnPwdRevUName, EnPwdRevUName, state},
                               {kComplex, Complex, state},
                               {kMaxSameSubstringLenWithName, MaxSameSubstringLenWithName,
                                wordFor<kOff, AnySubstringOfName, wordFor<0, NoSubstringOfName>>},
                               {kUsedPassDict, UsedPassDict, state},
                               {kHackerPassword, HackerPassword, state},
                           });
    return text + describeRepeats(changes.of(kPasswordRepeatSeqCount), changes.of(kPasswordRepeatSeqCharacterNum));
}

std::wstring describeLocking(Change retries, Change superUserExempt)
{
    // The heading depends on the details, so it appears as soon as either of the two policies has
    // changed.
    const std::wstring details =
        detailLine(MaxLoginRetryNum, retries) + detailLine(SuperUserNotAllowLocked, superUserExempt, state);
    return details.empty() ? L"" : logItem(LockPolicy, L"") + details;
}

std::wstring describeInactiveUsers(Change policy, Change days)
{
    // Puts action and days into one phrase: 0 deletes the account, and the other action disables
    // it.
    const auto rule = [](int action, int afterDays) {
        return textOf(action == 0 ? DeleteAccountAfter : DisableAccountAfter) + number(afterDays) +
               textOf(DaysWithoutLogin);
    };
    if (!policy.happened() && !days.happened()) {
        return L"";
    }
    if (policy.now == kOff) {
        return labelled(InactiveUserPolicy, withOld(textOf(Disabled), textOf(Enabled)));
    }
    if (policy.before == kOff) {
        return line(InactiveUserPolicy, policy, state) + kIndent + rule(policy.now, days.now) + kItemEnd;
    }
    // On before and after: a change of either part shows both rules in full. Action 0 to 1 at 30
    // days reads as disabling after 30 days, formerly deleting after 30 days.
    return logItem(InactiveUserPolicy, textOf(Enabled)) + kIndent +
           withOld(rule(policy.now, days.now), rule(policy.before, days.before));
}

std::wstring describeAutoLock(Change change)
{
    // More minutes than a policy value can hold are stored as negative numbers.
    constexpr int kLargestPlainMinutes = 30000;
    // Values below -1 are turned back into minutes: -2 gives 30000 + 2 = 30002, and -5000 gives
    // 35000. The branches below keep -1, which means off, away from this conversion.
    const auto minutes = [](int value) {
        return number(value < kOff ? kLargestPlainMinutes - value : value) + L" " + textOf(MinutesOfInactivity);
    };
    // Covers two cases: an unchanged policy gives an empty string, and one that is now off gives a
    // line with states instead of minutes.
    if (!change.happened() || change.now == kOff) {
        return line(AutoLockMins, change, state);
    }
    const std::wstring rule = textOf(LockTerminalAfter) + L" " + minutes(change.now);
    return change.before == kOff ? line(AutoLockMins, change, state) + kIndent + rule + kItemEnd
                                 : withOld(rule, minutes(change.before));
}

std::wstring describeAccountPolicies(const Changes& changes)
{
    return lines(changes,
                 {
                     {kMinUserLength, MinUserLength},
                     {kAutoUnlockTime, AutoUnlockTime, wordFor<kOff, NeverUnlocked>},
                     {kUserInvalidLoginDelayTime, UserInvalidLoginDelayTime},
                 }) +
           describeLocking(changes.of(kMaxLoginRetryNum), changes.of(kSuperUserNotAllowLocked)) +
           describeInactiveUsers(changes.of(kUserInvalidPolicy), changes.of(kMaxNoLoginDays)) +
           describeAutoLock(changes.of(ACC_AUTO_LOCK_MINUTES));
}

} // namespace

// Both headings are added only when their section has text, and the password section ends with an
// extra kItemEnd to set it apart from the account section.
std::wstring buildPolicyChangeDesc(const PolicyPairSeq& newPolicies, const PolicyPairSeq& oldPolicies)
{
    const Changes changes{newPolicies, oldPolicies};
    std::wstring text;
    if (const std::wstring passwords = describePasswordPolicies(changes); !passwords.empty()) {
        text += logItem(PasswordPolicy, L"") + passwords + kItemEnd;
    }
    if (const std::wstring accounts = describeAccountPolicies(changes); !accounts.empty()) {
        text += logItem(AccountPolicy, L"") + accounts;
    }
    return text.empty() ? textOf(NoPolicyChanged) : text;
}

} // namespace Nerbsm
