// SPDX-License-Identifier: MIT
// date_format.cpp - see date_format.h.
#include "date_format.h"

#include <cstring>

#include "values.h"

namespace rbs {

namespace {

// Turns a Julian day or a number of seconds into text through a pattern of % conversions. One
// parser serves both sides: patternError runs it over a pattern to report the first mistake, and
// format runs it again while writing. formatDate and formatTime fill a Fields with what their
// conversions need, then format copies literal text and hands each conversion to convert.
// Conversions that stand for a whole pattern go back through format with a fixed pattern. The
// names here are indexed by weekday from Sunday and by month less one.
constexpr const char* kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

// The letters accepted, in the order parse lists them in its error message.
constexpr char kDateConversions[] = "YCyGgmdejaAbBhuwUWVDFxsnt%";
constexpr char kTimeConversions[] = "HIklMSpPrRTXsnt%";
// Conversions that stand for a whole pattern or a fixed character: no flag or width.
constexpr char kComposite[] = "DFxrRTXnt%";
constexpr char kEForms[] = "CxXyY";
constexpr char kOForms[] = "deHImMSuUVwWy";
constexpr int kMaxWidth = 99;

// strchr also finds the terminating zero of the set, so a zero character in a pattern must be
// ruled out first.
bool in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// One conversion as written: %[flag][width][E|O]conversion.
struct Conversion {
    char flag = '\0';  // '-', '_', '0', '^' or none
    int width = 0;     // 0: the conversion's own
    char conversion = '\0';
    // Stays 0 when parse fails before it reaches the conversion character; format relies on that.
    std::size_t end = 0;  // just past it in the pattern
};

// The conversion whose % is at pattern[at]; an error in words, else empty.
std::string parse(std::string_view pattern, std::size_t at, PatternOf of, Conversion& c) {
    std::size_t i = at + 1;
    // A leading 0 is taken as the flag, so %05d is flag 0 with width 5.
    if (i < pattern.size() && in("-_0^", pattern[i])) c.flag = pattern[i++];
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        c.width = c.width * 10 + (pattern[i++] - '0');
        // Checked after each digit, so a long run of digits is refused long before it could
        // overflow the int.
        if (c.width > kMaxWidth) return "a width above " + std::to_string(kMaxWidth);
    }
    char modifier = '\0';
    if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) modifier = pattern[i++];
    if (i == pattern.size()) return "the pattern ends in a lone %; %% is a percent sign";
    c.conversion = pattern[i];
    c.end = i + 1;
    const std::string written(pattern.substr(at, c.end - at));
    const bool date = of == PatternOf::Date;
    if (c.conversion == 'z' || c.conversion == 'Z')
        return written + ": a stored " + (date ? "date" : "time") + " has no time zone";
    if (!in(date ? kDateConversions : kTimeConversions, c.conversion)) {
        return written + " is not a conversion of a " + (date ? "date" : "time") +
               "; one takes %" +
               [&] {
                   std::string list;
                   for (const char* k = date ? kDateConversions : kTimeConversions; *k; ++k)
                       list += list.empty() ? std::string(1, *k) : std::string(" %") + *k;
                   return list;
               }();
    }
    // The modifier is only checked, not kept in c: %Ey writes what %y does.
    if (modifier && !in(modifier == 'E' ? kEForms : kOForms, c.conversion))
        return written + ": no such form of %" + std::string(1, c.conversion);
    // Refused because convert expands these through fixed patterns, or writes one character, and
    // would drop the flag or width.
    if ((c.flag || c.width || modifier) && in(kComposite, c.conversion))
        return written + ": %" + std::string(1, c.conversion) + " takes no flag or width";
    return {};
}

// What a date or a time gives its conversions.
struct Fields {
    // A date's.
    int64_t year = 0;
    int month = 1, day = 1;
    int weekday = 0;  // 0 is Sunday
    int yearDay = 0;  // 0 is January 1st
    int64_t julianDay = 0;
    // A time's.
    uint32_t seconds = 0;
};

// The Julian day of January 1st: 365 days for each earlier year plus its leap days. For 1970, y is
// 1969 and 1721426 + 718685 + 492 - 19 + 4 gives 2440588, the day %s counts from.
int64_t january_first(int64_t year) {
    const int64_t y = year - 1;
    return 1721426 + 365 * y + y / 4 - y / 100 + y / 400;
}

