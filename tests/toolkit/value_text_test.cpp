// SPDX-License-Identifier: MIT
// value_text_test.cpp - Cells, the one rendering of a value that every writer and host uses:
// the text and the kind of each value form under each option, what becomes null, and what is
// noted as damage (with its table, row, column and offset) or reported as a warning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "codepage.h"
#include "damage.h"
#include "reader.h"
#include "value_text.h"
#include "values.h"

namespace {

using rbs::CellKind;
using Dates = rbs::ValueOptions::Dates;
using rbs::Kind;
using rbs::NonFinite;

// Dates are Julian day numbers, whole days counted up by one, so a neighbouring date is the
// constant plus or minus 1.
constexpr int32_t kJ2000 = 2451545;  // 2000-01-01
constexpr int32_t kYear0 = 1721425;    // 0000-12-31, the day before the year 1
// The last day that still has an ISO text; kYear9999 + 1 is the first one refused at this end, as
// kYear0 is at the other.
constexpr int32_t kYear9999 = 5373484;  // 9999-12-31

// This builder and those after it set the kind together with the one member that belongs to it.
// Setting the member alone would leave the value null, since a default Value renders as
// CellKind::Null.
rbs::Value integer(int32_t i) {
    rbs::Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    return v;
}

rbs::Value real(float f) {
    rbs::Value v;
    v.kind = Kind::Real;
    v.real = f;
    return v;
}

rbs::Value real8(double d) {
    rbs::Value v;
    v.kind = Kind::Double;
    v.real8 = d;
    return v;
}

// A date shares the member `integer` with Kind::Integer, so the kind alone decides whether 2451545
// becomes a number or 2000-01-01.
rbs::Value date(int32_t day) {
    rbs::Value v;
    v.kind = Kind::Date;
    v.integer = day;
    return v;
}

// Seconds since midnight: 3661 is 3600 + 60 + 1 and gives 01:01:01. The end of the day, 86400, is
// a valid time too.
rbs::Value time(uint32_t seconds) {
    rbs::Value v;
    v.kind = Kind::Time;
    v.time = seconds;
    return v;
}

rbs::Value money(rbs::Bcd bcd) {
    rbs::Value v;
    v.kind = Kind::Money;
    v.money = bcd;
    return v;
}

// Takes a view because a text may hold NUL bytes: a bare literal ends at its first NUL, so the NUL
// cases pass their length explicitly. The callers pass literals, whose storage outlasts the test,
// so the value may point at the bytes without owning them.
rbs::Value text(std::string_view bytes) {
    rbs::Value v;
    v.kind = Kind::Text;
    v.text = bytes;
    return v;
}

// 123456 in the currency's smallest unit: six digits (54 + 6), two a byte; bit 7 the sign.
constexpr rbs::Bcd kAmount = {60, 0x12, 0x34, 0x56, 0, 0, 0, 0};
// The first byte is 0xBC; without bit 7 it is still 60, so the amount has the same six digits as
// kAmount.
constexpr rbs::Bcd kDebit = {0x80 | 60, 0x12, 0x34, 0x56, 0, 0, 0, 0};
// The first byte still says six digits, so the low half of 0x3A, the fourth digit, is the one
// thing that makes this unreadable.
constexpr rbs::Bcd kNotDecimal = {60, 0x12, 0x3A, 0x56, 0, 0, 0, 0};  // a nibble above 9

// Joins the two settings that Cells takes as separate arguments, so that a case can name both in
// one expression. The defaults turn a non-finite number into null.
struct Options {
    rbs::ValueOptions values;
    NonFinite nonFinite = NonFinite::Null;
};

Options iso() { return {}; }

// Like the helpers below, it changes one aspect of the defaults, so a failing case points at the
// setting under test.
Options with(Dates dates, std::string datePattern = "") {
    Options o;
    o.values.dates = dates;
    o.values.datePattern = std::move(datePattern);
    return o;
}

Options timePattern(std::string pattern) {
    Options o;
    o.values.timePattern = std::move(pattern);
    return o;
}

// Moves the decimal point without touching the digits: 123456 reads 1234.56 by default, 123456
// with 0 and 123.456 with 3.
Options currencyDigits(int digits) {
    Options o;
    o.values.currencyDigits = digits;
    return o;
}

Options dropNul() {
    Options o;
    o.values.dropNul = true;
    return o;
}

// As text, nan and inf remain Number cells and are not counted as NotFinite; under the default
// they become null and are counted once.
Options nonFiniteText() {
    Options o;
    o.nonFinite = NonFinite::Text;
    return o;
}

// One value rendered as the only column of row 4 of table T (its first field at offset 1000),
// after what `out` held already.
struct Rendered {
    CellKind kind;
    // What the cell itself added, without the prefix render() puts in front.
    std::string out;
    std::vector<rbs::Damage> damage;
    // The count of NotFinite warnings. These go to the diagnostics and not to the damage list, so
    // a test can tell the two apart.
    uint64_t notFinite;
};

// Builds the smallest record Cells can work on and runs one cell through it. The record points at
// the section and the values, and the cells use the code page, diagnostics and damage log, so
// these locals must live until the call is over; the result takes copies of what the tests check.
Rendered render(const rbs::Value& value, const Options& options) {
    rbs::Section section;
    // Index 3, row 4 and position 1000 are all different, so a damage entry that mixes up its
    // fields is noticed.
    section.index = 3;
    section.name = "T";
    section.columns.resize(1);
    section.columns[0].name = "C";
    const rbs::Value values[] = {value};
    rbs::Record record;
    record.section = &section;
    record.row = 4;
    record.position = 1000;
    record.values = values;
    // In code page 437 the byte 0x81 is a u with two dots, which the code page case expects back
    // as the UTF-8 bytes C3 BC.
    const rbs::Codepage codepage("CP437");
    rbs::Diagnostics diagnostics(codepage);
    rbs::DamageLog damage;
    rbs::Cells cells(codepage, options.values, diagnostics, damage, options.nonFinite);
    // Starting from a filled string catches a renderer that assigns to or clears the output
    // instead of adding to it.
    std::string out = "before,";
    const CellKind kind = cells.render(record, 0, out);
    EXPECT_EQ(out.substr(0, 7), "before,") << "a cell is appended to what was there";
    // The prefix is seven characters long, so substr(7) leaves the cell's own text, which is empty
    // for a null.
    return {kind, out.substr(7), damage.entries(), diagnostics.count(rbs::Diagnostics::NotFinite)};
}

TEST(Cells, EachValueGivesItsTextAndKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        rbs::Value value;
        Options options;
        CellKind kind;
        std::string text;
        uint64_t notFinite;
    } cases[] = {
        {"null", rbs::Value{}, iso(), CellKind::Null, "", 0},
        {"integer", integer(-123), iso(), CellKind::Number, "-123", 0},
        {"integer's extreme", integer(INT32_MIN), iso(), CellKind::Number, "-2147483648", 0},
        {"real, shortest", real(0.1f), iso(), CellKind::Number, "0.1", 0},
        {"double, shortest", real8(0.1), iso(), CellKind::Number, "0.1", 0},
        {"real nan: null", real(nan), iso(), CellKind::Null, "", 1},
        {"double inf: null", real8(inf), iso(), CellKind::Null, "", 1},
        {"real nan as text", real(nan), nonFiniteText(), CellKind::Number, "nan", 0},
        {"double inf as text", real8(inf), nonFiniteText(), CellKind::Number, "inf", 0},
        {"double -inf as text", real8(-inf), nonFiniteText(), CellKind::Number, "-inf", 0},
        {"money", money(kAmount), iso(), CellKind::Number, "1234.56", 0},
        {"money, negative", money(kDebit), iso(), CellKind::Number, "-1234.56", 0},
        {"money, no digits", money(kAmount), currencyDigits(0), CellKind::Number, "123456", 0},
        {"money, three digits", money(kAmount), currencyDigits(3), CellKind::Number, "123.456",
         0},
        {"date, ISO", date(kJ2000), iso(), CellKind::String, "2000-01-01", 0},
        {"date, raw", date(kJ2000), with(Dates::Raw), CellKind::Number, "2451545", 0},
        {"date, pattern", date(kJ2000), with(Dates::Pattern, "%d.%m.%Y"), CellKind::String,
         "01.01.2000", 0},
        {"date before the year 1, raw", date(kYear0), with(Dates::Raw), CellKind::Number,
         "1721425", 0},
        {"time", time(3661), iso(), CellKind::String, "01:01:01", 0},
        {"time, end of the day", time(86400), iso(), CellKind::String, "24:00:00", 0},
        {"time, pattern", time(3661), timePattern("%H.%M"), CellKind::String, "01.01", 0},
        {"text, trailing blanks", text("ab  "), iso(), CellKind::String, "ab", 0},
        {"text, leading blanks kept", text("  ab"), iso(), CellKind::String, "  ab", 0},
        {"text, blanks only", text("   "), iso(), CellKind::String, "", 0},
        {"text, code page", text("M\x81ller"), iso(), CellKind::String, "M\xc3\xbcller", 0},
        {"text, NUL kept", text(std::string_view("a\0b", 3)), iso(), CellKind::String,
         std::string("a\0b", 3), 0},
        {"text, NUL dropped", text(std::string_view("a\0b\0", 4)), dropNul(),
         CellKind::String, "ab", 0},
    };
    // No case here may leave damage, not even a nan that becomes null. The day kYear0 passes as a
    // raw number, although the next test shows it as damage under ISO or a pattern.
    for (const auto& c : cases) {
        const Rendered got = render(c.value, c.options);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        EXPECT_EQ(got.out, c.text) << c.what;
        EXPECT_TRUE(got.damage.empty()) << c.what;
        EXPECT_EQ(got.notFinite, c.notFinite) << c.what;
    }
}

