// The lists of attributes that audit records show.

#include <algorithm>

#include "db/engine/SMDBEngine.h"
#include "framework/policy/SMPolicyCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/TimerHandler.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

using namespace UserAttribute;
using enum LogResult;

constexpr CORBA::ULong kDaysOfWeek = 7;

std::wstring nothingToList()
{
    SM_TRACE(Progress, "UserManagerImpl::getUserInfoLog>>Has no user attribute to modify.");
    return {};
}

std::wstring shortened(std::wstring_view text, std::size_t length, const char* warning)
{
    if (text.size() > length) {
        SM_TRACE(Warning, warning);
    }
    return std::wstring(text.substr(0, length));
}

std::wstring fullNameOf(const UserAccount& account)
{
    return shortened(account.fullName.in(), kMaxFullNameLength,
                     "UserManagerImpl::importUser>>UserFullName is truncated,too long!");
}

std::wstring descriptionOf(const UserAccount& account)
{
    return shortened(account.description.in(), kMaxUserDescriptionLength,
                     "UserManagerImpl::do_createUser>>UserDesc is truncated,too long!");
}

/// The number in decimal, or the word when it is the special value.
std::wstring numberOr(int number, int special, LogResult word)
{
    return number == special ? textOf(word) : std::to_wstring(number);
}

std::int16_t effectiveValidDays(std::int16_t days)
{
    return days == kSystemPwdValidDays ? SMPolicyCacheMgrSingleton::instance()->getPwdMaxValiddays() : days;
}

std::wstring expiryText(const SMUserInfo& stored, std::int16_t days)
{
    if (days == 0) {
        return textOf(NeverExpires);
    }
    std::string text;
    appendLocalTimeString(stored.passwordChangeDay + days * kSecondsPerDay, "%04d-%02d-%02d %02d:%02d:%02d", text);
    return widen(text);
}

/// The period and the allowed days of the week, each followed by a blank.
std::wstring durationText(const LoginDuration& duration)
{
    const auto date = [](const Date& d) {
        return widen(Nerb::formatTrace("%04d/%02d/%02d", {d.year, d.month, d.day}));
    };
    const auto time = [](const Time& t) {
        return widen(Nerb::formatTrace("%02d:%02d:%02d", {t.hour, t.minute, t.second}));
    };
    const std::wstring& until = textOf(RangeSeparator);
    const std::wstring period = date(duration.startDate) + until + date(duration.endDate) + L" " +
                                time(duration.startTime) + until + time(duration.endTime) + L" ";
    std::wstring days;
    for (CORBA::ULong day = 0; day < std::min(kDaysOfWeek, duration.weekDays.length()); ++day) {
        if (duration.weekDays[day]) {
            const LogResult name{static_cast<int>(Sunday) + static_cast<int>(day)};
            days += (days.empty() ? L"" : textOf(ListSeparator)) + textOf(name);
        }
    }
    return days.empty() ? period : period + days + L" ";
}

std::wstring durationsText(const LoginDurationSeq& durations)
{
    std::wstring text;
    for (const LoginDuration& duration : durations) {
        text += durationText(duration);
    }
    return text;
}

bool set_noLoginPolicyResult(const UserAccount& account)
{
    return account.usingUserInactivePolicy && account.noLoginPolicy >= NoLoginPolicy::kDelete &&
           account.noLoginPolicy <= NoLoginPolicy::kNothing;
}

std::wstring set_noLoginPolicyLog(const UserAccount& account)
{
    const bool own = set_noLoginPolicyResult(account);
    const std::wstring text = logItem(InactiveUserPolicy, yesOrNo(own));
    if (!own) {
        return text;
    }
    if (account.noLoginPolicy == NoLoginPolicy::kNothing) {
        return text + logItem(NoLoginLimit, textOf(Unlimited));
    }
    return text + logItem(account.noLoginPolicy == NoLoginPolicy::kDelete ? DeleteAfterDays : DisableAfterDays,
                          std::to_wstring(account.loginMaxInterval));
}

std::wstring set_userMaxLoginLog(std::int16_t limit, std::int16_t storedLimit)
{
    return logItem(LoginsLimited, yesOrNo(limit != kUnlimitedSessions)) +
           logItem(MaxLogins, numberOr(limit, kUnlimitedSessions, Unlimited)) +
           logItem(OldMaxLogins, numberOr(storedLimit, kUnlimitedSessions, Unlimited));
}

std::wstring set_userInactiveTimeLog(std::int16_t minutes, std::int16_t storedMinutes)
{
    return logItem(AutomaticLogout, yesOrNo(minutes != 0)) + logItem(InactiveMinutes, numberOr(minutes, 0, Disabled)) +
           logItem(OldInactiveMinutes, numberOr(storedMinutes, 0, Disabled));
}