// The ISO 8601 week-numbering year and week of a date.
void iso_week(const Fields& f, int64_t& isoYear, int& week) {
    const int isoWeekday = (f.weekday + 6) % 7 + 1;  // Monday 1 to Sunday 7
    // Weeks in a year: 53 when it begins on a Thursday, or is a leap year begun on a Wednesday.
    const auto weeks = [](int64_t year) {
        // The weekday of December 31st of year y, Sunday being 0. A year ending on a Thursday (4),
        // or following one that ended on a Wednesday (3), has 53 weeks; for 2020 the sum is 2510,
        // which leaves 4.
        const auto p = [](int64_t y) { return (y + y / 4 - y / 100 + y / 400) % 7; };
        return 52 + (p(year) == 4 || p(year - 1) == 3 ? 1 : 0);
    };
    isoYear = f.year;
    // Gives 0 for days that belong to the last week of the year before: Friday 2021-01-01 is (0 +
    // 1 - 5 + 10) / 7 = 0, so week 53 of 2020. At the other end, Tuesday 2024-12-31 gives 374 / 7
    // = 53, but 2024 has 52 weeks, so it is week 1 of 2025.
    week = (f.yearDay + 1 - isoWeekday + 10) / 7;
    if (week < 1) {
        --isoYear;
        week = weeks(isoYear);
    } else if (week > weeks(f.year)) {
        ++isoYear;
        week = 1;
    }
}

void put_text(std::string& out, const Conversion& c, std::string_view text) {
    if (c.width > static_cast<int>(text.size()))
        out.append(static_cast<std::size_t>(c.width) - text.size(), c.flag == '0' ? '0' : ' ');
    // Taken after the padding, so that ^ changes only this text and not what out held before.
    const std::size_t from = out.size();
    out += text;
    if (c.flag == '^')
        for (std::size_t i = from; i < out.size(); ++i)
            if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
}

// A number of at least `digits` digits padded with `pad`, or as the flag says: `-` none (but
// blanks up to a width written), `_` blanks, `0` zeros.
void put_number(std::string& out, const Conversion& c, int64_t value, int digits, char pad) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic is defined even for the lowest int64_t, whose magnitude a
    // signed value cannot hold.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value)
                                        : static_cast<uint64_t>(value);
    const std::string text = std::to_string(magnitude);
    if (c.flag == '_' || c.flag == '-') pad = ' ';
    if (c.flag == '0') pad = '0';
    // A written width replaces the conversion's own digits even when smaller: %1m writes March as
    // 3, where %m writes 03.
    const int width = c.width ? c.width : c.flag == '-' ? 0 : digits;
    const int fill = width - static_cast<int>(text.size()) - (negative ? 1 : 0);
    // Blanks go before the sign and zeros after it. For -86400, %_10s writes four blanks and then
    // -86400, while %010s writes -000086400.
    if (pad == ' ' && fill > 0) out.append(static_cast<std::size_t>(fill), ' ');
    if (negative) out += '-';
    if (pad == '0' && fill > 0) out.append(static_cast<std::size_t>(fill), '0');
    out += text;
}

void format(std::string& out, const Fields& f, std::string_view pattern, PatternOf of);

