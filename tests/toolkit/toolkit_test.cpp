// SPDX-License-Identifier: MIT
// toolkit_test.cpp - the host toolkit: POSIX file handles and sibling lookup, the value
// forms, code pages, and the reader over writer-made databases on disk (cursor, visitor,
// positions, tables by index and name, rewind, the stored row count, open failures) and the
// typed routine tables.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "codepage.h"
#include "database.h"
#include "error.h"
#include "host/temp_dir.h"
#include "names.h"
#include "posix_block_file.h"
#include "rbs_writer.h"
#include "routines.h"
#include "system_codepage.h"
#include "table_cursor.h"
#include "table_names.h"
#include "values.h"

namespace {

using testhost::TempDir;

// ---- POSIX handles ------------------------------------------------------------------------

struct Handle {
    BlockFile h;
    explicit Handle(BlockFile handle) : h(handle) {}
    ~Handle() {
        if (h != nullptr) h->close(h);
    }
};

// Opens `name` as a sibling of the handle's file; the path opened, or "" when refused.
std::string sibling(BlockFile parent, const std::string& name) {
    SiblingSpec request{};
    request.parent = parent;
    name.copy(request.baseName, sizeof request.baseName);
    BlockFile out = nullptr;
    if (parent->open(&out, VW_OPEN_SIBLING, &request, 1) != 0) return "";
    const std::string path = rbs::blockFilePath(out);
    out->close(out);
    return path;
}

// ---- Path rules ---------------------------------------------------------------------------

// A path's folder and name on this system: on Windows '\' and a drive letter count too.
TEST(Names, PathsSplitIntoFolderAndName) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* beside;  // besidePath(path, "X")
    } cases[] = {
        {"SALES2.RBF", ".", "SALES2.RBF", "X"},
        {"db/SALES2.RBF", "db", "SALES2.RBF", "db/X"},
        {"/SALES2.RBF", "/", "SALES2.RBF", "/X"},
        {"/a/b/", "/a/b", "", "/a/b/X"},
#ifdef _WIN32
        {"db\\SALES2.RBF", "db", "SALES2.RBF", "db\\X"},
        {"C:\\SALES2.RBF", "C:\\", "SALES2.RBF", "C:\\X"},
        {"C:SALES2.RBF", "C:", "SALES2.RBF", "C:X"},
        {"C:\\db/x\\SALES2.RBF", "C:\\db/x", "SALES2.RBF", "C:\\db/x\\X"},
        {"\\\\server\\share\\S2.RBF", "\\\\server\\share", "S2.RBF", "\\\\server\\share\\X"},
#else
        {"db\\SALES2.RBF", ".", "db\\SALES2.RBF", "X"},
        {"C:SALES2.RBF", ".", "C:SALES2.RBF", "X"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const rbs::PathParts parts = rbs::splitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(rbs::baseName(c.path), c.name);
        EXPECT_EQ(rbs::besidePath(c.path, "X"), c.beside);
    }
}

TEST(PosixBlockFile, SiblingTakesTheExactNameElseTheOneMatchIgnoringCase) {
    TempDir dir;
    dir.write("DB2.RBF", {1});
    dir.write("DB1.RBF", {2});
    dir.write("notes.txt", {3});
    dir.write("Mixed.Txt", {4});
#ifndef _WIN32  // on Windows this would be Mixed.Txt again: a folder holds one of the two
    dir.write("mixed.txt", {5});
#endif
    dir.write("sub/OTHER.RBF", {6});
    Handle parent(rbs::openBlockFile(dir / "DB2.RBF", nullptr));
    ASSERT_NE(parent.h, nullptr);
    const struct {
        const char* asked;
        const char* opened;  // "" refused
    } cases[] = {
        {"DB1.RBF", "DB1.RBF"},
        {"db1.rbf", "DB1.RBF"},
        {"Db1.RbF", "DB1.RBF"},
#ifdef _WIN32
        {"NOTES.TXT", "notes.txt"},
        {"mixed.txt", "Mixed.Txt"},
        {"MIXED.TXT", "Mixed.Txt"},
#else
        {"NOTES.TXT", "notes.txt"},
        {"mixed.txt", "mixed.txt"},
        {"MIXED.TXT", ""},  // two match
#endif
        {"OTHER.RBF", ""},
        {"DB4.RBF", ""},
        {"sub", ""},  // a directory
        {"", ""},
        {".", ""},
        {"..", ""},
        {"sub/OTHER.RBF", ""},
        {"..\\DB1.RBF", ""},
        {"../DB1.RBF", ""},
    };
    // The file in the parent's folder, joined to it as the system joins paths.
    const std::string folder = rbs::splitPath(dir / "DB2.RBF").folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(sibling(parent.h, c.asked), *c.opened ? rbs::pathIn(folder, c.opened) : "");
    }
}

TEST(PosixBlockFile, SiblingRefusesAnUnterminatedNameAndForeignParents) {
    TempDir dir;
    dir.write("DB2.RBF", {1});
    Handle parent(rbs::openBlockFile(dir / "DB2.RBF", nullptr));
    SiblingSpec request{};
    request.parent = parent.h;
    std::fill(std::begin(request.baseName), std::end(request.baseName), 'A');
    BlockFile out = nullptr;
    EXPECT_NE(parent.h->open(&out, VW_OPEN_SIBLING, &request, 1), 0);
    BlockFileSlots foreign{};
    request.parent = &foreign;
    std::strcpy(request.baseName, "DB2.RBF");
    EXPECT_NE(parent.h->open(&out, VW_OPEN_SIBLING, &request, 1), 0);
    EXPECT_NE(parent.h->open(&out, 3, "DB2.RBF", 1), 0);  // no such kind
}

TEST(PosixBlockFile, SiblingFailureIsReportedToTheParentsEvents) {
    TempDir dir;
    dir.write("DB2.RBF", {1});
    dir.write("DIR1.RBF/F", {2});
#ifndef _WIN32  // Windows has no FIFO in a folder
    ASSERT_EQ(::mkfifo((dir / "FIFO1.RBF").c_str(), 0600), 0);
#endif
    rbs::FileEvents events;
    Handle parent(rbs::openBlockFile(dir / "DB2.RBF", &events));
    const struct {
        const char* asked;
        int error;
    } cases[] = {{"DB1.RBF", ENOENT},
                 {"DIR1.RBF", EISDIR},
#ifndef _WIN32
                 {"FIFO1.RBF", EISDIR}
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(sibling(parent.h, c.asked), "");
        EXPECT_EQ(events.openError, c.error);
        EXPECT_EQ(events.openErrorName, c.asked);
    }
}