// What the file holds but no output can show is null, and damage at its place.
TEST(Cells, UnreadableMoneyAndDatesOutOfRangeAreNullAndDamage) {
    const struct {
        const char* what;
        rbs::Value value;
        Options options;
        rbs::Damage::Kind kind;
        // The day number as found in the file, which the damage entry keeps although the cell
        // shows nothing; for money it is 0.
        int64_t stored;
    } cases[] = {
        {"money not a packed decimal", money(kNotDecimal), iso(), rbs::Damage::Kind::BadMoney,
         0},
        {"money with 17 digits", money({54 + 17, 0x12, 0, 0, 0, 0, 0, 0}), iso(),
         rbs::Damage::Kind::BadMoney, 0},
        {"date before the year 1", date(kYear0), iso(), rbs::Damage::Kind::DateOutOfRange,
         kYear0},
        {"date after the year 9999", date(kYear9999 + 1), iso(),
         rbs::Damage::Kind::DateOutOfRange, kYear9999 + 1},
        {"date before the year 1, pattern", date(kYear0), with(Dates::Pattern, "%Y"),
         rbs::Damage::Kind::DateOutOfRange, kYear0},
    };
    // Null comes with an empty text and exactly one damage entry, so a bad value is neither half
    // written nor reported twice.
    for (const auto& c : cases) {
        const Rendered got = render(c.value, c.options);
        EXPECT_EQ(got.kind, CellKind::Null) << c.what;
        EXPECT_EQ(got.out, "") << c.what;
        // Must be ASSERT, because the next line takes the first entry and would read outside an
        // empty vector.
        ASSERT_EQ(got.damage.size(), 1u) << c.what;
        const rbs::Damage& d = got.damage[0];
        EXPECT_EQ(d.kind, c.kind) << c.what;
        // The place must be the one render() set up: table 3 is the section's index, row 4 the
        // record's row, column 0 the one asked for and offset 1000 the record's position.
        EXPECT_EQ(d.table, 3u) << c.what;
        EXPECT_EQ(d.tableName, "T") << c.what;
        EXPECT_EQ(d.row, 4u) << c.what;
        EXPECT_EQ(d.column, 0u) << c.what;
        EXPECT_EQ(d.columnName, "C") << c.what;
        EXPECT_EQ(d.offset, 1000u) << c.what;
        EXPECT_EQ(d.stored, c.stored) << c.what;
    }
}

