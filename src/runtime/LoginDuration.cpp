#include "runtime/LoginDuration.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <tuple>

#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

enum Field { StartDate, EndDate, StartTime, EndTime, DayFlags, FieldCount };

constexpr char kFieldSeparator = '~';
constexpr std::size_t kDaysOfWeek = 7;
constexpr std::size_t kDaysOfMonth = 31;
constexpr std::size_t kHalfHours = 48;
constexpr int kFirstYear = 2001;
constexpr int kLastYear = 2037;

bool isFlagCount(std::size_t count)
{
    return count == kDaysOfWeek || count == kDaysOfMonth || count == kHalfHours;
}

std::optional<std::array<std::int32_t, 3>> threeNumbers(const std::string& text, char separator)
{
    const auto pieces = splitByChar(text, separator);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    return std::array{toInt(pieces[0]), toInt(pieces[1]), toInt(pieces[2])};
}

std::string printThree(const char* format, int first, int second, int third)
{
    char text[32];
    std::snprintf(text, sizeof text, format, first, second, third);
    return text;
}

Date makeDate(long year, long month, long day)
{
    return {static_cast<CORBA::UShort>(year), static_cast<CORBA::UShort>(month), static_cast<CORBA::UShort>(day)};
}

Time makeTime(long hour, long minute, long second)
{
    return {static_cast<CORBA::UShort>(hour), static_cast<CORBA::UShort>(minute), static_cast<CORBA::UShort>(second)};
}

void clearWeek(WeekDaySettings& days)
{
    days = toSequence<WeekDaySettings>(std::array<bool, kDaysOfWeek>{});
}

int getDate(const std::string& text, SMDateTime& date)
{
    const auto numbers = threeNumbers(text, '-');
    if (!numbers) {
        SM_TRACE(Progress, "getDate: Error");
        return kInvalidDuration;
    }
    const auto [year, month, day] = *numbers;
    date.year(year);
    date.month(month);
    date.day(day);
    return 0;
}

int getTime(const std::string& text, SMDateTime& time)
{
    const auto numbers = threeNumbers(text, ':');
    if (!numbers) {
        SM_TRACE(Progress, "getTime: Error");
        return kInvalidDuration;
    }
    const auto [hour, minute, second] = *numbers;
    time.hour(hour);
    time.minute(minute);
    time.second(second);
    return 0;
}

int getWeekDays(const std::string& text, std::vector<std::int32_t>& flags)
{
    if (!isFlagCount(text.size())) {
        SM_TRACE(Progress, "getWeekDays: Error, %s", text);
        return kInvalidDuration;
    }
    flags.assign(text.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '0' && text[i] != '1') {
            SM_TRACE(Progress, "getWeekDays[%d]: Error, %s", i, text);
            return kInvalidDuration;
        }
        flags[i] = text[i] - '0';
    }
    return 0;
}

std::optional<std::string> textOf(const LoginDuration& duration)
{
    std::vector<std::string> fields(FieldCount);
    if (getIDate(duration.startDate, fields[StartDate]) || getIDate(duration.endDate, fields[EndDate]) ||
        getITime(duration.startTime, fields[StartTime]) || getITime(duration.endTime, fields[EndTime]) ||
        getIWeekDays(duration.weekDays, fields[DayFlags])) {
        return std::nullopt;
    }
    // Dates of fixed width sort as their texts do.
    if (fields[StartDate] > fields[EndDate]) {
        return std::nullopt;
    }
    return joinStrings(fields, kFieldSeparator);
}

bool isDayAllowed(const std::vector<std::int32_t>& flags, const SMDateTime& now)
{
    const auto isSet = [&](long index) { return index >= 0 && index < std::ssize(flags) && flags[index] != 0; };
    const long halfHour = now.hour() * 2 + now.minute() / 30;

    if (flags.size() == kDaysOfWeek && !isSet(now.weekday())) {
        SM_TRACE(Warning, "checkLoginduration>>no login on weekday %d", now.weekday());
        return false;
    }
    if (flags.size() == kDaysOfMonth && !isSet(now.day() - 1)) {
        SM_TRACE(Warning, "checkLoginduration>>no login on day %d of the month", now.day());
        return false;
    }
    if (flags.size() == kHalfHours && !isSet(halfHour)) {
        SM_TRACE(Warning, "checkLoginduration>>no login at %02d:%02d, index %d", now.hour(), now.minute(), halfHour);
        return false;
    }
    return true;
}