TEST(PosixBlockFile, ReadsSeeksAndTellsAcrossTheReadAheadBuffer) {
    TempDir dir;
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    dir.write("F", bytes);
    Handle f(rbs::openBlockFile(dir / "F", nullptr));
    ASSERT_NE(f.h, nullptr);
    EXPECT_EQ(rbs::blockFileSize(f.h), bytes.size());
    std::vector<uint8_t> all;
    uint8_t buffer[2048];
    uint32_t got = 0;
    do {
        ASSERT_EQ(f.h->read(f.h, buffer, sizeof buffer, &got), 0);
        all.insert(all.end(), buffer, buffer + got);
    } while (got == sizeof buffer);
    EXPECT_EQ(all, bytes);  // the last read was short, and still a success
    uint32_t at = 0;
    EXPECT_EQ(f.h->tell(f.h, &at), 0);
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(f.h->read(f.h, buffer, 10, &got), 0);
    EXPECT_EQ(got, 0u);

    const struct {
        uint16_t mode;
        int32_t offset;
        int64_t expected;  // -1: refused, the place unchanged
    } seeks[] = {{VW_SEEK_SET, 200000, 200000},
                 {VW_SEEK_CUR, -2, 199998},
                 {VW_SEEK_END, -10, 299990},
                 {VW_SEEK_END, 0, 300000},
                 {VW_SEEK_SET, 5, 5},
                 {VW_SEEK_CUR, -6, -1},
                 {7, 0, -1}};
    uint32_t expected = 0;
    for (const auto& s : seeks) {
        const bool ok = f.h->seek(f.h, s.mode, static_cast<uint32_t>(s.offset)) == 0;
        EXPECT_EQ(ok, s.expected >= 0);
        if (ok) expected = static_cast<uint32_t>(s.expected);
        ASSERT_EQ(f.h->tell(f.h, &at), 0);
        EXPECT_EQ(at, expected);
        if (expected < bytes.size()) {
            ASSERT_EQ(f.h->read(f.h, buffer, 3, &got), 0);
            EXPECT_EQ(buffer[0], bytes[expected]);
            ASSERT_EQ(f.h->seek(f.h, VW_SEEK_SET, expected), 0);
        }
    }
    // Past the end, however far (beyond 2 GiB on a 32-bit machine too), a read finds nothing
    // and is no failure.
    for (uint32_t far : {300001u, 0x80000000u, 0xFFFFFFF0u}) {
        ASSERT_EQ(f.h->seek(f.h, VW_SEEK_SET, far), 0);
        EXPECT_EQ(f.h->read(f.h, buffer, 10, &got), 0) << far;
        EXPECT_EQ(got, 0u);
    }
}

