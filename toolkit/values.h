// SPDX-License-Identifier: MIT
// values.h - the value forms the filter hands over, read the way this project reads them.
//
// Money arrives as an 8-byte packed decimal:
//   byte 0     bit 7 the sign (1 negative); bits 0-6 are 54 + n, n (0 to 16) the number of
//              significant digits of the amount in its smallest unit
//   bytes 1-7  the first min(n, 14) of those digits, two per byte, high nibble first
// A 15th and 16th digit do not fit and were dropped, so the amount is the stored digits
// followed by n - 14 zeros. A nibble above 9 or an n above 16 makes the value unreadable.
//
// Dates arrive as a day number, read as a Julian day number: 2451545 is 2000-01-01 in the
// proleptic Gregorian calendar. Times arrive as seconds of the day, 0 to 86400. A Value holds
// one of these forms (or an integer, a real, text), or null. All calendar arithmetic of the
// project is here.
#ifndef RBS_TOOLKIT_VALUES_H
#define RBS_TOOLKIT_VALUES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rbs {

using Bcd = std::array<uint8_t, 8>;  // the money value's packed decimal, as delivered

enum class Kind : uint8_t { Null, Integer, Real, Double, Date, Time, Money, Text };

// One value of a record, as the filter delivered it.
struct Value {
    Kind kind = Kind::Null;
    union {
        int32_t integer;  // Integer, and Date: the stored day number
        uint32_t time;    // seconds of the day, 0 to 86400
        float real;
        double real8;     // Double
        Bcd money;
        struct {
            uint32_t offset, size;
        } textRef;  // the reader's own bookkeeping
    };
    std::string_view text;  // Text: the bytes as stored, in the database's code page

    Value() : integer(0) {}
};

// Each form's text is made by a put routine: it writes the text at `at`, within the room its
// constant names (the most bytes it writes: it may move whole blocks, past the text's end),
// and returns the text's end, so that a writer that has made room for a record puts its
// values down without a test each. The append routine of a form adds the same text to a
// string.
constexpr std::size_t kIntegerRoom = 16;
constexpr std::size_t kMoneyRoom = 34;
constexpr std::size_t kIsoDateRoom = 10;
constexpr std::size_t kTimeRoom = 8;
constexpr std::size_t kRealRoom = 32;  // a real or a double, finite or not

// "-123", as std::to_chars writes it.
char* putInteger(char* at, int32_t value);
void appendInteger(std::string& out, int32_t value);

// The amount of a packed decimal as exact decimal text with `scale` digits after the point
// (0 to 16): "-1234.56", "0.05", "12" with scale 0. Null (false), and nothing written, when
// the value is unreadable.
char* putMoney(char* at, const Bcd& bcd, int scale);
bool appendMoney(std::string& out, const Bcd& bcd, int scale);

struct CivilDate {
    int64_t year;
    int month;  // 1 to 12
    int day;    // 1 to 31
};
CivilDate civilFromJulianDay(int32_t julianDay);
// "YYYY-MM-DD"; null (false), and nothing written, for a year outside 1 to 9999.
char* putIsoDate(char* at, int32_t julianDay);
bool appendIsoDate(std::string& out, int32_t julianDay);
// A pattern's form ("%d.%m.%Y") is formatDate's (date_format.h).

// "HH:MM:SS"; 86400 is "24:00:00", the end of the day.
char* putTime(char* at, uint32_t seconds);
void appendTime(std::string& out, uint32_t seconds);
// A pattern's form ("%H:%M", "%I:%M %p") is formatTime's (date_format.h).

// The shortest text that reads back to the same number ("0.1", "1e+20", "-3"); the caller
// decides what to do with values that are not finite. A real's text reads back to it also
// when it is read as a double and that rounded to a single (for the few reals whose
// shortest text does not, it has nine digits).
char* putReal(char* at, float value);
char* putDouble(char* at, double value);
void appendReal(std::string& out, float value);
void appendDouble(std::string& out, double value);
// A real as a double: the number its text stands for (0.1f is 0.1, not 0.100000001490116),
// the one reading of a real that every output gives, text or binary. It rounds to the same
// real.
double realAsDouble(float value);

}  // namespace rbs

#endif  // RBS_TOOLKIT_VALUES_H
