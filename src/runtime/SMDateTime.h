#pragma once

#include <ace/Date_Time.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <tuple>

namespace Nerbsm {

/// A local date and time of day, read and written through the accessors of `ACE_Date_Time`, and beside it the GMT
/// time of one moment. Fields are never validated.
///
/// The weekday (0 is Sunday) means something only in a value read from the clock, and a copy does not take it along:
/// pass "now" by reference.
class SMDateTime : public ACE_Date_Time {
public:
    /// Now.
    SMDateTime();
    /// The GMT time is that of the clock, not of the fields.
    SMDateTime(int day, int month, int year, int hour, int minute, int second, int microsecond);
    /// Seconds since 1970. Microsecond and weekday are those of the clock.
    explicit SMDateTime(std::int64_t seconds);
    SMDateTime(const SMDateTime& other);
    SMDateTime& operator=(const SMDateTime& other);

    bool operator==(const SMDateTime& other) const;
    bool operator<(const SMDateTime& other) const;
    bool lessDate(const SMDateTime& other) const { return date() < other.date(); }
    bool less_equal_Date(const SMDateTime& other) const { return date() <= other.date(); }
    /// To the microsecond.
    bool lessTime(const SMDateTime& other) const;
    /// To the second.
    bool less_equal_time(const SMDateTime& other) const { return timeOfDay() <= other.timeOfDay(); }

    // This value's local fields against the other's GMT time.
    bool not_earlier_than_gmt_date(const SMDateTime& other) const { return date() >= other.gmtDate(); }
    bool not_later_than_gmt_date(const SMDateTime& other) const { return date() <= other.gmtDate(); }
    bool not_earlier_than_gmt_time(const SMDateTime& other) const { return timeOfDay() >= other.gmtTimeOfDay(); }
    bool not_later_than_gmt_time(const SMDateTime& other) const { return timeOfDay() <= other.gmtTimeOfDay(); }

    /// Seconds since 1970 of the local fields, taken as standard time and normalised like `mktime`; -1 when there is
    /// no such moment. A year from 2037 on counts as two years earlier, which keeps 2037 and 2038 within 32 bits.
    std::int64_t time_ttime() const;
    /// `time_ttime` as local time in the C library's conventions. Returns `out`.
    std::tm* tmtime(std::tm* out) const;
    /// In calendar form: months from 1, and the full year.
    std::tm get_current_gmtime() const { return m_gmt; }

    SMDateTime operator+(std::int64_t seconds) const { return SMDateTime(time_ttime() + seconds); }
    /// Goes back by whole months. A day that the new month lacks is left for `time_ttime` to normalise.
    void subMonth(int months);

    std::string toString() const;              ///< 20130315 14:05:09 5
    std::string toDateString() const;          ///< 2013-03-15
    std::string toDateStringForSecLog() const; ///< 2013/03/15
    std::string toTimeString() const;          ///< 14:05:09
    std::string toCurrentString() const;       ///< GMT, like `toString`
    std::string toCurrentDateString() const;   ///< GMT, 20130315
    std::string toCurrentTimeString() const;   ///< GMT, 14:05:09

private:
    using Fields = std::tuple<long, long, long>;

    Fields date() const { return {year(), month(), day()}; }
    Fields timeOfDay() const { return {hour(), minute(), second()}; }
    Fields gmtDate() const { return {m_gmt.tm_year, m_gmt.tm_mon, m_gmt.tm_mday}; }
    Fields gmtTimeOfDay() const { return {m_gmt.tm_hour, m_gmt.tm_min, m_gmt.tm_sec}; }

    void setMoment(std::int64_t seconds);

    std::tm m_gmt{};
};

} // namespace Nerbsm