TEST(PosixBlockFile, OpenRefusesWhatIsNotARegularFile) {
    TempDir dir;
    dir.write("sub/F", {1});
    EXPECT_EQ(rbs::openBlockFile(dir / "sub", nullptr), nullptr);
    EXPECT_EQ(errno, EISDIR);
#ifdef _WIN32
    // A device is no file on disk.
    EXPECT_EQ(rbs::openBlockFile("NUL", nullptr), nullptr);
    EXPECT_EQ(errno, EISDIR);
#else
    // A FIFO without a writer is refused at once, not waited for.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(rbs::openBlockFile(dir / "fifo", nullptr), nullptr);
    EXPECT_EQ(errno, EISDIR);
#endif
    EXPECT_EQ(rbs::openBlockFile(dir / "none", nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// ---- Value forms --------------------------------------------------------------------------

std::string money(std::vector<uint8_t> bytes, int scale) {
    rbs::Bcd bcd{};
    std::copy(bytes.begin(), bytes.end(), bcd.begin());
    std::string out = "x";
    return rbs::appendMoney(out, bcd, scale) ? out.substr(1) : (out == "x" ? "invalid" : "dirty");
}

TEST(Values, MoneyIsTheExactDecimalOfThePackedDigits) {
    const struct {
        std::vector<uint8_t> bcd;
        int scale;
        const char* text;
    } cases[] = {
        {{0x3B, 0x12, 0x34, 0x50}, 2, "123.45"},
        {{0xBB, 0x12, 0x34, 0x50}, 2, "-123.45"},
        {{0x3B, 0x12, 0x34, 0x50}, 0, "12345"},
        {{0x3B, 0x12, 0x34, 0x50}, 7, "0.0012345"},
        {{0x37, 0x10}, 2, "0.01"},
        {{0xB7, 0x10}, 2, "-0.01"},
        {{0x36}, 2, "0.00"},
        {{0xB6}, 2, "0.00"},  // no negative zero
        {{0x36}, 0, "0"},
        {{0x3A, 0x99, 0x99}, 2, "99.99"},
        // 16 significant digits: the last two were dropped and count as zeros.
        {{0x46, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}, 2, "12345678901234.00"},
        {{0x44, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}, 2, "345678901234.56"},
        {{0x44, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56}, 16, "0.0034567890123456"},
        {{0x3A, 0xC3, 0x45}, 2, "invalid"},  // a digit 12
        {{0x3F, 0xF0}, 2, "invalid"},
        {{0x47, 0x11}, 2, "invalid"},  // 17 digits
        {{0x35}, 2, "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(money(c.bcd, c.scale), c.text);
    }
}

// The money text against a reference that reads the packed decimal a digit at a time, for
// random values of every digit count (and the unreadable ones around it), sign and scale:
// stored digits with bad nibbles among or after them, leading zeros, and all zeros.
TEST(Values, MoneyIsTheReferenceTextForRandomPackedDecimals) {
    const auto reference = [](const rbs::Bcd& bcd, int scale) -> std::string {
        const int n = (bcd[0] & 0x7F) - 54;
        if (n < 0 || n > 16 || scale < 0 || scale > 16) return "invalid";
        std::string digits;
        for (int i = 0; i < n; ++i) {
            const int nibble = i < 14 ? (bcd[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F : 0;
            if (nibble > 9) return "invalid";
            digits += static_cast<char>('0' + nibble);
        }
        digits.erase(0, digits.find_first_not_of('0') == std::string::npos
                            ? digits.size()
                            : digits.find_first_not_of('0'));
        const bool negative = (bcd[0] & 0x80) != 0 && !digits.empty();
        if (digits.size() < static_cast<std::size_t>(scale) + 1)
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
        return (negative ? "-" : "") + digits;
    };
    uint64_t state = 11;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33);
    };
    for (int i = 0; i < 200000; ++i) {
        rbs::Bcd bcd{};
        // n from -2 to 18 mostly, sometimes any byte at all.
        bcd[0] = static_cast<uint8_t>(i % 16 == 0 ? next() : 52 + next() % 21);
        if (next() % 2) bcd[0] |= 0x80;
        const uint32_t leadingZeros = next() % 16;
        for (int d = 0; d < 14; ++d) {
            // Leading zeros, one bad nibble in 64, else any digit.
            const uint32_t roll = next() % 64;
            uint32_t nibble = next() % 10;
            if (d < static_cast<int>(leadingZeros) && roll < 48)
                nibble = 0;
            else if (roll == 0)
                nibble = 10 + next() % 6;
            bcd[1 + d / 2] |= static_cast<uint8_t>(d % 2 == 0 ? nibble << 4 : nibble);
        }
        if (i % 97 == 0) std::fill(bcd.begin() + 1, bcd.end(), 0);
        for (int scale = -1; scale <= 17; ++scale) {
            std::string out = "x";
            const std::string got = rbs::appendMoney(out, bcd, scale)
                                        ? out.substr(1)
                                        : (out == "x" ? "invalid" : "dirty");
            ASSERT_EQ(got, reference(bcd, scale))
                << "scale " << scale << " bytes " << std::hex << +bcd[0] << ' ' << +bcd[1] << ' '
                << +bcd[2] << ' ' << +bcd[3] << ' ' << +bcd[4] << ' ' << +bcd[5] << ' ' << +bcd[6]
                << ' ' << +bcd[7];
        }
    }
}

TEST(Values, DatesAreJulianDayNumbersInTheGregorianCalendar) {
    const struct {
        int32_t day;
        const char* iso;  // "" outside the years 1 to 9999
    } cases[] = {
        {2451545, "2000-01-01"},
        {2440588, "1970-01-01"},
        {2299161, "1582-10-15"},
        {2451604, "2000-02-29"},
        {2451605, "2000-03-01"},
        {1721426, "0001-01-01"},
        {5373484, "9999-12-31"},
        {1721425, ""},
        {5373485, ""},
        {0, ""},
        {-1, ""},
        {INT32_MAX - 1, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(rbs::appendIsoDate(out, c.day), *c.iso != '\0') << c.day;
        EXPECT_EQ(out, c.iso) << c.day;
    }
}

// Every date of the years 1 to 9999 against a calendar counted a day at a time from
// 0001-01-01 (Julian day 1721426), the refused days on either side, and the whole int32
// range by the calendar's own regularities: the next day number is the next day, and 146097
// days on is the same day 400 years on.
TEST(Values, EveryDateIsTheNextDayOfTheOneBefore) {
    int year = 1, month = 1, day = 1;
    const auto daysIn = [](int y, int m) {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m == 2 && leap ? 29 : days[m - 1];
    };
    std::string out;
    for (int32_t julianDay = 1721426; julianDay <= 5373484; ++julianDay) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
        out.clear();
        ASSERT_TRUE(rbs::appendIsoDate(out, julianDay)) << julianDay;
        ASSERT_EQ(out, expected) << julianDay;
        if (++day > daysIn(year, month)) day = 1, month = month == 12 ? (++year, 1) : month + 1;
    }
    EXPECT_EQ(year, 10000);
    for (const int32_t refused : {1721425, 5373485, 0, -1, INT32_MIN, INT32_MAX}) {
        out.clear();
        EXPECT_FALSE(rbs::appendIsoDate(out, refused)) << refused;
        EXPECT_EQ(out, "") << refused;
    }
    std::vector<int32_t> days = {INT32_MIN, INT32_MIN + 1,      -146097,      -1, 0, 1, 1721119,
                                 1721120,   INT32_MAX - 146097, INT32_MAX - 1};
    uint64_t state = 5;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        days.push_back(static_cast<int32_t>(state >> 32));
    }
    for (const int32_t julianDay : days) {
        SCOPED_TRACE(julianDay);
        const rbs::CivilDate date = rbs::civilFromJulianDay(julianDay);
        ASSERT_TRUE(date.month >= 1 && date.month <= 12 && date.day >= 1 &&
                    date.day <= daysIn(static_cast<int>(date.year % 400 + 400), date.month));
        if (julianDay < INT32_MAX) {
            const rbs::CivilDate after = rbs::civilFromJulianDay(julianDay + 1);
            const bool lastOfMonth =
                date.day == daysIn(static_cast<int>(date.year % 400 + 400), date.month);
            const bool lastOfYear = lastOfMonth && date.month == 12;
            ASSERT_EQ(after.year, date.year + (lastOfYear ? 1 : 0));
            ASSERT_EQ(after.month, lastOfYear ? 1 : lastOfMonth ? date.month + 1 : date.month);
            ASSERT_EQ(after.day, lastOfMonth ? 1 : date.day + 1);
        }
        if (julianDay <= INT32_MAX - 146097) {
            const rbs::CivilDate later = rbs::civilFromJulianDay(julianDay + 146097);
            ASSERT_EQ(later.year, date.year + 400);
            ASSERT_EQ(later.month, date.month);
            ASSERT_EQ(later.day, date.day);
        }
    }
    EXPECT_EQ(rbs::civilFromJulianDay(1721120).year, 0);  // 0000-03-01
    EXPECT_EQ(rbs::civilFromJulianDay(1721120).month, 3);
    EXPECT_EQ(rbs::civilFromJulianDay(1721120).day, 1);
}

// Every time of the day, and seconds past its end (the hour is then taken below 100).
TEST(Values, EveryTimeIsItsHoursMinutesAndSeconds) {
    std::string out;
    const auto check = [&out](uint32_t t) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02u:%02u:%02u", t / 3600 % 100, t / 60 % 60,
                      t % 60);
        out.clear();
        rbs::appendTime(out, t);
        ASSERT_EQ(out, expected) << t;
    };
    for (uint32_t t = 0; t <= 86400; ++t) check(t);
    for (const uint32_t t : {86401u, 359999u, 360000u, 4000000000u, UINT32_MAX}) check(t);
}

// Integers are std::to_chars' text: every value near zero, the powers of ten and their
// neighbours, the extremes.
TEST(Values, IntegersAreWrittenAsToCharsWritesThem) {
    std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
    for (int32_t v = -100000; v <= 100000; ++v) values.push_back(v);
    for (int64_t power = 10; power <= INT32_MAX; power *= 10) {
        for (const int64_t v : {power - 1, power, power + 1}) {
            values.push_back(static_cast<int32_t>(v));
            values.push_back(static_cast<int32_t>(-v));
        }
    }
    for (const int32_t value : values) {
        std::string got = "x";
        rbs::appendInteger(got, value);
        char expected[16] = {'x'};
        const auto end = std::to_chars(expected + 1, expected + sizeof expected, value).ptr;
        ASSERT_EQ(got, std::string(expected, end));
    }
}

TEST(Values, TimesAndNumbers) {
    std::string out;
    for (uint32_t t : {0u, 59u, 3661u, 86399u, 86400u}) {
        rbs::appendTime(out, t);
        out += ' ';
    }
    EXPECT_EQ(out, "00:00:00 00:00:59 01:01:01 23:59:59 24:00:00 ");
    out.clear();
    rbs::appendReal(out, 0.1f);
    out += ' ';
    rbs::appendDouble(out, 0.1);
    out += ' ';
    rbs::appendDouble(out, 1e300);
    out += ' ';
    rbs::appendReal(out, -3.0f);
    EXPECT_EQ(out, "0.1 0.1 1e+300 -3");
}

// A real's one reading: its text, and the double of that text, which rounds back to it. The
// shortest text of 0x15AE43FD (7.038531e-26) read as a double lies on the midpoint to the
// next single and rounds to that: this one real takes nine digits.
TEST(Values, RealsReadBackAsDoublesToo) {
    const auto single = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    const struct {
        float value;
        const char* text;
        double asDouble;
    } cases[] = {
        {0.1f, "0.1", 0.1},
        {-0.0f, "-0", -0.0},
        {std::numeric_limits<float>::max(), "3.4028235e+38", 3.4028235e+38},
        {single(0x15AE43FD), "7.03853069e-26", 7.03853069e-26},
        {single(0x95AE43FD), "-7.03853069e-26", -7.03853069e-26},
    };
    for (const auto& c : cases) {
        std::string out;
        rbs::appendReal(out, c.value);
        EXPECT_EQ(out, c.text);
        const double d = rbs::realAsDouble(c.value);
        EXPECT_EQ(std::memcmp(&d, &c.asDouble, sizeof d), 0) << c.text;
        EXPECT_EQ(static_cast<float>(d), c.value) << c.text;
    }
}

// Short decimals take a way of their own to their text; it must be std::to_chars' text for
// them and for everything near them: every size and count of decimals, both signs, the places
// where fixed and scientific notation change over, the size where the shortcut stops, and
// random bit patterns.
TEST(Values, DoublesAreWrittenAsToCharsWritesThem) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1,
                                  -1,
                                  10,
                                  1000,
                                  10000,
                                  100000,
                                  1e15,
                                  1e16,
                                  0.001,
                                  0.0001,
                                  0.5,
                                  1e-9,
                                  1e-10,
                                  0.3,
                                  2.675,
                                  0x1p50,
                                  0x1p50 - 1,
                                  0x1p50 / 1e9,
                                  1e300,
                                  5e-324,
                                  std::numeric_limits<double>::infinity()};
    for (const double value :
         {0x1p50 / 1e9 - 1, 1200000.0, 123000000.0, 0.000123, 0.0012,
          std::numeric_limits<double>::min(), std::numeric_limits<double>::max()})
        values.push_back(value);
    // Powers of ten, and the neighbours of those, of 2^50 and of where nine decimals stop
    // fitting below 2^50.
    for (double power = 1e-12; power < 1e23; power *= 10) values.push_back(power);
    const std::size_t edges = values.size();
    for (std::size_t i = 0; i < edges; ++i) {
        for (const double toward : {0.0, std::numeric_limits<double>::infinity()}) {
            double near = values[i];
            for (int step = 0; step < 3; ++step)
                values.push_back(near = std::nextafter(near, toward));
        }
        values.push_back(-values[i]);
    }
    uint64_t state = 7;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state >> 11;
    };
    for (int i = 0; i < 200000; ++i) {
        double power = 1;
        for (uint64_t k = next() % 13; k > 0; --k) power *= 10;
        uint64_t limit = 1;
        for (uint64_t d = 1 + next() % 17; d > 0; --d) limit *= 10;
        const double value = static_cast<double>(next() % limit) / power;
        values.push_back(i % 2 == 0 ? value : -value);
        const uint64_t bits = next() << 11 | next() % 2048;
        double raw;
        std::memcpy(&raw, &bits, sizeof raw);
        values.push_back(raw);
        // A short decimal's neighbours, and a real's double.
        values.push_back(std::nextafter(value, 0.0));
        const uint32_t realBits = static_cast<uint32_t>(next());
        float real;
        std::memcpy(&real, &realBits, sizeof real);
        values.push_back(real);
    }
    for (const double value : values) {
        std::string got;
        rbs::appendDouble(got, value);
        char expected[64];
        const auto end = std::to_chars(expected, expected + sizeof expected, value).ptr;
        ASSERT_EQ(got, std::string(expected, end)) << std::hexfloat << value;
    }
}

