// SPDX-License-Identifier: MIT
// date_format.h - dates and times through a strftime-like pattern (--date-format,
// --time-format, date_format=, DATE_FORMAT=), by the toolkit's own code: the same bytes on
// every system, whatever its C library's strftime knows (Windows' knows C89 only).
//
// The conversions are C99's and POSIX's, in the C locale, as glibc writes them:
//   dates  %Y %C %y %G %g %m %d %e %j %a %A %b %B %h %u %w %U %W %V %D %F %x
//   times  %H %I %k %l %M %S %p %P %r %R %T %X
//   both   %s (a date: seconds since 1970-01-01 00:00 UTC; a time: seconds since midnight)
//          %n %t %%
// after an optional flag (`-` no padding, `_` blanks, `0` zeros, `^` upper case), an optional
// width (1 to 99) and an optional E or O modifier (the C locale has no other forms). A stored
// date or time has no zone and no other half, so %z, %Z, %c, a time's conversion in a date's
// pattern and a date's in a time's are not honoured: such a pattern, an unknown conversion
// and a lone % at its end are a usage error (patternError), never an empty or literal cell.
// The end of the day, 86400 seconds, is hour 24 (%H, %k; 12 PM for %I %l %p).
#ifndef RBS_TOOLKIT_DATE_FORMAT_H
#define RBS_TOOLKIT_DATE_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace rbs {

enum class PatternOf { Date, Time };

// Empty when pattern is one of `of` that formatDate or formatTime honours; else what is wrong
// with it, in words for a usage error ("%z: a stored date has no time zone").
std::string patternError(std::string_view pattern, PatternOf of);

// The date of this Julian day through pattern, which patternError has taken; false, and
// nothing appended, for a year outside 1 to 9999.
bool formatDate(std::string& out, int32_t julianDay, std::string_view pattern);
// A time of day (0 to 86400 seconds) through pattern, which patternError has taken.
void formatTime(std::string& out, uint32_t seconds, std::string_view pattern);

}  // namespace rbs

#endif  // RBS_TOOLKIT_DATE_FORMAT_H
