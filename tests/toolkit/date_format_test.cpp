// SPDX-License-Identifier: MIT
// The toolkit's own date and time patterns: what each conversion gives, the same on every
// system (this table runs natively and under Wine), what is refused, and, where the C library
// is glibc, that every conversion glibc also knows gives glibc's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "date_format.h"
#include "values.h"

namespace {

constexpr int32_t kJ2000 = 2451545;  // 2000-01-01, a Saturday

std::string date(int32_t julianDay, const char* pattern) {
    std::string out;
    EXPECT_EQ(rbs::patternError(pattern, rbs::PatternOf::Date), "") << pattern;
    EXPECT_TRUE(rbs::formatDate(out, julianDay, pattern)) << pattern;
    return out;
}

std::string time(uint32_t seconds, const char* pattern) {
    std::string out;
    EXPECT_EQ(rbs::patternError(pattern, rbs::PatternOf::Time), "") << pattern;
    rbs::formatTime(out, seconds, pattern);
    return out;
}

TEST(DateFormat, EachDateConversionGivesItsText) {
    constexpr int32_t kYear1 = 1721426;  // 0001-01-01, a Monday
    const struct {
        int32_t day;
        const char* pattern;
        const char* text;
    } cases[] = {
        {kJ2000, "%d.%m.%Y %a", "01.01.2000 Sat"},
        {kJ2000, "%F %D %x", "2000-01-01 01/01/00 01/01/00"},
        {kJ2000, "%A %B %b %h", "Saturday January Jan Jan"},
        {kJ2000, "%e|%-d|%_m|%0e|%j|%-j", " 1|1| 1|01|001|1"},
        {kJ2000, "%C %y %G %g %V %u %w %U %W", "20 00 1999 99 52 6 6 00 00"},
        {kJ2000 + 2, "%G-W%V-%u %U %W", "2000-W01-1 01 01"},  // Monday 2000-01-03
        {kJ2000, "%^a %^B %10A|%-10A|%_5d|%5Y|%-5m", "SAT JANUARY   Saturday|  Saturday|    1|02000|    1"},
        {kJ2000, "%EY %Ey %Od %OV", "2000 00 01 52"},
        {kJ2000, "%s", "946684800"},
        {2440588, "%s", "0"},  // 1970-01-01
        {kYear1, "%d.%m.%Y %C %y %F", "01.01.1 00 01 1-01-01"},
        {kYear1, "%s %G %V", "-62135596800 1 01"},
        {kYear1 - 1 + 365, "%j %U %W %V %G", "365 52 53 01 2"},  // 0001-12-31, a Monday
        {5373484, "%F %a %j %G %V", "9999-12-31 Fri 365 9999 52"},
        {2451604, "%F %j", "2000-02-29 060"},
        {2453372, "%F %G %V %g", "2005-01-01 2004 53 04"},
        {kJ2000, "100%% %n%t|plain", "100% \n\t|plain"},
        {kJ2000, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(date(c.day, c.pattern), c.text) << c.pattern;
    std::string out;
    EXPECT_FALSE(rbs::formatDate(out, kYear1 - 1, "%F"));  // the year 0
    EXPECT_EQ(out, "");
}

TEST(DateFormat, EachTimeConversionGivesItsText) {
    const struct {
        uint32_t seconds;
        const char* pattern;
        const char* text;
    } cases[] = {
        {0, "%H:%M:%S %I %l %k %p %P", "00:00:00 12 12  0 AM am"},
        {13 * 3600 + 5 * 60 + 9, "%T %R %r %X", "13:05:09 13:05 01:05:09 PM 13:05:09"},
        {13 * 3600, "%-H %-I %_H %l %^P", "13 1 13  1 PM"},
        {86399, "%T %s", "23:59:59 86399"},
        {86400, "%H:%M:%S %k %I %p %T %s", "24:00:00 24 12 PM 24:00:00 86400"},
        {3661, "%H.%M", "01.01"},
    };
    for (const auto& c : cases) EXPECT_EQ(time(c.seconds, c.pattern), c.text) << c.pattern;
}

// A pattern the formatter cannot honour is refused as a whole, with what is wrong, so that no
// door writes an empty or half-formatted cell.
TEST(DateFormat, WhatIsNotHonouredIsRefused) {
    const struct {
        rbs::PatternOf of;
        const char* pattern;
        const char* error;  // the start of it
    } cases[] = {
        {rbs::PatternOf::Date, "%Y %", "the pattern ends in a lone %"},
        {rbs::PatternOf::Date, "%Q", "%Q is not a conversion of a date; one takes %Y %C"},
        {rbs::PatternOf::Date, "%H", "%H is not a conversion of a date"},
        {rbs::PatternOf::Date, "%c", "%c is not a conversion of a date"},
        {rbs::PatternOf::Date, "%z", "%z: a stored date has no time zone"},
        {rbs::PatternOf::Time, "%Z", "%Z: a stored time has no time zone"},
        {rbs::PatternOf::Time, "%d", "%d is not a conversion of a time; one takes %H %I"},
        {rbs::PatternOf::Date, "%100Y", "a width above 99"},
        {rbs::PatternOf::Date, "%Ed", "%Ed: no such form of %d"},
        {rbs::PatternOf::Date, "%-F", "%-F: %F takes no flag or width"},
        {rbs::PatternOf::Date, "%5%", "%5%: %% takes no flag or width"},
        {rbs::PatternOf::Date, "%+Y", "%+ is not a conversion of a date"},
    };
    for (const auto& c : cases) {
        const std::string error = rbs::patternError(c.pattern, c.of);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.pattern << ": " << error;
    }
}

#ifdef __GLIBC__
// Every conversion both know, with each flag, over dates of every weekday and year end in the
// years 1000 to 9999 (below 1000 glibc writes %C with one digit, C99 says two), and every
// minute of the day: glibc's bytes, which the Linux build gave before it formatted itself.
TEST(DateFormat, WhatGlibcAlsoKnowsIsGlibcsBytes) {
    const char* const datePatterns[] = {
        "%Y %C %y %G %g %m %d %e %j %a %A %b %B %h %u %w %U %W %V %D %F %x %% %n%t",
        "%-Y %-m %-d %-e %-j %-V %-U %_m %_d %_j %_V %0e %^a %^A %^b %^B %^h %8A %6Y %_6Y %-6Y",
        "%EY %Ey %EC %Od %Oe %Om %Ou %OU %OV %Ow %OW %Oy",
    };
    const char* const timePatterns[] = {
        "%H %I %k %l %M %S %p %P %r %R %T %X %-H %-I %_H %0k %0l %^p %5H %_5M",
    };
    char buffer[512];
    for (int32_t day = 2086308; day <= 5373484; day += 997) {  // 1000-01-01 to 9999-12-31
        for (int32_t near : {day, day + 1, day + 2, day + 3, day + 4, day + 5, day + 6}) {
            const rbs::CivilDate c = rbs::civilFromJulianDay(near);
            std::tm tm{};
            tm.tm_year = static_cast<int>(c.year) - 1900;
            tm.tm_mon = c.month - 1;
            tm.tm_mday = c.day;
            tm.tm_wday = static_cast<int>((int64_t{near} + 1) % 7);
            const int64_t y = c.year - 1;
            tm.tm_yday = static_cast<int>(near - (1721426 + 365 * y + y / 4 - y / 100 + y / 400));
            for (const char* pattern : datePatterns) {
                const size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
                ASSERT_EQ(date(near, pattern), std::string(buffer, n)) << near << " " << pattern;
            }
        }
    }
    for (uint32_t every = 0; every < 86400 + 59; every += 59) {
        const uint32_t seconds = std::min(every, 86400u);  // the end of the day too
        std::tm tm{};
        tm.tm_hour = static_cast<int>(seconds / 3600);
        tm.tm_min = static_cast<int>(seconds / 60 % 60);
        tm.tm_sec = static_cast<int>(seconds % 60);
        for (const char* pattern : timePatterns) {
            const size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
            ASSERT_EQ(time(seconds, pattern), std::string(buffer, n)) << seconds << pattern;
        }
    }
}
#endif

}  // namespace