bool isWithinDates(const LoginDurationRec& duration, const SMDateTime& now)
{
    return duration.startDate.less_equal_Date(now) && now.less_equal_Date(duration.endDate);
}

bool isWithinTimes(const LoginDurationRec& duration, const SMDateTime& now)
{
    const bool started = duration.startTime.less_equal_time(now);
    const bool notEnded = now.less_equal_time(duration.endTime);
    const bool overMidnight = duration.endTime.less_equal_time(duration.startTime);
    return overMidnight ? started || notEnded : started && notEnded;
}

} // namespace

bool checkLoginduration(const std::wstring& userName, const SMDateTime& now, bool ignore,
                        const LoginDurationRec& duration)
{
    if (ignore || userName == SMGlobalInfo::getSuperUser()) {
        SM_TRACE(Warning, "checkLoginduration>>No need check SuperUser or IgnoreFlag=true");
        return true;
    }
    SM_TRACE(Progress, "checkLoginduration>>current time: %s", now.toString());
    SM_TRACE(Progress, "checkLoginduration>>duration: %s", formatLoginDuration(duration));

    if (!isDayAllowed(duration.dayFlags, now)) {
        return false;
    }
    if (!isWithinDates(duration, now) || !isWithinTimes(duration, now)) {
        SM_TRACE(Warning, "checkLoginduration>>user:%ls login in invalid duration", userName);
        return false;
    }
    SM_TRACE(Progress, "checkLoginduration>>user:%ls login in valid duration", userName);
    return true;
}

int getCDate(const std::string& text, Date& date)
{
    const auto numbers = threeNumbers(text, '-');
    if (!numbers) {
        return kInvalidDuration;
    }
    date = std::apply(makeDate, *numbers);
    return 0;
}

int getCTime(const std::string& text, Time& time)
{
    const auto numbers = threeNumbers(text, ':');
    if (!numbers) {
        SM_TRACE(Progress, "getCTime: Error");
        return kInvalidDuration;
    }
    time = std::apply(makeTime, *numbers);
    return 0;
}

int getCWeekDays(const std::string& text, WeekDaySettings& days)
{
    if (!isFlagCount(text.size())) {
        SM_TRACE(Progress, "getCWeekDaySettings: Error, %s", text);
        return kInvalidDuration;
    }
    days = toSequence<WeekDaySettings>(text, [](char flag) { return flag == '1'; });
    if (const std::size_t bad = text.find_first_not_of("01"); bad != text.npos) {
        SM_TRACE(Progress, "getCWeekDaySettings[%d]: Error, %s", bad, text);
        return kInvalidDuration;
    }
    return 0;
}

int getSingleDurations(const std::string& text, LoginDuration& duration)
{
    clearWeek(duration.weekDays);
    const auto fields = splitByChar(text, kFieldSeparator);
    if (fields.size() != FieldCount) {
        SM_TRACE(Failure, "Nerbsm::getCDurations>>StrtoDN Fail,[%s]", text);
        return kInvalidDuration;
    }
    if (getCDate(fields[StartDate], duration.startDate) || getCDate(fields[EndDate], duration.endDate) ||
        getCTime(fields[StartTime], duration.startTime) || getCTime(fields[EndTime], duration.endTime) ||
        getCWeekDays(fields[DayFlags], duration.weekDays)) {
        SM_TRACE(Failure, "Nerbsm::getCDurations>>getCDurations: Error, [%s]", text);
        return kInvalidDuration;
    }
    return 0;
}