// The system's converter: iconv, or Windows' code pages.
TEST(Codepage, TheBuiltInCp437IsTheSystems) {
    const auto system = rbs::SystemCodepage::open(rbs::pageName("CP437"));
    if (!system) GTEST_SKIP() << "this system has no CP437";
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        ASSERT_EQ(system->convertByte(static_cast<unsigned char>(b), utf8),
                  rbs::SystemCodepage::Byte::Converted);
        EXPECT_EQ(rbs::Codepage::builtinCp437(static_cast<unsigned char>(b)), utf8) << b;
    }
}

TEST(Codepage, Cp437GoesToUtf8ThroughTheTable) {
    rbs::Codepage cp437("CP437");
    EXPECT_TRUE(cp437.singleByte());
    EXPECT_EQ(cp437.toUtf8("M\x81nchen \xE1 \xB0\xDB \xF8"
                           "C"),
              "München ß ░█ °C");
    EXPECT_EQ(cp437.toUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    rbs::Codepage utf8("UTF-8");
    EXPECT_FALSE(utf8.singleByte());
    EXPECT_EQ(utf8.toUtf8("ok \xC3\xBC \xFF!"), "ok ü \xEF\xBF\xBD!");
    EXPECT_THROW(rbs::Codepage("NO-SUCH-PAGE"), rbs::Error);
}

// A name means one page, with one rule for what it has no character for, on every system:
// these bytes are what the Linux build gives, and what the Windows build must give.
// A page of the target's code pages; null where a cross build's C library runs without its
// iconv modules (the s390x sysroot has none), whose cases are then left out: the pages the
// toolkit holds itself (CP437, ASCII, UTF-8) are always there.
std::unique_ptr<rbs::Codepage> targetPage(const char* name) {
#ifdef RBS_NO_TARGET_GCONV
    try {
        return std::make_unique<rbs::Codepage>(name);
    } catch (const std::exception&) {
        return nullptr;
    }
#else
    return std::make_unique<rbs::Codepage>(name);
#endif
}

TEST(Codepage, EveryNameGivesTheSameTextOnEverySystem) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        const char* page;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ASCII", "Hans M\x81ller \xE1", "Hans M" + fffd + "ller " + fffd},
        {"US-ASCII", "\x7F\x80", "\x7F" + fffd},
        {"20127",
         "Gr\x94\xE1"
         "e",
         "Gr" + fffd + fffd + "e"},
        {"UTF-8", "ok \xC3\xBC \xFF!", "ok \xC3\xBC " + fffd + "!"},
        {"UTF-8", "cut \xE2\x82", "cut " + fffd + fffd},  // a cut character
        {"UTF-8",
         "\xE2\x82"
         "A",
         fffd + fffd + "A"},  // cut inside
        {"UTF-8", "\xC0\xAF \xED\xA0\x80",
         fffd + fffd + " " + fffd + fffd + fffd},  // overlong, surrogate
        {"UTF8", "\xF4\x90\x80\x80\xF0\x9F\x98\x80",
         fffd + fffd + fffd + fffd + "\xF0\x9F\x98\x80"},
        {"1252", "\x80 \x81 \x8D \x9F \xE9",
         "\xE2\x82\xAC " + fffd + " " + fffd + " \xC5\xB8 \xC3\xA9"},
        {"WINDOWS-1250", "\x81\x8A", fffd + "\xC5\xA0"},
        {"CP1252", "\x93x\x94", "\xE2\x80\x9Cx\xE2\x80\x9D"},
        {"MACINTOSH", "\x80\x8E\xA5", "\xC3\x84\xC3\xA9\xE2\x80\xA2"},
        {"MAC", "\xBD\xC6\xF0", "\xCE\xA9\xE2\x88\x86\xEF\xA3\xBF"},  // Apple's own table
        {"CP858", "\xD5 \x9B", "\xE2\x82\xAC \xC3\xB8"},
        {"CP850", "\xD5 \x9B", "\xC4\xB1 \xC3\xB8"},
        {"IBM437", "\x81\xE1", "\xC3\xBC\xC3\x9F"},
        {"LATIN1", "\x80\xFF", "\xC2\x80\xC3\xBF"},
        {"ISO-8859-15", "\xA4", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        const auto found = targetPage(c.page);
        if (!found) continue;
        const rbs::Codepage& page = *found;
        EXPECT_EQ(page.toUtf8(c.bytes), c.text) << c.page;
        std::string byByte;  // a single-byte page's table says the same
        for (const char b : c.bytes) byByte += page.toUtf8(std::string(1, b));
        if (page.singleByte()) {
            EXPECT_EQ(byByte, c.text) << c.page;
        }
    }
}

