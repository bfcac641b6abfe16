#include <gtest/gtest.h>

#include "platform/os/Clock.h"
#include "runtime/LoginDuration.h"
#include "runtime/Sequences.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {
namespace {

const std::string kAllYears = "2001-01-01~2037-12-31~";
const std::string kAllDay = "00:00:00~23:59:59~";
const std::string kAllWeek = "1111111";

SMDateTime at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
{
    return {day, month, year, hour, minute, second, 0};
}

std::string onlyFlag(std::size_t index, std::size_t count)
{
    return std::string(count, '0').replace(index, 1, "1");
}

/// Nothing when either conversion refuses.
std::optional<std::string> throughIDL(const std::string& text)
{
    LoginDurationSeq durations;
    Nerbcommon::StringSeq texts;
    if (getCDurations(toSequence<Nerbcommon::StringSeq>({text}), durations) || getIDurations(durations, texts)) {
        return std::nullopt;
    }
    return texts[0].in();
}

TEST(DateTime, ArithmeticNormalisesDaysAndShiftsLateYears)
{
    const auto monthsBefore = [](SMDateTime value, int months) {
        value.subMonth(months);
        return (value + 0).toDateString();
    };
    EXPECT_EQ(monthsBefore(at(2013, 1, 15), 1), "2012-12-15");
    EXPECT_EQ(monthsBefore(at(2013, 5, 10), 5), "2012-12-10");
    EXPECT_EQ(monthsBefore(at(2013, 5, 10), 13), "2012-04-10");
    EXPECT_EQ(monthsBefore(at(2013, 3, 31), 1), "2013-03-03");
    EXPECT_EQ(monthsBefore(at(2013, 5, 0), 0), "2013-04-30");

    EXPECT_EQ((at(2013, 1, 1) + -86400).toDateStringForSecLog(), "2012/12/31");
    EXPECT_EQ((at(2036, 12, 31) + 0).toDateString(), "2036-12-31");
    EXPECT_EQ((at(2037, 6, 1) + 0).toDateString(), "2035-06-01");
}

TEST(DateTime, OnlyTheClocksValueKnowsItsWeekday)
{
    Clock::set(at(2013, 1, 18).time_ttime());
    const SMDateTime friday;
    Clock::reset();

    EXPECT_EQ(friday.weekday(), 5);
    EXPECT_EQ(SMDateTime(friday).weekday(), 0);
    EXPECT_EQ(SMDateTime(friday), friday);
    EXPECT_EQ(SMDateTime(1358517909).toCurrentString(), "20130118 14:05:09 5");
}

TEST(DateTime, ComparisonsTakeTheirFieldsAndTheOthersGMT)
{
    EXPECT_TRUE(at(2013, 1, 15, 23).lessDate(at(2013, 1, 16, 1)));
    EXPECT_FALSE(at(2013, 1, 16, 1).lessDate(at(2013, 1, 16, 23)));
    EXPECT_TRUE(at(2013, 1, 16, 23).less_equal_Date(at(2013, 1, 16, 1)));
    EXPECT_FALSE(at(2013, 1, 17).less_equal_Date(at(2013, 1, 16)));

    const SMDateTime moment(1358517909); // 2013-01-18 14:05:09 GMT
    const std::tm gmt = moment.get_current_gmtime();
    EXPECT_EQ(std::tuple(gmt.tm_year, gmt.tm_mon, gmt.tm_mday, gmt.tm_hour), std::tuple(2013, 1, 18, 14));

    const SMDateTime same = at(2013, 1, 18, 14, 5, 9);
    const SMDateTime earlier = at(2013, 1, 17, 14, 5, 8);
    EXPECT_TRUE(same.not_earlier_than_gmt_date(moment) && same.not_later_than_gmt_date(moment));
    EXPECT_TRUE(same.not_earlier_than_gmt_time(moment) && same.not_later_than_gmt_time(moment));
    EXPECT_FALSE(earlier.not_earlier_than_gmt_date(moment));
    EXPECT_FALSE(earlier.not_earlier_than_gmt_time(moment));
    EXPECT_TRUE(earlier.not_later_than_gmt_date(moment) && earlier.not_later_than_gmt_time(moment));
    EXPECT_FALSE(at(2013, 1, 18, 14, 5, 10).not_later_than_gmt_time(moment));

    std::tm local{};
    EXPECT_EQ(at(2013, 3, 15).tmtime(&local), &local);
    EXPECT_EQ(std::tuple(local.tm_year, local.tm_mon, local.tm_mday), std::tuple(113, 2, 15));
}

TEST(LoginDurations, TextSurvivesTheIDLAndTheCacheRecord)
{
    for (const std::string& text : {std::string(kDefaultLoginDuration), kAllYears + "22:00:00~24:00:00~0111110",
                                    kAllYears + kAllDay + onlyFlag(30, 31), kAllYears + kAllDay + onlyFlag(47, 48)}) {
        EXPECT_EQ(throughIDL(text), text);
        LoginDurationRec record;
        EXPECT_EQ(convLoginDuration(text, record), 0);
        EXPECT_EQ(formatLoginDuration(record), text);
    }
}

TEST(LoginDurations, MalformedAndImpossibleOnesAreRefused)
{
    for (const std::string& text : {
             std::string(),
             kAllYears + kAllDay,
             kAllYears + kAllDay + "111111",
             kAllYears + kAllDay + "111111x",
             kAllYears + kAllDay + "0000000",
             kAllYears + "00:00~23:59:59~" + kAllWeek,
             kAllYears + "00:00:00~24:00:01~" + kAllWeek,
             "2001-01-01~2038-01-01~" + kAllDay + kAllWeek,
             "2001-13-01~2037-12-31~" + kAllDay + kAllWeek,
             "2020-02-01~2020-01-31~" + kAllDay + kAllWeek,
         }) {
        EXPECT_EQ(throughIDL(text), std::nullopt) << text;
    }
}

TEST(LoginDurations, RecordWithoutFlagsAllowsNoDayInTheIDL)
{
    LoginDurationRec record;
    ASSERT_EQ(convLoginDuration(kAllYears + "broken", record), kInvalidDuration);

    LoginDuration duration{};
    convLoginDurationToIDL(record, duration);

    EXPECT_EQ(toVector(duration.weekDays), std::vector<CORBA::Boolean>(7, false));
}

TEST(LoginDurations, LoginIsJudgedByDayDateAndTime)
{
    const std::string nights = kAllYears + "22:00:00~06:00:00~" + kAllWeek;
    const std::string office = kAllYears + "08:00:00~17:00:00~" + kAllWeek;
    const std::string january = "2013-01-01~2013-01-31~" + kAllDay + kAllWeek;
    const struct {
        std::string duration;
        SMDateTime now;
        bool allowed;
    } cases[] = {
        {nights, at(2013, 1, 18, 23, 30), true},
        {nights, at(2013, 1, 18, 6, 0, 0), true},
        {nights, at(2013, 1, 18, 6, 0, 1), false},
        {nights, at(2013, 1, 18, 21, 59, 59), false},
        {office, at(2013, 1, 18, 8), true},
        {office, at(2013, 1, 18, 17, 0, 1), false},
        {kAllYears + "08:00:00~08:00:00~" + kAllWeek, at(2013, 1, 18, 3), true},
        {january, at(2013, 1, 31), true},
        {january, at(2013, 2, 1), false},
        {january, at(2012, 12, 31), false},
        {kAllYears + kAllDay + onlyFlag(0, 7), at(2013, 1, 20), true}, // a Sunday
        {kAllYears + kAllDay + onlyFlag(6, 7), at(2013, 1, 20), false},
        {kAllYears + kAllDay + onlyFlag(17, 31), at(2013, 1, 18), true},
        {kAllYears + kAllDay + onlyFlag(18, 31), at(2013, 1, 18), false},
        {kAllYears + kAllDay + onlyFlag(21, 48), at(2013, 1, 18, 10, 30), true},
        {kAllYears + kAllDay + onlyFlag(21, 48), at(2013, 1, 18, 10, 29), false},
    };
    for (const auto& [text, now, allowed] : cases) {
        LoginDurationRec duration;
        ASSERT_EQ(convLoginDuration(text, duration), 0);
        EXPECT_EQ(checkLoginduration(L"alice", now, false, duration), allowed) << text << " at " << now.toString();
        EXPECT_TRUE(checkLoginduration(L"alice", now, true, duration));
        EXPECT_TRUE(checkLoginduration(SMGlobalInfo::getSuperUser(), now, false, duration));
    }
}

} // namespace
} // namespace Nerbsm
