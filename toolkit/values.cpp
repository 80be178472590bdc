// values.cpp - see values.h.
#include "values.h"

#include <charconv>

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

}  // namespace

bool appendMoney(std::string& out, const Bcd& bcd, int scale) {
    const bool negative = (bcd[0] & 0x80) != 0;
    const int n = (bcd[0] & 0x7F) - 54;
    if (n < 0 || n > kMaxDigits || scale < 0 || scale > kMaxDigits) return false;
    // The amount's digits, most significant first, without leading zeros.
    char digits[kMaxDigits];
    const int stored = n < kStoredDigits ? n : kStoredDigits;
    for (int i = 0; i < stored; ++i) {
        const uint8_t byte = bcd[1 + i / 2];
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (nibble > 9) return false;
        digits[i] = static_cast<char>('0' + nibble);
    }
    for (int i = stored; i < n; ++i) digits[i] = '0';
    int first = 0;  // a stored leading zero is not significant either
    while (first < n && digits[first] == '0') ++first;
    const int count = n - first;
    if (negative && count > 0) out += '-';
    // Integer part: the digits above the scale, or a single 0.
    if (count > scale) out.append(digits + first, static_cast<std::size_t>(count - scale));
    else out += '0';
    if (scale > 0) {
        out += '.';
        for (int i = count; i < scale; ++i) out += '0';
        const int fraction = count < scale ? count : scale;
        out.append(digits + n - fraction, static_cast<std::size_t>(fraction));
    }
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

void appendTime(std::string& out, uint32_t seconds) {
    char text[8] = {0, 0, ':', 0, 0, ':', 0, 0};
    put_two(text, static_cast<int>(seconds / 3600 % 100));
    put_two(text + 3, static_cast<int>(seconds / 60 % 60));
    put_two(text + 6, static_cast<int>(seconds % 60));
    out.append(text, sizeof text);
}

void appendReal(std::string& out, float value) { append_shortest(out, value); }
void appendDouble(std::string& out, double value) { append_shortest(out, value); }

}  // namespace rbs