// Each single-byte page's table of all 256 bytes, as a digest of its UTF-8 (FNV-1a): the
// Linux build's tables, which the Windows build's must equal byte for byte.
TEST(Codepage, EverySingleBytePageHasTheSameTableOnEverySystem) {
    const struct {
        const char* page;
        uint64_t digest;
    } cases[] = {
        {"CP437", 0xfe877e1ba92b88fbu},      {"CP850", 0x74bb9629552dbbe3u},
        {"CP852", 0x7f3919e60049acb4u},      {"CP858", 0xd3b54b26ab169942u},
        {"CP860", 0xc78a938d13b224c5u},      {"CP863", 0x95e934b955495145u},
        {"CP865", 0x9be61441f791e5fbu},      {"CP866", 0x6b8f44234efae54au},
        {"1250", 0x5d0e9c2b57d780b6u},       {"1251", 0xbcfe6ef49e3973c2u},
        {"1252", 0x634e6ea7a4e5a387u},       {"1253", 0x6ce4bb0c79e86b73u},
        {"1254", 0x38dbdbe96f4f70e9u},       {"1257", 0x7cda7924b9658cc5u},
        {"ISO-8859-1", 0x73c4651f941fdc25u}, {"ISO-8859-2", 0x891cdff42687236u},
        {"ISO-8859-5", 0x4616b17a577dbfafu}, {"ISO-8859-15", 0x461f37f7c64278c0u},
        {"MACINTOSH", 0x2ac543a0fa54b935u},  {"KOI8-R", 0x635471103b3e073du},
        {"ASCII", 0xdae8592a9b212725u},
    };
    for (const auto& c : cases) {
        const auto found = targetPage(c.page);
        if (!found) continue;
        const rbs::Codepage& page = *found;
        ASSERT_TRUE(page.singleByte()) << c.page;
        uint64_t digest = 14695981039346656037u;
        for (int b = 0; b < 256; ++b)
            for (const char u : page.toUtf8(std::string(1, static_cast<char>(b))))
                digest = (digest ^ static_cast<unsigned char>(u)) * 1099511628211u;
        EXPECT_EQ(digest, c.digest) << "{\"" << c.page << "\", 0x" << std::hex << digest << "u},";
    }
}

#ifndef _WIN32
// The toolkit's own UTF-8 gives what iconv gives, U+FFFD for each byte it refuses; but for
// characters above U+10FFFF (from 0xF4 0x90 on, and the lead bytes 0xF5 to 0xFD of the old
// 31-bit form), which glibc's iconv passes on as they are, so that its text is not UTF-8:
// the toolkit refuses them byte by byte (the cases above have one).
TEST(Codepage, TheBuiltInUtf8IsIconvs) {
    const auto iconv = rbs::SystemCodepage::open(rbs::pageName("UTF-8"));
    ASSERT_NE(iconv, nullptr);
    const rbs::Codepage utf8("UTF-8");
    uint64_t state = 7;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33);
    };
    const unsigned char interesting[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xFE, 0xFF};
    for (int i = 0; i < 20000; ++i) {
        std::string bytes;
        for (uint32_t n = next() % 12; n > 0; --n)
            bytes += static_cast<char>(interesting[next() % sizeof interesting]);
        bool above = false;
        for (std::size_t k = 1; k < bytes.size(); ++k)
            above =
                above || (bytes[k - 1] == '\xF4' && static_cast<unsigned char>(bytes[k]) >= 0x90);
        if (above) continue;
        std::string expected;
        iconv->append(expected, bytes);
        ASSERT_EQ(utf8.toUtf8(bytes), expected) << i;
    }
}
#endif

// Text goes through in pieces, eight ASCII bytes at a time where it can; whatever the runs
// of ASCII and other bytes and wherever the pieces end, it must be each byte's own UTF-8 in
// turn, for a page whose ASCII is ASCII and for one whose ASCII is not.
TEST(Codepage, LongMixedTextIsEachBytesUtf8InTurn) {
    uint64_t state = 3;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state >> 33);
    };
    for (const char* name : {"CP437", "CP1047"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<rbs::Codepage> page;
        try {
            page = std::make_unique<rbs::Codepage>(name);
        } catch (const rbs::Error&) {
            continue;  // this iconv has no such page
        }
        for (int i = 0; i < 300; ++i) {
            std::string text;
            const uint32_t length = next() % 600;
            while (text.size() < length) {
                const bool ascii = next() % 3 != 0;
                for (uint32_t run = next() % 20; run > 0; --run)
                    text += static_cast<char>(ascii ? next() % 0x80 : 0x80 + next() % 0x80);
            }
            std::string expected;
            for (const char c : text) expected += page->toUtf8(std::string(1, c));
            ASSERT_EQ(page->toUtf8(text), expected) << i;
        }
    }
}