void convert(std::string& out, const Fields& f, const Conversion& c, PatternOf of) {
    const int hour = static_cast<int>(f.seconds / 3600);
    // Hours 0, 12 and 24 all leave remainder 0 and are written as 12.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    const bool pm = hour >= 12;
    switch (c.conversion) {
        case 'Y': put_number(out, c, f.year, 1, '0'); return;
        case 'C': put_number(out, c, f.year / 100, 2, '0'); return;
        case 'y': put_number(out, c, f.year % 100, 2, '0'); return;
        case 'G':
        case 'g':
        case 'V': {
            int64_t isoYear;
            int week;
            iso_week(f, isoYear, week);
            // The week's year can differ from the date's, so a pattern with %V needs %G beside it,
            // not %Y.
            if (c.conversion == 'G') put_number(out, c, isoYear, 1, '0');
            else if (c.conversion == 'g') put_number(out, c, (isoYear % 100 + 100) % 100, 2, '0');
            else put_number(out, c, week, 2, '0');
            return;
        }
        case 'm': put_number(out, c, f.month, 2, '0'); return;
        case 'd': put_number(out, c, f.day, 2, '0'); return;
        case 'e': put_number(out, c, f.day, 2, ' '); return;
        case 'j': put_number(out, c, f.yearDay + 1, 3, '0'); return;
        case 'a': put_text(out, c, std::string_view(kDays[f.weekday], 3)); return;
        case 'A': put_text(out, c, kDays[f.weekday]); return;
        case 'b':
        case 'h': put_text(out, c, std::string_view(kMonths[f.month - 1], 3)); return;
        case 'B': put_text(out, c, kMonths[f.month - 1]); return;
        case 'u': put_number(out, c, (f.weekday + 6) % 7 + 1, 1, '0'); return;
        case 'w': put_number(out, c, f.weekday, 1, '0'); return;
        // Counts the Sundays so far, days before the first one being week 0. In 2021, Friday
        // January 1st gives (0 + 7 - 5) / 7 = 0 and Sunday the 3rd gives (2 + 7 - 0) / 7 = 1.
        case 'U': put_number(out, c, (f.yearDay + 7 - f.weekday) / 7, 2, '0'); return;
        // The same with Monday as day 0, so 2021-01-03 is still in week 0 and the 4th begins week
        // 1.
        case 'W': put_number(out, c, (f.yearDay + 7 - (f.weekday + 6) % 7) / 7, 2, '0'); return;
        case 'D':
        // The fixed patterns hold no conversion that expands again, so this recursion is one level
        // deep.
        case 'x': format(out, f, "%m/%d/%y", of); return;
        case 'F': format(out, f, "%Y-%m-%d", of); return;
        case 'H': put_number(out, c, hour, 2, '0'); return;
        case 'k': put_number(out, c, hour, 2, ' '); return;
        case 'I': put_number(out, c, hour12, 2, '0'); return;
        case 'l': put_number(out, c, hour12, 2, ' '); return;
        case 'M': put_number(out, c, f.seconds / 60 % 60, 2, '0'); return;
        case 'S': put_number(out, c, f.seconds % 60, 2, '0'); return;
        case 'p': put_text(out, c, pm ? "PM" : "AM"); return;
        case 'P': put_text(out, c, pm ? "pm" : "am"); return;
        case 'r': format(out, f, "%I:%M:%S %p", of); return;
        case 'R': format(out, f, "%H:%M", of); return;
        case 'T':
        case 'X': format(out, f, "%H:%M:%S", of); return;
        case 's':
            put_number(out, c,
                       of == PatternOf::Date ? (f.julianDay - 2440588) * 86400
                                             : static_cast<int64_t>(f.seconds),
                       1, '0');
            return;
        case 'n': out += '\n'; return;
        case 't': out += '\t'; return;
        case '%': out += '%'; return;
        default: return;  // parse takes no other
    }
}

void format(std::string& out, const Fields& f, std::string_view pattern, PatternOf of) {
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t percent = pattern.find('%', i);
        if (percent == std::string_view::npos) {
            out += pattern.substr(i);
            return;
        }
        out += pattern.substr(i, percent - i);
        Conversion c;
        if (!parse(pattern, percent, of, c).empty()) {
            // patternError refuses it: put down as written.
            i = c.end ? c.end : pattern.size();
            // A refusal before the conversion character leaves no end, so the rest of the pattern
            // is copied and the loop finishes; otherwise only the refused conversion is copied and
            // the text after it is still formatted.
            out += pattern.substr(percent, i - percent);
            continue;
        }
        convert(out, f, c, of);
        i = c.end;
    }
}

}  // namespace

std::string patternError(std::string_view pattern, PatternOf of) {
    for (std::size_t i = pattern.find('%'); i != std::string_view::npos;) {
        Conversion c;
        std::string error = parse(pattern, i, of, c);
        if (!error.empty()) return error;
        // Searching from the end of the conversion keeps the second % of %% from being read as the
        // start of another.
        i = pattern.find('%', c.end);
    }
    return {};
}

bool formatDate(std::string& out, int32_t julianDay, std::string_view pattern) {
    const CivilDate date = civilFromJulianDay(julianDay);
    // Tested before anything is written, so a refused date leaves out untouched.
    if (date.year < 1 || date.year > 9999) return false;
    Fields f;
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
    f.julianDay = julianDay;
    // Day 2440588, 1970-01-01, gives 2440589 % 7 = 4, a Thursday. The year check above keeps the
    // day positive, so the remainder is a valid index into kDays.
    f.weekday = static_cast<int>((f.julianDay + 1) % 7);
    f.yearDay = static_cast<int>(f.julianDay - january_first(date.year));
    format(out, f, pattern, PatternOf::Date);
    return true;
}

void formatTime(std::string& out, uint32_t seconds, std::string_view pattern) {
    // The date fields keep their defaults, which no output shows, since parse refuses a date's
    // conversions in a time's pattern.
    Fields f;
    f.seconds = seconds;
    format(out, f, pattern, PatternOf::Time);
}

}  // namespace rbs
