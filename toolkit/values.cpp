// SPDX-License-Identifier: MIT
// values.cpp - see values.h.
#include "values.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace rbs {

namespace {

constexpr int kMaxDigits = 16;   // in the amount
constexpr int kStoredDigits = 14;

void put_two(char* at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

template <typename T>
void append_shortest(std::string& out, T value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

// The doubles a database mostly holds are short decimals (3376.737, 0.25, -12): these are
// written here without std::to_chars' general search, in the very characters it writes.
//
// For a count k of decimals, the nearest integer n to |value| * 10^k is the one candidate:
// below 2^50 the product is off by less than a quarter, and a decimal of k places that reads
// back as value lies within a quarter of it. n / 10^k is exact IEEE division, so it equals
// value exactly when the text "n with k decimals" reads back as value. Any such text of fewer
// decimals is one of kMaxDecimals decimals with zeros at its end, so one candidate at
// kMaxDecimals settles the question, and its zeros taken off give the shortest text. Values
// too large for that candidate try each count in turn. std::to_chars writes the shortest text
// in fixed notation unless the scientific one is shorter, in which case (as for 100000,
// "1e+05") this gives up, as it does for zero, for values that are not finite and for any
// value that needs more decimals or more digits.
bool append_short_decimal(std::string& out, double value) {
    constexpr int kMaxDecimals = 9;
    constexpr double kNearestIsExact = 0x1p50;
    static constexpr double kPowers[kMaxDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                         1e5, 1e6, 1e7, 1e8, 1e9};
    const double magnitude = std::fabs(value);
    if (!(magnitude > 0 && magnitude < kNearestIsExact)) return false;
    // A candidate is never a half away from the product, so rounding halves up is as good.
    const auto candidate = [magnitude](int k) {
        return static_cast<uint64_t>(magnitude * kPowers[k] + 0.5);
    };
    int k = magnitude * kPowers[kMaxDecimals] < kNearestIsExact ? kMaxDecimals : 0;
    uint64_t n = candidate(k);
    while (static_cast<double>(n) / kPowers[k] != magnitude) {
        if (k == kMaxDecimals || magnitude * kPowers[k + 1] >= kNearestIsExact) return false;
        n = candidate(++k);
    }
    // The zeros at the end, four, two and one at a time: as many as there are decimals.
    for (; k >= 4 && n % 10000 == 0; k -= 4) n /= 10000;
    if (k >= 2 && n % 100 == 0) n /= 100, k -= 2;
    if (k >= 1 && n % 10 == 0) n /= 10, k -= 1;
    // The digits of n, then the point put among them or "0." and zeros before them, each by
    // one move of fixed size within the buffer; a sign before it all.
    char text[64] = {};
    char* const digitsAt = text + 1;
    char* end = std::to_chars(digitsAt, text + 32, n).ptr;
    const auto digits = static_cast<int>(end - digitsAt);
    // The length of the scientific notation: the significant digits (a whole number may end
    // in zeros), a point after the first of several, and "e+XX", the exponent being -9 to 15.
    int significant = digits;
    while (k == 0 && significant > 1 && digitsAt[significant - 1] == '0') --significant;
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    const int fixed = k == 0 ? digits : (digits > k ? digits : k + 1) + 1;
    if (scientific < fixed) return false;
    if (digits <= k) {  // 0.00ddd
        const int lead = 2 + k - digits;
        std::memmove(digitsAt + lead, digitsAt, 16);
        digitsAt[0] = '0';
        digitsAt[1] = '.';
        for (int z = 2; z < lead; ++z) digitsAt[z] = '0';
        end += lead;
    } else if (k > 0) {
        char* const point = end - k;
        std::memmove(point + 1, point, 16);
        *point = '.';
        ++end;
    }
    char* first = digitsAt;
    if (std::signbit(value)) *--first = '-';
    out.append(first, static_cast<std::size_t>(end - first));
    return true;
}

}  // namespace

bool appendMoney(std::string& out, const Bcd& bcd, int scale) {
    const bool negative = (bcd[0] & 0x80) != 0;
    const int n = (bcd[0] & 0x7F) - 54;
    if (n < 0 || n > kMaxDigits || scale < 0 || scale > kMaxDigits) return false;
    // The amount's digits, most significant first: the stored ones two to a byte, taken
    // without a branch on where they end, and zeros for the rest. Only the stored digits
    // must be decimal.
    const int stored = n < kStoredDigits ? n : kStoredDigits;
    char digits[kMaxDigits];
    bool bad = false;
    for (int i = 0; i < kStoredDigits / 2; ++i) {
        const int high = bcd[1 + i] >> 4, low = bcd[1 + i] & 0x0F;
        bad |= (high > 9 && 2 * i < stored) || (low > 9 && 2 * i + 1 < stored);
        digits[2 * i] = static_cast<char>('0' + high);
        digits[2 * i + 1] = static_cast<char>('0' + low);
    }
    if (bad) return false;
    std::memset(digits + stored, '0', static_cast<std::size_t>(kMaxDigits - stored));
    int first = 0;  // a stored leading zero is not significant either
    while (first < n && digits[first] == '0') ++first;
    const int count = n - first;
    // Put together here and appended once: a sign, at most 16 digits, a point and 16 more.
    char text[2 * kMaxDigits + 2];
    char* at = text;
    if (negative && count > 0) *at++ = '-';
    // Integer part: the digits above the scale, or a single 0.
    if (count > scale) {
        std::memcpy(at, digits + first, static_cast<std::size_t>(n - scale - first));
        at += n - scale - first;
    } else {
        *at++ = '0';
    }
    if (scale > 0) {
        // The fraction: zeros where the amount has fewer digits than the scale, then its own.
        const int own = count < scale ? count : scale;
        *at++ = '.';
        std::memset(at, '0', static_cast<std::size_t>(scale - own));
        at += scale - own;
        std::memcpy(at, digits + n - own, static_cast<std::size_t>(own));
        at += own;
    }
    out.append(text, static_cast<std::size_t>(at - text));
    return true;
}

CivilDate civilFromJulianDay(int32_t julianDay) {
    // Days since 1970-01-01 (Julian day 2440588), then the civil date of that count.
    const int64_t z = static_cast<int64_t>(julianDay) - 2440588 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool appendIsoDate(std::string& out, int32_t julianDay) {
    const CivilDate date = civilFromJulianDay(julianDay);
    if (date.year < 1 || date.year > 9999) return false;
    const int year = static_cast<int>(date.year);
    char text[10] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0};
    put_two(text, year / 100);
    put_two(text + 2, year % 100);
    put_two(text + 5, date.month);
    put_two(text + 8, date.day);
    out.append(text, sizeof text);
    return true;
}

bool appendDatePattern(std::string& out, int32_t julianDay, const std::string& pattern) {
    const CivilDate date = civilFromJulianDay(julianDay);
    if (date.year < 1 || date.year > 9999) return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year) - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_wday = static_cast<int>((static_cast<int64_t>(julianDay) + 1) % 7);
    tm.tm_yday = static_cast<int>(julianDay - [&] {
        // Julian day of January 1st of the same year.
        const int64_t y = date.year - 1;
        return 1721426 + 365 * y + y / 4 - y / 100 + y / 400;
    }());
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm);
    out.append(buffer, n);
    return true;
}