// ---- Reader -------------------------------------------------------------------------------

// Two user tables with text, notes over 128 bytes and dead records between live ones, behind
// the system tables of a real database.
rbs::writer::Database two_tables(int rows) {
    rbs::writer::Database db;
    db.systemTables = true;
    db.interleave = true;
    rbs::writer::Table a{.name = "ALPHA",
                         .columns = {{"ID", rbs::writer::type::Integer, 4},
                                     {"NAME", rbs::writer::type::Text, 12},
                                     {"NOTE", rbs::writer::type::Note, 4},
                                     {"AMT", rbs::writer::type::Money, 8}}};
    for (int i = 0; i < rows; ++i) {
        a.records.push_back(rbs::writer::Record{
            .fields = {int32_t{i}, rbs::writer::Text{"name " + std::to_string(i)},
                       rbs::writer::Note{std::string(static_cast<size_t>(100 + i % 200),
                                                     static_cast<char>('a' + i % 26))},
                       rbs::writer::Money{i * 101}},
            .status = static_cast<int16_t>(i % 7 == 3 ? 0 : 1)});
    }
    rbs::writer::Table b{.name = "BETA", .columns = {{"X", rbs::writer::type::Double, 8}}};
    for (int i = 0; i < 5; ++i) b.records.push_back(rbs::writer::Record{.fields = {i * 0.5}});
    db.tables = {a, b};
    return db;
}

std::string describe(const rbs::Record& r) {
    std::string out = r.section->name + "#" + std::to_string(r.row) + ":";
    for (const rbs::Value& v : r.values) {
        out += ' ';
        switch (v.kind) {
            case rbs::Kind::Null: out += "null"; break;
            case rbs::Kind::Integer: out += std::to_string(v.integer); break;
            case rbs::Kind::Double: rbs::appendDouble(out, v.real8); break;
            case rbs::Kind::Money: rbs::appendMoney(out, v.money, 2); break;
            case rbs::Kind::Text: out += v.text; break;
            default: out += "?"; break;
        }
    }
    return out;
}

// Everything from where the reader stands, through the pull cursor.
std::vector<std::string> pull_rest(rbs::Reader& reader) {
    std::vector<std::string> out;
    if (reader.currentSection() == nullptr && reader.nextSection() == nullptr) return out;
    do {
        while (const rbs::Record* r = reader.nextRecord()) out.push_back(describe(*r));
    } while (reader.nextSection() != nullptr);
    return out;
}

struct Collect : rbs::Visitor {
    std::vector<std::string> lines;
    Next record(const rbs::Record& r) override {
        lines.push_back(describe(r));
        return Next::Go;
    }
    void sectionEnd(const rbs::Section& s) override { lines.push_back("end " + s.name); }
};

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { rbs::writer::write(two_tables(300), dir.path(), "DB"); }
    TempDir dir;
};

TEST_F(ReaderTest, CursorAndVisitorDeliverTheSameRecords) {
    rbs::Reader pulled(dir / "DB2.RBF");
    const auto lines = pull_rest(pulled);
    ASSERT_EQ(lines.size(), 300u - 43u + 5u);  // 43 dead records in ALPHA
    EXPECT_EQ(lines.front(), "ALPHA#0: 0 name 0 " + std::string(100, 'a') + " 0.00");
    EXPECT_EQ(lines[3], "ALPHA#3: 4 name 4 " + std::string(104, 'e') + " 4.04");
    EXPECT_EQ(lines.back(), "BETA#4: 2");

    rbs::Reader streamed(dir / "DB2.RBF");
    Collect visitor;
    streamed.stream(visitor);
    std::vector<std::string> expected = lines;
    expected.insert(expected.begin() + 257, "end ALPHA");
    expected.push_back("end BETA");
    EXPECT_EQ(visitor.lines, expected);
}

TEST_F(ReaderTest, APositionReadsOnFromTheSameRecordInAnyReader) {
    rbs::Reader reader(dir / "DB2.RBF");
    ASSERT_NE(reader.nextSection(), nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_NE(reader.nextRecord(), nullptr);
    const rbs::Position kept = reader.tell();
    const auto first = pull_rest(reader);
    ASSERT_EQ(first.front().substr(0, 10), "ALPHA#100:");

    reader.seek(kept);
    EXPECT_EQ(pull_rest(reader), first);
    rbs::Reader other(dir / "DB2.RBF");
    other.seek(kept);
    EXPECT_EQ(pull_rest(other), first);

    // A place between two tables starts the next one again, announcement included.
    rbs::Reader third(dir / "DB2.RBF");
    third.nextSection();
    third.skipSection();
    const rbs::Position between = third.tell();
    EXPECT_EQ(third.nextSection()->name, "BETA");
    third.skipSection();
    EXPECT_EQ(third.nextSection(), nullptr);
    third.seek(between);
    const auto beta = pull_rest(third);
    ASSERT_EQ(beta.size(), 5u);
    EXPECT_EQ(beta.front(), "BETA#0: 0");
}

TEST_F(ReaderTest, RecordsWithoutValuesAreTheSameRecordsAndPlaces) {
    rbs::Reader reader(dir / "DB2.RBF");
    ASSERT_NE(reader.nextSection(), nullptr);
    reader.deliverValues(false);
    for (int i = 0; i < 100; ++i) {
        const rbs::Record* r = reader.nextRecord();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->row, static_cast<uint64_t>(i));
        for (const rbs::Value& v : r->values) ASSERT_EQ(v.kind, rbs::Kind::Null) << i;
    }
    const rbs::Position kept = reader.tell();
    rbs::Reader other(dir / "DB2.RBF");
    other.seek(kept);
    const auto expected = pull_rest(other);
    ASSERT_EQ(expected.front().substr(0, 10), "ALPHA#100:");
    // On again, the records have their values, also past a table skipped meanwhile.
    reader.deliverValues(true);
    EXPECT_EQ(pull_rest(reader), expected);
}

