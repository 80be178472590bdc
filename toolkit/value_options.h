// SPDX-License-Identifier: MIT
// value_options.h - the options that steer how a database's values are read, one parser for
// every door: the command's options, the SQLite module's arguments, the GDAL driver's open
// options and the Python module's keywords take the same names, ranges and words, and refuse
// what they refuse in the same words.
//
//   encoding         the code page of the text, any name iconv knows; not empty
//   dates            iso (YYYY-MM-DD) or raw (the stored day number)
//   date_format      dates through a pattern (date_format.h); excludes dates=raw
//   time_format      times through a pattern (HH:MM:SS without one)
//   currency_digits  0 to 16: the decimal digits of the database's currency
//   drop_nul         yes or no: NUL characters left out of text
//   strict           yes or no: damage is a failure
//
// A door spells a name its own way (--date-format, DATE_FORMAT, date_format): case and the
// difference of '-' and '_' do not matter, and leading dashes are dropped. A switch is yes,
// no, true, false, on, off, 1 or 0, in any case. A refusal is an OptionError whose text
// names the option as the user spelled it: "NAME: what it takes, not 'VALUE'".
#ifndef RBS_TOOLKIT_VALUE_OPTIONS_H
#define RBS_TOOLKIT_VALUE_OPTIONS_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "value_text.h"

namespace rbs {

// what(): "NAME: REASON"; a host that names the option itself (CLI11) shows the reason.
struct OptionError : std::invalid_argument {
    OptionError(std::string_view name, std::string why)
        : std::invalid_argument(std::string(name) + ": " + why), reason(std::move(why)) {}
    std::string reason;
};

struct ValueSettings {
    std::string encoding = "CP437";
    ValueOptions values;
    bool strict = false;
    bool rawDates = false;  // dates=raw, until settled into values.dates
};

// What each option takes; each throws OptionError naming `name`.
std::string encodingOption(std::string_view name, std::string_view value);
bool rawDatesOption(std::string_view name, std::string_view value);  // dates: iso false, raw true
int currencyDigitsOption(std::string_view name, std::string_view value);
bool switchOption(std::string_view name, std::string_view value);
// A date's or a time's pattern that date_format.h honours (or none, empty).
std::string datePatternOption(std::string_view name, std::string_view value);
std::string timePatternOption(std::string_view name, std::string_view value);

// Sets the option called `name` (any spelling above); false when it is none of these.
bool setValueOption(ValueSettings& settings, std::string_view name, std::string_view value);
// values.dates from rawDates and the date format; throws OptionError when both are given.
void settleDates(ValueOptions& values, bool rawDates);

}  // namespace rbs

#endif  // RBS_TOOLKIT_VALUE_OPTIONS_H