void appendTime(std::string& out, uint32_t seconds) {
    char text[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    put_two(text, static_cast<int>(seconds / 3600 % 100));
    put_two(text + 3, static_cast<int>(seconds / 60 % 60));
    put_two(text + 6, static_cast<int>(seconds % 60));
    out.append(text, sizeof text);
}

void appendTimePattern(std::string& out, uint32_t seconds, const std::string& pattern) {
    std::tm tm{};
    tm.tm_hour = static_cast<int>(seconds / 3600 % 100);
    tm.tm_min = static_cast<int>(seconds / 60 % 60);
    tm.tm_sec = static_cast<int>(seconds % 60);
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm);
    out.append(buffer, n);
}

namespace {

// The text of appendReal in buffer; its end.
char* real_text(char (&buffer)[32], float value) {
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    if (!std::isfinite(value)) return end;
    // A reader that takes the text as a double and rounds that to a single meets a second
    // rounding: for a few reals (7.038531e-26 of 0x15AE43FD) the double lies on the midpoint
    // between two singles and rounds to the other one. Nine digits never do.
    double read = 0;
    std::from_chars(buffer, end, read);
    if (static_cast<float>(read) != value)
        end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9).ptr;
    return end;
}

}  // namespace

void appendReal(std::string& out, float value) {
    char buffer[32];
    const char* end = real_text(buffer, value);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

double realAsDouble(float value) {
    if (!std::isfinite(value)) return value;
    char buffer[32];
    const char* end = real_text(buffer, value);
    double result = 0;
    std::from_chars(buffer, end, result);
    return result;
}
void appendDouble(std::string& out, double value) {
    if (!append_short_decimal(out, value)) append_shortest(out, value);
}

}  // namespace rbs