int getCDurations(const Nerbcommon::StringSeq& texts, LoginDurationSeq& durations)
{
    durations = toSequence<LoginDurationSeq>(std::vector<LoginDuration>(texts.length()));
    for (CORBA::ULong i = 0; i < texts.length(); ++i) {
        if (const int status = getSingleDurations(texts[i].in(), durations[i])) {
            return status;
        }
    }
    return 0;
}

int getIDate(const Date& date, std::string& text)
{
    if (date.year < kFirstYear || date.year > kLastYear || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > kDaysOfMonth) {
        return kInvalidDuration;
    }
    text = printThree("%4.4d-%2.2d-%2.2d", date.year, date.month, date.day);
    return 0;
}

int getITime(const Time& time, std::string& text)
{
    const bool withinDay = time.hour < 24 && time.minute < 60 && time.second < 60;
    const bool endOfDay = time.hour == 24 && time.minute == 0 && time.second == 0;
    if (!withinDay && !endOfDay) {
        SM_TRACE(Progress, "getITime: Error");
        return kInvalidDuration;
    }
    text = printThree("%2.2d:%2.2d:%2.2d", time.hour, time.minute, time.second);
    return 0;
}

int getIWeekDays(const WeekDaySettings& days, std::string& text)
{
    if (!isFlagCount(days.length())) {
        return kInvalidDuration;
    }
    text.clear();
    for (const bool allowed : days) {
        text += allowed ? '1' : '0';
    }
    if (text.find('1') == text.npos) {
        SM_TRACE(Progress, "getIWeekDays: all days is 0, Error");
        return kInvalidDuration;
    }
    return 0;
}

int getIDurations(const LoginDurationSeq& durations, Nerbcommon::StringSeq& texts)
{
    texts.length(durations.length());
    for (CORBA::ULong i = 0; i < durations.length(); ++i) {
        const auto text = textOf(durations[i]);
        if (!text) {
            return kInvalidDuration;
        }
        SM_TRACE(Progress, "Nerbsm::getIDurations>>%s", *text);
        texts[i] = text->c_str();
    }
    return 0;
}

int convLoginDuration(const std::string& text, LoginDurationRec& duration)
{
    const auto fields = splitByChar(text, kFieldSeparator);
    if (fields.size() != FieldCount) {
        SM_TRACE(Failure, "Nerbsm::convLoginDuration>>StrtoDN Fail,[%s]", text);
        return kInvalidDuration;
    }
    if (getDate(fields[StartDate], duration.startDate) || getDate(fields[EndDate], duration.endDate) ||
        getTime(fields[StartTime], duration.startTime) || getTime(fields[EndTime], duration.endTime) ||
        getWeekDays(fields[DayFlags], duration.dayFlags)) {
        SM_TRACE(Failure, "Nerbsm::convLoginDuration>>getCDurations: Error, [%s]", text);
        return kInvalidDuration;
    }
    return 0;
}

std::string formatLoginDuration(const LoginDurationRec& duration)
{
    std::string flags;
    for (const std::int32_t flag : duration.dayFlags) {
        flags += std::to_string(flag);
    }
    return joinStrings({duration.startDate.toDateString(), duration.endDate.toDateString(),
                        duration.startTime.toTimeString(), duration.endTime.toTimeString(), flags},
                       kFieldSeparator);
}

void convLoginDurationToIDL(const LoginDurationRec& record, LoginDuration& duration)
{
    const auto dateOf = [](const SMDateTime& value) { return makeDate(value.year(), value.month(), value.day()); };
    const auto timeOf = [](const SMDateTime& value) { return makeTime(value.hour(), value.minute(), value.second()); };

    duration.startDate = dateOf(record.startDate);
    duration.endDate = dateOf(record.endDate);
    duration.startTime = timeOf(record.startTime);
    duration.endTime = timeOf(record.endTime);
    clearWeek(duration.weekDays);
    for (CORBA::ULong i = 0; i < std::min(kDaysOfWeek, record.dayFlags.size()); ++i) {
        duration.weekDays[i] = record.dayFlags[i] != 0;
    }
}

} // namespace Nerbsm