std::wstring disabledItem(bool valid)
{
    return logItem(AccountDisabled, yesOrNo(!valid));
}

std::wstring mustChangeItem(std::int16_t status)
{
    return logItem(MustChangePassword, yesOrNo(status == PWDSTATUS_NEEDCHANGE));
}

std::wstring mayChangeItem(std::int16_t status)
{
    return logItem(MayChangePassword, yesOrNo(status != PWDSTATUS_CANNOTCHANGE));
}

/// Whether there is a limit and, if so, the limit.
std::wstring limitItems(LogResult switchLabel, LogResult valueLabel, int value, int none)
{
    return logItem(switchLabel, yesOrNo(value != none)) +
           (value != none ? logItem(valueLabel, std::to_wstring(value)) : L"");
}

std::wstring allItems(const UserAccount& account)
{
    return logItem(FullName, fullNameOf(account)) + logItem(UserDescription, descriptionOf(account)) +
           disabledItem(account.accountValidity) + mayChangeItem(account.pwdStatus) +
           mustChangeItem(account.pwdStatus) +
           logItem(MaxPwdValidDays, numberOr(effectiveValidDays(account.pwdValidDays), 0, Unlimited)) +
           limitItems(LoginsLimited, MaxLogins, account.maxLoginNum, kUnlimitedSessions) +
           limitItems(AutomaticLogout, InactiveMinutes, account.userInactiveTime, 0) + set_noLoginPolicyLog(account) +
           labelled(LoginDurations, durationsText(account.loginDurations));
}

std::wstring modifiedItems(std::int32_t attribute, const UserAccount& account, const SMUserInfo& stored)
{
    switch (attribute) {
    case kDescription:
        return logItem(OldUserDescription, stored.description) + logItem(NewUserDescription, descriptionOf(account));
    case kFullName: return logItem(OldFullName, stored.fullName) + logItem(NewFullName, fullNameOf(account));
    case kLoginDurations: return logItem(LoginDurations, durationsText(account.loginDurations));
    case kAccountValidity: return disabledItem(account.accountValidity);
    case kPwdStatus:
        return mustChangeItem(account.pwdStatus) +
               logItem(PasswordNeverExpires, yesOrNo(effectiveValidDays(account.pwdValidDays) == 0)) +
               mayChangeItem(account.pwdStatus);
    case kPwdValidDays:
        return logItem(PasswordExpiryDate, expiryText(stored, effectiveValidDays(account.pwdValidDays)));
    case kNoLoginPolicy: return set_noLoginPolicyLog(account);
    case kMaxLoginNum: return set_userMaxLoginLog(account.maxLoginNum, stored.maxLoginNum);
    case kUserInactiveTime: return set_userInactiveTimeLog(account.userInactiveTime, stored.userInactiveTime);
    default: return nothingToList();
    }
}

std::wstring batchLogoutText(std::int16_t minutes)
{
    if (minutes == 0) {
        return yesOrNo(false);
    }
    return yesOrNo(true) + textOf(ValueSeparator) + L" " + labelled(InactiveMinutes, std::to_wstring(minutes));
}

std::wstring batchItem(std::int32_t attribute, const SMUserInfo& values)
{
    switch (attribute) {
    case kLoginDurations: {
        LoginDuration duration{};
        convLoginDurationToIDL(values.loginDuration, duration);
        return logItem(LoginDurations, durationText(duration));
    }
    case kAccountValidity: return disabledItem(values.accountValidity);
    case kPwdStatus: return mustChangeItem(values.passwordStatus);
    case kPwdValidDays:
        return logItem(PasswordValidDays, numberOr(effectiveValidDays(values.pwdValidDays), 0, NeverExpires));
    case kUserInactiveTime: return logItem(AutomaticLogout, batchLogoutText(values.userInactiveTime));
    case kPassword: return logItem(ResetUserPassword, yesOrNo(true));
    default: return nothingToList();
    }
}

} // namespace

std::wstring UserManagerImpl::getUserInfoLog(const UserAccount& account)
{
    return allItems(account);
}

std::wstring UserManagerImpl::getUserInfoLog(const UserAccount& account, const longSeq& attributes,
                                             const SMUserInfo& stored)
{
    std::wstring text;
    for (const std::int32_t attribute : attributes) {
        text += modifiedItems(attribute, account, stored);
    }
    return text;
}

std::wstring UserManagerImpl::getBatchUserInfoLog(const SMUserInfo& values, const longSeq& attributes)
{
    std::wstring text;
    for (const std::int32_t attribute : attributes) {
        text += batchItem(attribute, values);
    }
    return text;
}

} // namespace Nerbsm