TEST_F(ReaderTest, AVisitorsExceptionComesBackFromStream) {
    struct Throwing : rbs::Visitor {
        int seen = 0;
        Next record(const rbs::Record&) override {
            if (++seen == 10) throw std::runtime_error("stop here");
            return Next::Go;
        }
    } visitor;
    rbs::Reader reader(dir / "DB2.RBF");
    EXPECT_THROW(reader.stream(visitor), std::runtime_error);
    EXPECT_EQ(visitor.seen, 10);
    // The reader stands after the tenth record.
    const rbs::Record* next = reader.nextRecord();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->row, 10u);
}

TEST_F(ReaderTest, OpenFailuresAreTheirOwnErrors) {
    dir.write("X/DB2.RBF", {1, 2, 3});  // no structure file beside it
    dir.write("Y/DB2.RBF", std::vector<uint8_t>(600, 0));
    dir.write("Y/DB1.RBF", std::vector<uint8_t>(600, 0));  // no table in it
    dir.write("Z/DB2.RBF", {1, 2, 3});
    dir.write("Z/DB1.RBF/F", {1});  // a directory in the structure file's place
    const struct {
        std::string path;
        rbs::Error::Kind kind;
        std::string detail;  // its beginning
    } cases[] = {
        {dir / "NONE2.RBF", rbs::Error::Kind::NoSuchFile, "no such file"},
        {dir / "DB1.RBF", rbs::Error::Kind::NotDatabase,  // the structure file itself
         "not the data file of an R:BASE database"},
        {dir / "X/DB2.RBF", rbs::Error::Kind::NoStructure,
         "structure file DB1.RBF not found beside it"},
        {dir / "Y/DB2.RBF", rbs::Error::Kind::NotDatabase,
         "no table to read in its structure file DB1.RBF"},
        {dir / "Z/DB2.RBF", rbs::Error::Kind::Unreadable,
         "structure file DB1.RBF is not a regular file"},
        {dir.path(), rbs::Error::Kind::Unreadable, "cannot read: Is a directory"},
        {std::string(200, 'a') + "2.RBF", rbs::Error::Kind::NoSuchFile, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            rbs::Reader reader(c.path);
            ADD_FAILURE() << "opened";
        } catch (const rbs::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.detail().substr(0, c.detail.size()), c.detail);
        }
    }
}

// The filter's room for a name (147 bytes) is its own business: any path the system opens is
// read, the structure file is found beside the data file in the data file's own name, and
// the working directory is never looked in.
TEST_F(ReaderTest, AnyPathTheSystemOpensIsRead) {
    std::string deep = "d";
    for (int i = 0; i < 30; ++i) deep += "/level_" + std::to_string(i);
    const std::string longName(230, 'N');
    struct Case {
        std::string folder, name;
    } cases[] = {
        {deep, "DB"},    // a path of some 300 bytes
        {"", longName},  // a base name longer than the room
#ifndef _WIN32
        {"", "back\\slash:colon"},  // names of their own on POSIX, separators to the filter
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = dir / c.folder;
        std::filesystem::create_directories(folder);
        rbs::writer::write(two_tables(300), folder.string(), c.name);
        rbs::Reader reader((folder / (c.name + "2.RBF")).string());
        EXPECT_EQ(pull_rest(reader).size(), 262u);
    }
    // A structure file in the working directory is not the one beside the data file.
    std::filesystem::create_directories(dir / "alone");
    rbs::writer::write(two_tables(300), dir / "alone", "LONE");
    std::filesystem::remove(dir / "alone/LONE1.RBF");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::copy_file(dir / "DB1.RBF", dir / "LONE1.RBF");
    std::filesystem::current_path(dir.path());
    EXPECT_THROW(rbs::Reader((std::filesystem::path("alone") / "LONE2.RBF").string()), rbs::Error);
    std::filesystem::current_path(was);
}

TEST_F(ReaderTest, TheStructureFileIsFoundWhateverItsCase) {
    std::filesystem::rename(dir / "DB1.RBF", dir / "db1.rbf");
    std::filesystem::rename(dir / "DB2.RBF", dir / "Db2.Rbf");
    rbs::Reader reader(dir / "Db2.Rbf");
    EXPECT_EQ(pull_rest(reader).size(), 262u);
}

TEST_F(ReaderTest, TablesOpenByIndexAndByNameAndRewindToTheirFirstRecord) {
    const rbs::Codepage codepage;
    rbs::Reader reader(dir / "DB2.RBF");
    ASSERT_NE(reader.nextSection(), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(reader.nextRecord(), nullptr);
    // Finding the tables leaves the reader where it stood.
    const auto& tables = reader.tables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].section.name, "ALPHA");
    EXPECT_FALSE(tables[0].rows);  // the catalog alone: no record is read
    EXPECT_EQ(tables[1].section.name, "BETA");
    EXPECT_EQ(tables[1].section.storedRows, 5u);
    EXPECT_EQ(describe(*reader.nextRecord()).substr(0, 8), "ALPHA#3:");
    // A scan that reads the records counts them.
    rbs::Reader counting(dir / "DB2.RBF");
    const auto counted = rbs::scanTables(counting, rbs::Scan::Records);
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted[0].rows, 257u);
    EXPECT_EQ(counted[1].rows, 5u);

    const rbs::Section* beta = reader.openTable(1);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->name, "BETA");
    reader.nextRecord();
    reader.nextRecord();
    reader.rewind();
    EXPECT_EQ(describe(*reader.nextRecord()), "BETA#0: 0");

    // By name, ignoring case; a place kept in it still rewinds to its table's start.
    const rbs::Section* alpha = rbs::openTable(reader, "alpha", codepage);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->storedRows, 257u);
    for (int i = 0; i < 4; ++i) reader.nextRecord();
    const rbs::Position kept = reader.tell();
    reader.openTable(1);
    reader.seek(kept);
    EXPECT_EQ(describe(*reader.nextRecord()).substr(0, 8), "ALPHA#4:");
    reader.rewind();
    EXPECT_EQ(describe(*reader.nextRecord()).substr(0, 8), "ALPHA#0:");

    EXPECT_EQ(reader.openTable(2), nullptr);
    EXPECT_EQ(rbs::openTable(reader, "GAMMA", codepage), nullptr);

    // A second reader on the same database (a self-join) reads on its own.
    rbs::Reader other(dir / "DB2.RBF");
    ASSERT_NE(other.openTable(1), nullptr);
    EXPECT_EQ(describe(*other.nextRecord()), "BETA#0: 0");
    EXPECT_EQ(describe(*reader.nextRecord()).substr(0, 8), "ALPHA#1:");
}