// Each kind of warning is shown kShown (20) times, then counted in one line; every kind has
// the words of that line.
TEST(Diagnostics, ReportsBeyondTheShownAreCountedForEveryKind) {
    const rbs::Codepage codepage("CP437");
    rbs::Section section;
    section.name = "T";
    section.columns.resize(1);
    section.columns[0].name = "C";
    // The row is not set here, so the expected "row 1" is how the default row is printed.
    rbs::Record record;
    record.section = &section;
    const struct {
        rbs::Diagnostics::Kind kind;
        // Selects the overload of report(): a table warning takes the section alone, the others a
        // record and a column, and the place in the line is shorter or longer accordingly.
        bool ofTable;
        const char* more;
    } cases[] = {
        {rbs::Diagnostics::NotFinite, false, "1 more real numbers like these not shown\n"},
        {rbs::Diagnostics::NoColumns, true, "1 more tables like these not shown\n"},
        {rbs::Diagnostics::DateBefore1900, false, "1 more dates like these not shown\n"},
        {rbs::Diagnostics::SheetContinued, true, "1 more tables like these not shown\n"},
        {rbs::Diagnostics::TextCut, false, "1 more texts like these not shown\n"},
        {rbs::Diagnostics::NulDropped, false, "1 more texts like these not shown\n"},
    };
    // A new kind of warning stops the build until a case with its words is added here.
    static_assert(std::size(cases) == rbs::Diagnostics::kKinds);
    for (const auto& c : cases) {
        // A fresh object for each kind keeps the counts and lines of one case out of the next.
        rbs::Diagnostics diagnostics(codepage);
        // 21 is one more than the 20 shown, the smallest number that brings out the closing line,
        // which then says "1 more".
        for (int i = 0; i < 21; ++i) {
            if (c.ofTable) diagnostics.report(c.kind, section);
            else diagnostics.report(c.kind, record, 0);
        }
        const std::vector<std::string> lines = diagnostics.lines();
        // 20 warnings and the closing line. ASSERT guards the indexes 0 and 20 used below.
        ASSERT_EQ(lines.size(), 21u) << c.kind;
        const std::string where = c.ofTable ? "table T" : "table T, row 1, column C";
        EXPECT_EQ(lines[0], "rbs: warning: " + where + ": " +
                                rbs::Diagnostics::describe(c.kind) + "\n")
            << c.kind;
        EXPECT_EQ(lines[20], std::string("rbs: warning: ") + c.more) << c.kind;
        // The count includes the report that was not shown.
        EXPECT_EQ(diagnostics.count(c.kind), 21u) << c.kind;
    }
}

}  // namespace
