#pragma once

// When a user may log in, in three forms: the IDL record, the stored text and the record of the user cache.
//
// The text is "start date~end date~start time~end time~day flags". The number of flags gives their meaning: 7 days of
// the week from Sunday, 31 days of the month, or 48 half-hours of the day.
//
// The converters answer 0 or `kInvalidDuration`, and leave their output filled up to the piece that failed.

#include <cstdint>
#include <string>
#include <vector>

#include "idl/Security.h"
#include "runtime/SMDateTime.h"

namespace Nerbsm {

inline constexpr int kInvalidDuration = 15001;

/// Every day, all day.
inline constexpr char kDefaultLoginDuration[] = "2001-01-01~2037-12-31~00:00:00~23:59:59~1111111";

/// Only the date of the dates and the time of day of the times count.
struct LoginDurationRec {
    SMDateTime startDate;
    SMDateTime endDate;
    SMDateTime startTime;
    SMDateTime endTime;
    std::vector<std::int32_t> dayFlags; ///< 1 allowed, 0 not
};

/// Whether the user may log in at `now`, which must come straight from the clock since its weekday is read. The super
/// user always may. A window whose end is not after its start runs over midnight; all bounds are inclusive.
bool checkLoginduration(const std::wstring& userName, const SMDateTime& now, bool ignore,
                        const LoginDurationRec& duration);

// Text to IDL. The shape is checked, the ranges are not.

int getCDate(const std::string& text, Date& date);
int getCTime(const std::string& text, Time& time);
int getCWeekDays(const std::string& text, WeekDaySettings& days);
int getSingleDurations(const std::string& text, LoginDuration& duration);
int getCDurations(const Nerbcommon::StringSeq& texts, LoginDurationSeq& durations);

// IDL to text: years 2001 to 2037, times up to 24:00:00, at least one day, and the dates in order.

int getIDate(const Date& date, std::string& text);
int getITime(const Time& time, std::string& text);
int getIWeekDays(const WeekDaySettings& days, std::string& text);
int getIDurations(const LoginDurationSeq& durations, Nerbcommon::StringSeq& texts);

// The cache's record.

int convLoginDuration(const std::string& text, LoginDurationRec& duration);
std::string formatLoginDuration(const LoginDurationRec& duration);
/// Always seven flags: the record's first seven, and false for those it lacks.
void convLoginDurationToIDL(const LoginDurationRec& record, LoginDuration& duration);

} // namespace Nerbsm