// The one cursor of every host: a seek stands before the record asked for, from the place
// kept nearest before it; a row past the records really there gives nothing.
TEST(TableCursor, ASeekGivesItsRowOrNothing) {
    TempDir dir;
    rbs::writer::Database db;
    rbs::writer::Table whole{"WHOLE", {{"X", rbs::writer::type::Integer, 4}}, {}, {}, {}, {}, {}};
    for (int i = 0; i < 3000; ++i)
        whole.records.push_back(rbs::writer::Record{{int32_t{i}}, 1, {}});
    rbs::writer::Table cut{"CUT", {{"Y", rbs::writer::type::Integer, 4}}, {}, {}, {}, {}, {}};
    for (int i = 0; i < 5; ++i) cut.records.push_back(rbs::writer::Record{{int32_t{i}}, 1, {}});
    cut.rowCountOverride = 10;  // five rows missing
    db.tables = {whole, cut};
    rbs::writer::write(db, dir.path(), "DB");

    rbs::Reader scan(dir / "DB2.RBF");
    const std::vector<rbs::TableEntry> tables = rbs::scanTables(scan, rbs::Scan::Catalog);
    ASSERT_EQ(tables.size(), 2u);
    rbs::PositionIndex places;
    std::mutex guard;
    rbs::Reader reader(dir / "DB2.RBF");
    auto value_at = [&](const rbs::TableEntry& table, uint64_t row) -> std::optional<int32_t> {
        rbs::TableCursor cursor(reader, table, places, &guard);
        if (!cursor.seek(row)) {
            EXPECT_EQ(cursor.next(), nullptr);
            return std::nullopt;
        }
        const rbs::Record* record = cursor.next();
        if (record == nullptr) return std::nullopt;
        EXPECT_EQ(record->row, row);
        return record->values[0].integer;
    };
    // Read from the first row to the end, never from within: no place stays.
    {
        rbs::TableCursor cursor(reader, tables[0], places);
        uint64_t n = 0;
        while (cursor.next() != nullptr) ++n;
        EXPECT_EQ(n, 3000u);
        EXPECT_EQ(places.atOrBefore(2999), nullptr);
    }
    for (const uint64_t row : {2999u, 0u, 1024u, 2500u, 1023u})
        EXPECT_EQ(value_at(tables[0], row), row);
    EXPECT_EQ(places.atOrBefore(2500)->row, 2048u);  // kept on the way, for good
    EXPECT_EQ(value_at(tables[0], 3000), std::nullopt);
    EXPECT_EQ(value_at(tables[0], uint64_t{1} << 40), std::nullopt);

    rbs::PositionIndex cutPlaces;
    rbs::TableCursor cursor(reader, tables[1], cutPlaces);
    EXPECT_FALSE(cursor.seek(7));  // stored, but not there
    EXPECT_EQ(cursor.next(), nullptr);
    ASSERT_TRUE(cursor.seek(3));
    EXPECT_EQ(cursor.next()->values[0].integer, 3);
    EXPECT_EQ(cursor.next()->values[0].integer, 4);
    EXPECT_EQ(cursor.next(), nullptr);
    EXPECT_TRUE(cursor.ended());
}

TEST(Reader, TheStoredRowCountIsTheDirectorysEvenWhenTheChainEndsSooner) {
    TempDir dir;
    rbs::writer::Database db;
    rbs::writer::Table t{"SHORT", {{"X", rbs::writer::type::Integer, 4}}, {}, {}, {}, {}, {}};
    for (int i = 0; i < 5; ++i) t.records.push_back(rbs::writer::Record{{int32_t{i}}, 1, {}});
    t.rowCountOverride = 9;
    db.tables = {t};
    rbs::writer::write(db, dir.path(), "DB");
    rbs::Reader reader(dir / "DB2.RBF");
    const rbs::Section* section = reader.nextSection();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->storedRows, 9u);
    reader.countSection();
    EXPECT_EQ(reader.rowsRead(), 5u);
}

// A table reached by name is reached through the catalog: the damaged table before it is
// passed over unread, so its damage is not met; a scan that counts the records meets it.
TEST(Reader, ATablePassedOverIsNotRead) {
    TempDir dir;
    rbs::writer::Database db;
    rbs::writer::Table shortOne{"SHORT", {{"X", rbs::writer::type::Integer, 4}}, {}, {}, {}, {},
                                {}};
    for (int i = 0; i < 5; ++i)
        shortOne.records.push_back(rbs::writer::Record{{int32_t{i}}, 1, {}});
    shortOne.rowCountOverride = 9;  // four rows missing
    rbs::writer::Table whole{"WHOLE", {{"Y", rbs::writer::type::Integer, 4}}, {}, {}, {}, {}, {}};
    whole.records.push_back(rbs::writer::Record{{int32_t{7}}, 1, {}});
    db.tables = {shortOne, whole};
    rbs::writer::write(db, dir.path(), "DB");

    rbs::Reader reader(dir / "DB2.RBF");
    ASSERT_NE(rbs::openTable(reader, "WHOLE", rbs::Codepage()), nullptr);
    ASSERT_NE(reader.nextRecord(), nullptr);
    EXPECT_EQ(reader.nextRecord(), nullptr);
    EXPECT_TRUE(reader.damage().entries().empty());
    // Left after its announcement, the damaged table is not read either.
    ASSERT_NE(reader.openTable(0), nullptr);
    EXPECT_EQ(reader.nextSection()->name, "WHOLE");
    EXPECT_TRUE(reader.damage().entries().empty());

    rbs::Reader counting(dir / "DB2.RBF");
    const auto tables = rbs::scanTables(counting, rbs::Scan::Records);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].rows, 5u);
    ASSERT_EQ(counting.damage().entries().size(), 1u);
    EXPECT_EQ(counting.damage().entries()[0].kind, rbs::Damage::Kind::RowsMissing);
}

// A routine table takes a routine only of its id's prototype.
static_assert(std::is_invocable_v<decltype(&rbs::soEntry<SO_BREAK>), SoBreakFn>);
static_assert(!std::is_invocable_v<decltype(&rbs::soEntry<SO_FIELD>), SoBreakFn>);
static_assert(!std::is_invocable_v<decltype(&rbs::soEntry<SO_TEXT>), SoFieldFn>);
static_assert(std::is_invocable_v<decltype(&rbs::soEntry<SO_TEXT_MORE>), SoTextFn>);

TEST(FileType, RbsFilesAreRBase5000) {
    EXPECT_EQ(rbs::fileTypeFor("/x/SALES2.RBS"), RBS_FILE_RBASE_5000);
    EXPECT_EQ(rbs::fileTypeFor("sales2.rbs"), RBS_FILE_RBASE_5000);
    EXPECT_EQ(rbs::fileTypeFor("SALES2.RBF"), RBS_FILE_RBASE);
    EXPECT_EQ(rbs::fileTypeFor("RBS"), RBS_FILE_RBASE);
}

}  // namespace
