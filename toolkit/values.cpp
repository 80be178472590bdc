// SPDX-License-Identifier: MIT
// values.cpp - see values.h.
#include "values.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace rbs {

namespace {

constexpr int kMaxDigits = 16;   // in the amount
constexpr int kStoredDigits = 14;

// "00" to "99": each renderer puts its digits down two at a time from here.
constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The two digits of value (0 to 99).
void put_two(char* at, uint32_t value) { std::memcpy(at, &kPairs[2 * value], 2); }

// The decimal digits of value, the last just before end (a single 0 for zero); their first.
template <typename Unsigned>
char* put_digits_before(char* end, Unsigned value) {
    while (value >= 100) {
        const Unsigned rest = value / 100;
        end -= 2;
        put_two(end, static_cast<uint32_t>(value - rest * 100));
        value = rest;
    }
    if (value >= 10) {
        end -= 2;
        put_two(end, static_cast<uint32_t>(value));
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// The number of decimal digits of value (1 for zero): from its bit width, as log10(2) is
// about 1233 / 4096, and one comparison.
int digit_count(uint64_t value) {
    static constexpr uint64_t kPowers[20] = {
        1u,          10u,          100u,          1000u,          10000u,
        100000u,     1000000u,     10000000u,     100000000u,     1000000000u,
        10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
        1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u,
        10000000000000000000u};
    const uint64_t v = value | 1;  // zero has the one digit of 1
    const int guess = (std::bit_width(v) * 1233) >> 12;
    return guess + (v >= kPowers[guess]);
}

// The digits of value at `at`, written where they go (not moved there from a buffer: a load
// of bytes just stored in smaller pieces waits for the stores); their end.
template <typename Unsigned>
char* put_digits(char* at, Unsigned value) {
    char* const end = at + digit_count(value);
    put_digits_before(end, value);
    return end;
}

// Eight bytes as a word, the first in the highest byte, whatever the machine's byte order
// (compilers make one load of it, and a byte swap where needed).
uint64_t big_endian_word(const uint8_t* at) {
    const auto byte = [at](int i) { return uint64_t{at[i]}; };
    return byte(0) << 56 | byte(1) << 48 | byte(2) << 40 | byte(3) << 32 | byte(4) << 24 |
           byte(5) << 16 | byte(6) << 8 | byte(7);
}

// The word's eight bytes, the highest first (one store).
void put_big_endian(char* at, uint64_t word) {
    at[0] = static_cast<char>(word >> 56);
    at[1] = static_cast<char>(word >> 48);
    at[2] = static_cast<char>(word >> 40);
    at[3] = static_cast<char>(word >> 32);
    at[4] = static_cast<char>(word >> 24);
    at[5] = static_cast<char>(word >> 16);
    at[6] = static_cast<char>(word >> 8);
    at[7] = static_cast<char>(word);
}

// Eight decimal nibbles, the first in the highest, as eight digits: the nibbles are spread
// one to a byte in three steps of halving.
void put_eight_nibbles(char* at, uint32_t nibbles) {
    uint64_t x = nibbles;
    x = (x & 0xFFFF0000u) << 16 | (x & 0x0000FFFFu);
    x = (x & 0x0000FF000000FF00u) << 8 | (x & 0x000000FF000000FFu);
    x = (x & 0x00F000F000F000F0u) << 4 | (x & 0x000F000F000F000Fu);
    put_big_endian(at, x | 0x3030303030303030u);
}


// Whether std::to_chars writes a number in scientific notation because that is shorter than
// its fixed text: the digits [first, point), the point and k decimals (k may be 0, and then
// there is no point). The scientific text is the significant digits (a whole number may end
// in zeros), a point after the first of several, and "e+XX", the exponent being -9 to 15.
bool scientific_is_shorter(const char* first, const char* point, int k) {
    const char* const end = k > 0 ? point + 1 + k : point;
    const char* lead = first;  // the number is not zero: a digit that is not 0 stops both
    while (*lead == '0' || *lead == '.') ++lead;
    const char* last = end - 1;
    while (*last == '0' || *last == '.') --last;
    const auto significant = static_cast<int>(last - lead + 1) - (lead < point && point < last);
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    return scientific < static_cast<int>(end - first);
}

// The doubles a database mostly holds are short decimals (3376.737, 0.25, -12): these are
// written here without std::to_chars' general search, in the very characters it writes, at
// `at`; their end, or null where std::to_chars must write them.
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
char* put_short_decimal(char* at, double value) {
    constexpr int kMaxDecimals = 9;
    constexpr double kNearestIsExact = 0x1p50;
    static constexpr double kPowers[kMaxDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                         1e5, 1e6, 1e7, 1e8, 1e9};
    static constexpr uint64_t kIntegerPowers[kMaxDecimals + 1] = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const double magnitude = std::fabs(value);
    if (!(magnitude > 0 && magnitude < kNearestIsExact)) return nullptr;
    // A candidate is never a half away from the product, so rounding halves up is as good.
    const auto candidate = [magnitude](int k) {
        return static_cast<uint64_t>(magnitude * kPowers[k] + 0.5);
    };
    // The number as its whole part and nine decimals, the shortest text's own followed by
    // zeros.
    uint64_t whole;
    uint32_t decimals;
    if (magnitude * kPowers[kMaxDecimals] < kNearestIsExact) {
        const uint64_t n = candidate(kMaxDecimals);
        if (static_cast<double>(n) / kPowers[kMaxDecimals] != magnitude) return nullptr;
        whole = n / kIntegerPowers[kMaxDecimals];
        decimals = static_cast<uint32_t>(n % kIntegerPowers[kMaxDecimals]);
    } else {
        // Here magnitude * 10^kMaxDecimals is at least 2^50, so k stays below kMaxDecimals.
        int k = 0;
        uint64_t n = candidate(k);
        while (static_cast<double>(n) / kPowers[k] != magnitude) {
            if (magnitude * kPowers[k + 1] >= kNearestIsExact) return nullptr;
            n = candidate(++k);
        }
        whole = n / kIntegerPowers[k];
        decimals = static_cast<uint32_t>(n % kIntegerPowers[k] * kIntegerPowers[kMaxDecimals - k]);
    }
    // The count k of decimals up to the last that is not zero, and their number: the zeros
    // at the end taken off four, two and one at a time.
    int k = 0;
    uint32_t significant = decimals;
    if (decimals != 0) {
        k = kMaxDecimals;
        for (; significant % 10000 == 0; k -= 4) significant /= 10000;
        if (significant % 100 == 0) significant /= 100, k -= 2;
        if (significant % 10 == 0) significant /= 10, k -= 1;
    }
    // A sign, the whole part (below 2^50: at most 16 digits) before the point, the k
    // decimals after it, zeros in front of their own digits: at most 27 bytes (kRealRoom).
    *at = '-';
    char* const first = at + std::signbit(value);
    char* const point = whole <= UINT32_MAX ? put_digits(first, static_cast<uint32_t>(whole))
                                            : put_digits(first, whole);
    *point = '.';
    std::memset(point + 1, '0', kMaxDecimals);
    if (k > 0) put_digits_before(point + 1 + k, significant);
    // Only a whole number ending in five zeros or a number below 0.001 can be shorter in
    // scientific notation.
    const bool mayBeScientific =
        k == 0 ? whole % 100000 == 0
               : whole == 0 && point[1] == '0' && point[2] == '0' && point[3] == '0';
    if (mayBeScientific && scientific_is_shorter(first, point, k)) return nullptr;
    return k > 0 ? point + 1 + k : point;
}

}  // namespace

char* putInteger(char* at, int32_t value) {
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    *at = '-';
    return put_digits(at + (value < 0), magnitude);
}

char* putMoney(char* at, const Bcd& bcd, int scale) {
    const bool negative = (bcd[0] & 0x80) != 0;
    const int n = (bcd[0] & 0x7F) - 54;
    if (n < 0 || n > kMaxDigits || scale < 0 || scale > kMaxDigits) return nullptr;
    // The stored digits as the 14 nibbles of one word, the first in the highest (bits 52 to
    // 55), assembled byte by byte whatever the machine's byte order. Only the first `stored`
    // of them are the amount's and must be decimal; the rest count as zeros.
    const int stored = n < kStoredDigits ? n : kStoredDigits;
    const uint64_t packed = big_endian_word(bcd.data()) & 0x00FFFFFFFFFFFFFFu;
    const uint64_t amounts = (~uint64_t{0} << (4 * (kStoredDigits - stored))) & 0x00FFFFFFFFFFFFFFu;
    // A nibble above 9 has its bit 3 and bit 2 or 1 set: tested in every nibble at once, in
    // each one's bit 0.
    const uint64_t aboveNine = packed >> 3 & (packed >> 2 | packed >> 1) & 0x0011111111111111u;
    if ((aboveNine & amounts) != 0) return nullptr;
    const uint64_t digits = packed & amounts;
    // A stored leading zero is not significant either.
    const int first = digits == 0 ? n : std::countl_zero(digits << 8) / 4;
    const int count = n - first;
    // The 16 digits of the amount (the 15th and 16th are zeros) after 24 zeros and before 16
    // more, so that the integer part and the fraction are each one move of 16 bytes from
    // here, the zeros they need in front of the amount's own digits included.
    constexpr int kAt = 24;
    char padded[kAt + 2 * kMaxDigits];
    std::memset(padded, '0', sizeof padded);
    put_eight_nibbles(padded + kAt, static_cast<uint32_t>(digits >> 24));
    put_eight_nibbles(padded + kAt + 8, static_cast<uint32_t>(digits << 8));
    // The integer part: the digits above the scale, or a single 0; the fraction the last
    // `scale` digits of the amount, zeros in front where it has fewer.
    const int fraction = kAt + n - scale;
    const int integer = count > scale ? count - scale : 1;
    // A sign, at most 16 digits, a point and 16 more (kMoneyRoom).
    static_assert(kMoneyRoom == 2 * kMaxDigits + 2);
    if (negative && count > 0) *at++ = '-';
    std::memcpy(at, padded + fraction - integer, kMaxDigits);
    at += integer;
    *at = '.';
    std::memcpy(at + 1, padded + fraction, kMaxDigits);
    if (scale > 0) at += 1 + scale;
    return at;
}

CivilDate civilFromJulianDay(int32_t julianDay) {
    // Neri and Schneider's Euclidean affine form of the civil-from-days computation: days
    // since 0000-03-01 (Julian day 1721120), so that a leap day ends the year, moved on by
    // kEras cycles of 400 years (146097 days) so that every int32 day is counted from zero.
    // From the century on all fits 32 bits; the count itself needs 64.
    constexpr int64_t kEras = 14711;
    const uint64_t days = static_cast<uint64_t>(julianDay - int64_t{1721120} + kEras * 146097);
    const uint64_t quarterDays = 4 * days + 3;
    const uint64_t century = quarterDays / 146097;
    const uint32_t dayOfCentury = static_cast<uint32_t>(quarterDays % 146097) / 4;
    const uint64_t scaled = uint64_t{2939745} * (4 * dayOfCentury + 3);
    const auto yearOfCentury = static_cast<uint32_t>(scaled >> 32);
    const uint32_t dayOfYear = static_cast<uint32_t>(scaled) / 2939745 / 4;
    const uint32_t monthDay = 2141 * dayOfYear + 197913;  // month in the high half: 3 to 14
    const uint32_t month = monthDay >> 16;
    const uint32_t day = (monthDay & 0xFFFF) / 2141 + 1;
    const uint32_t january = dayOfYear >= 306 ? 1 : 0;  // January or February, of the next year
    const int64_t year =
        static_cast<int64_t>(100 * century + yearOfCentury + january) - kEras * 400;
    return {year, static_cast<int>(month - 12 * january), static_cast<int>(day)};
}

char* putIsoDate(char* at, int32_t julianDay) {
    const CivilDate date = civilFromJulianDay(julianDay);
    if (date.year < 1 || date.year > 9999) return nullptr;
    const auto year = static_cast<uint32_t>(date.year);
    put_two(at, year / 100);
    put_two(at + 2, year % 100);
    at[4] = '-';
    put_two(at + 5, static_cast<uint32_t>(date.month));
    at[7] = '-';
    put_two(at + 8, static_cast<uint32_t>(date.day));
    return at + kIsoDateRoom;
}

char* putTime(char* at, uint32_t seconds) {
    const uint32_t minutes = seconds / 60;
    const uint32_t hours = minutes / 60;
    put_two(at, hours % 100);
    at[2] = ':';
    put_two(at + 3, minutes - hours * 60);
    at[5] = ':';
    put_two(at + 6, seconds - minutes * 60);
    return at + kTimeRoom;
}

namespace {

// Appends the text a put routine writes within `room` bytes.
template <std::size_t room, typename Put>
void append_put(std::string& out, Put put) {
    char text[room];
    out.append(text, static_cast<std::size_t>(put(text) - text));
}

}  // namespace

char* putReal(char* at, float value) {
    char* end = std::to_chars(at, at + kRealRoom, value).ptr;
    if (!std::isfinite(value)) return end;
    // A reader that takes the text as a double and rounds that to a single meets a second
    // rounding: for a few reals (7.038531e-26 of 0x15AE43FD) the double lies on the midpoint
    // between two singles and rounds to the other one. Nine digits never do.
    double read = 0;
    std::from_chars(at, end, read);
    if (static_cast<float>(read) != value)
        end = std::to_chars(at, at + kRealRoom, value, std::chars_format::general, 9).ptr;
    return end;
}

double realAsDouble(float value) {
    if (!std::isfinite(value)) return value;
    char text[kRealRoom];
    const char* end = putReal(text, value);
    double result = 0;
    std::from_chars(text, end, result);
    return result;
}

char* putDouble(char* at, double value) {
    if (char* end = put_short_decimal(at, value)) return end;
    return std::to_chars(at, at + kRealRoom, value).ptr;
}

void appendInteger(std::string& out, int32_t value) {
    append_put<kIntegerRoom>(out, [value](char* at) { return putInteger(at, value); });
}

bool appendMoney(std::string& out, const Bcd& bcd, int scale) {
    char text[kMoneyRoom];
    const char* end = putMoney(text, bcd, scale);
    if (end == nullptr) return false;
    out.append(text, static_cast<std::size_t>(end - text));
    return true;
}

bool appendIsoDate(std::string& out, int32_t julianDay) {
    char text[kIsoDateRoom];
    if (putIsoDate(text, julianDay) == nullptr) return false;
    out.append(text, sizeof text);
    return true;
}

void appendTime(std::string& out, uint32_t seconds) {
    append_put<kTimeRoom>(out, [seconds](char* at) { return putTime(at, seconds); });
}

void appendReal(std::string& out, float value) {
    append_put<kRealRoom>(out, [value](char* at) { return putReal(at, value); });
}

void appendDouble(std::string& out, double value) {
    append_put<kRealRoom>(out, [value](char* at) { return putDouble(at, value); });
}

}  // namespace rbs
