// SPDX-License-Identifier: MIT
// value_options.cpp - see value_options.h.
#include "value_options.h"

#include <charconv>

#include "date_format.h"

namespace rbs {

namespace {

// Throws in every case, which lets callers use the checked value right after it and lets
// switchOption end without a return. `name` is passed as the user spelled it, not folded.
[[noreturn]] void refuse(std::string_view name, const std::string& takes, std::string_view value) {
    throw OptionError(name, takes + ", not '" + std::string(value) + "'");
}

// The name in one spelling: lowercase, '_' for '-', no leading dashes.
std::string plain(std::string_view name) {
    while (!name.empty() && name.front() == '-') name.remove_prefix(1);
    std::string out;
    // Only ASCII capitals are folded, by their distance of 32 ('D' 68 becomes 'd' 100), so the
    // result does not depend on the locale: "--Date-Format" gives "date_format".
    for (char c : name)
        out += c == '-' ? '_' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
}

}  // namespace

std::string encodingOption(std::string_view name, std::string_view value) {
    if (value.empty()) refuse(name, "the name of a code page (CP437, CP850, ...)", value);
    return std::string(value);
}

bool rawDatesOption(std::string_view name, std::string_view value) {
    // The value is folded as a name is, so "RAW" reads as raw.
    const std::string word = plain(value);
    if (word != "iso" && word != "raw") refuse(name, "iso or raw", value);
    return word == "raw";
}

int currencyDigitsOption(std::string_view name, std::string_view value) {
    int n = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character that is no digit, so the end is checked too: "4x"
    // parses as 4 but is refused. Empty text and a number too large for int come back as an error,
    // and "-1" fails the range.
    if (error != std::errc() || end != value.data() + value.size() || n < 0 || n > 16)
        refuse(name, "a number from 0 to 16", value);
    return n;
}

bool switchOption(std::string_view name, std::string_view value) {
    const std::string word = plain(value);
    if (word == "yes" || word == "true" || word == "on" || word == "1") return true;
    if (word == "no" || word == "false" || word == "off" || word == "0") return false;
    refuse(name, "yes or no", value);
}

namespace {

std::string patternOption(std::string_view name, std::string_view value, PatternOf of) {
    // An empty answer means the pattern is accepted; any other text becomes the error's reason as
    // it stands.
    const std::string error = patternError(value, of);
    if (!error.empty()) throw OptionError(name, error);
    return std::string(value);
}

}  // namespace

std::string datePatternOption(std::string_view name, std::string_view value) {
    return patternOption(name, value, PatternOf::Date);
}

std::string timePatternOption(std::string_view name, std::string_view value) {
    return patternOption(name, value, PatternOf::Time);
}

// The folded name only picks the branch; the parsers get the original one for their errors. A
// parser throws before the assignment, so a refused value leaves the setting as it was.
bool setValueOption(ValueSettings& s, std::string_view name, std::string_view value) {
    const std::string option = plain(name);
    if (option == "encoding")
        s.encoding = encodingOption(name, value);
    else if (option == "dates")
        s.rawDates = rawDatesOption(name, value);
    else if (option == "date_format")
        s.values.datePattern = datePatternOption(name, value);
    else if (option == "time_format")
        s.values.timePattern = timePatternOption(name, value);
    else if (option == "currency_digits")
        s.values.currencyDigits = currencyDigitsOption(name, value);
    else if (option == "drop_nul")
        s.values.dropNul = switchOption(name, value);
    else if (option == "strict")
        s.strict = switchOption(name, value);
    else
        return false;
    return true;
}

// To be called once all options are set, since dates and date_format may come in either order. An
// empty pattern counts as none, and a conflict throws before values.dates changes.
void settleDates(ValueOptions& values, bool rawDates) {
    if (!values.datePattern.empty()) {
        if (rawDates) throw OptionError("dates", "raw and a date format exclude each other");
        values.dates = ValueOptions::Dates::Pattern;
    } else {
        values.dates = rawDates ? ValueOptions::Dates::Raw : ValueOptions::Dates::Iso;
    }
}

}  // namespace rbs
