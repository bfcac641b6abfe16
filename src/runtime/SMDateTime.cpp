#include "runtime/SMDateTime.h"

#include <cstdio>

#include "platform/os/Clock.h"

namespace Nerbsm {
namespace {

constexpr int kTmYearBase = 1900;
constexpr int kMonthsPerYear = 12;
constexpr long kLastUnshiftedYear = 2036;
/// How far later years are moved back, so that 2037 and 2038 stay within 32 bits.
constexpr long kYearShift = 2;

std::tm localTime(std::time_t seconds)
{
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

std::tm gmtInCalendarForm(std::time_t seconds)
{
    std::tm gmt{};
    ::gmtime_r(&seconds, &gmt);
    gmt.tm_mon += 1;
    gmt.tm_year += kTmYearBase;
    return gmt;
}

template <class... Numbers>
std::string print(const char* format, Numbers... numbers)
{
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<int>(numbers)...);
    return text;
}

} // namespace

SMDateTime::SMDateTime() : ACE_Date_Time(0, 0, 0)
{
    const std::int64_t millis = Clock::nowMillis();
    setMoment(millis / 1000);
    microsec(static_cast<std::int32_t>(millis));
    weekday(localTime(millis / 1000).tm_wday);
}

SMDateTime::SMDateTime(int day, int month, int year, int hour, int minute, int second, int microsecond)
    : ACE_Date_Time(day, month, year, hour, minute, second, microsecond), m_gmt(gmtInCalendarForm(Clock::now()))
{
}

SMDateTime::SMDateTime(std::int64_t seconds) : SMDateTime()
{
    setMoment(seconds);
}

SMDateTime::SMDateTime(const SMDateTime& other) : ACE_Date_Time(other), m_gmt(other.m_gmt)
{
    weekday(0);
}

SMDateTime& SMDateTime::operator=(const SMDateTime& other)
{
    const long ownWeekday = weekday();
    ACE_Date_Time::operator=(other);
    weekday(ownWeekday);
    m_gmt = other.m_gmt;
    return *this;
}

void SMDateTime::setMoment(std::int64_t seconds)
{
    const std::tm local = localTime(seconds);
    year(local.tm_year + kTmYearBase);
    month(local.tm_mon + 1);
    day(local.tm_mday);
    hour(local.tm_hour);
    minute(local.tm_min);
    second(local.tm_sec);
    m_gmt = gmtInCalendarForm(seconds);
}

bool SMDateTime::operator==(const SMDateTime& other) const
{
    return date() == other.date() && timeOfDay() == other.timeOfDay() && microsec() == other.microsec();
}

bool SMDateTime::operator<(const SMDateTime& other) const
{
    return date() == other.date() ? lessTime(other) : lessDate(other);
}

bool SMDateTime::lessTime(const SMDateTime& other) const
{
    return timeOfDay() == other.timeOfDay() ? microsec() < other.microsec() : timeOfDay() < other.timeOfDay();
}

std::int64_t SMDateTime::time_ttime() const
{
    std::tm fields{};
    fields.tm_year = static_cast<int>(year() - kTmYearBase - (year() > kLastUnshiftedYear ? kYearShift : 0));
    fields.tm_mon = static_cast<int>(month() - 1);
    fields.tm_mday = static_cast<int>(day());
    fields.tm_hour = static_cast<int>(hour());
    fields.tm_min = static_cast<int>(minute());
    fields.tm_sec = static_cast<int>(second());
    return std::mktime(&fields);
}

std::tm* SMDateTime::tmtime(std::tm* out) const
{
    *out = localTime(time_ttime());
    return out;
}

void SMDateTime::subMonth(int months)
{
    const int rest = months % kMonthsPerYear;
    const bool borrowed = month() <= rest;
    year(year() - months / kMonthsPerYear - (borrowed ? 1 : 0));
    month(month() - rest + (borrowed ? kMonthsPerYear : 0));
}

std::string SMDateTime::toString() const
{
    return print("%d%02d%02d %02d:%02d:%02d %d", year(), month(), day(), hour(), minute(), second(), weekday());
}

std::string SMDateTime::toDateString() const
{
    return print("%d-%02d-%02d", year(), month(), day());
}

std::string SMDateTime::toDateStringForSecLog() const
{
    return print("%d/%02d/%02d", year(), month(), day());
}

std::string SMDateTime::toTimeString() const
{
    return print("%02d:%02d:%02d", hour(), minute(), second());
}

std::string SMDateTime::toCurrentString() const
{
    return toCurrentDateString() + ' ' + toCurrentTimeString() + ' ' + std::to_string(m_gmt.tm_wday);
}

std::string SMDateTime::toCurrentDateString() const
{
    return print("%d%02d%02d", m_gmt.tm_year, m_gmt.tm_mon, m_gmt.tm_mday);
}

std::string SMDateTime::toCurrentTimeString() const
{
    return print("%02d:%02d:%02d", m_gmt.tm_hour, m_gmt.tm_min, m_gmt.tm_sec);
}

} // namespace Nerbsm
