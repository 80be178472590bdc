// SPDX-License-Identifier: MIT
// decode_money_test.cpp - money fields: the packed decimal each field gives, byte for byte,
// including words that are not four decimal digits, nulls and fields cut off by the end of
// the data file; the amounts the project's own writer stores, read back; and the conversion
// on its own.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/money.h"
#include "decode_fixture.h"
#include "rbs_writer.h"

namespace {

struct MoneyCase {
    std::vector<uint8_t> bytes;  // the whole data file, in file order
    std::string line;            // the RbsBcd the host receives, or null
};

TEST(MoneyDecoding, EachFieldGivesItsPackedDecimal) {
    const std::vector<MoneyCase> cases = {
        {{0x29, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 3b 12 34 50 00 00 00 00"},
        {{0xD7, 0xF6, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, "bcd bb 12 34 50 00 00 00 00"},
        {{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd b7 10 00 00 00 00 00 00"},
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 37 10 00 00 00 00 00 00"},
        {{0x0F, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 3a 99 99 00 00 00 00 00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 36 00 00 00 00 00 00 00"},
        // 16 significant digits: the 15th and 16th are dropped.
        {{0x80, 0x0D, 0x34, 0x23, 0x2E, 0x16, 0xD2, 0x04}, "bcd 46 12 34 56 78 90 12 34"},
        {{0x80, 0x0D, 0x34, 0x23, 0x2E, 0x16, 0x22, 0x00}, "bcd 44 34 56 78 90 12 34 56"},
        // Only word 1 carries the null marker.
        {{0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x22, 0x33, 0x44}, "null"},
        {{0x00, 0x00, 0xFF, 0x7F, 0x11, 0x22, 0x33, 0x44}, "null"},
        {{0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 3a 07 67 00 00 00 00 00"},
        // Words above 9999: a first digit of 10 or more keeps its low four bits in a high
        // nibble (12 -> c, 32 -> 0) and carries whole into the high nibble from a low one.
        {{0x39, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 3a c3 45 00 00 00 00 00"},
        {{0x20, 0x4E, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd 3b 64 00 00 00 00 00 00"},
        // The sign is the lowest non-zero word's: words 0 and 1 decide when either is not
        // zero, words 2 and 3 only when both are (-1 and -10000 in word 2: words 0, 0, -1, 0
        // and 0, 0, 0, -1 are -100000000 and -1000000000000).
        {{0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, "bcd bf 10 00 00 00 00 00 00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}, "bcd c3 10 00 00 00 00 00 00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, "bcd 43 10 00 00 00 00 00 00"},
        // Negative words that survive the sign step: a word of another sign than the one that
        // decides, and -32768, which negates to itself. Their digits are the truncated
        // quotients cut to 8 bits (-1 -> 255), the remainders cut to 16 bits.
        {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}, "bcd 43 f0 00 00 00 00 00 10"},
        {{0x00, 0x00, 0x00, 0x00, 0xF5, 0xFF, 0x0A, 0x00}, "bcd c4 f0 00 11 00 00 00 00"},
        {{0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "bcd ba 35 76 00 00 00 00 00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, "bcd c6 35 76 00 00 00 00 00"},
        // Cut off by the end of the file: each missing byte enters its word as -1, so a
        // word of two missing bytes is -257, which makes the amount negative.
        {{}, "bcd c5 25 70 25 70 25 70 25"},
        {{0x29, 0x09}, "bcd c5 25 70 25 70 25 6e 99"},
        {{0x00, 0x00, 0xFF, 0x7F}, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DecodeSession host(c.bytes, {FIELD_STORAGE_BCD});
        EXPECT_EQ(read_money(host.proc), c.line == "null" ? 1 : 0);
        EXPECT_EQ(host.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(host.position(), 8u);
    }
}

// The packed decimal an amount of the smallest unit reads as: its digit string, the first 14
// significant digits packed high nibble first behind 54 + their count, bit 7 for the sign.
std::string bcd_line(int64_t amount) {
    std::string digits = std::to_string(amount < 0 ? -amount : amount);
    if (digits == "0") digits.clear();
    std::array<uint8_t, kBcdSize> bcd{};
    bcd[0] = static_cast<uint8_t>((amount < 0 ? 0xB6 : 0x36) + digits.size());
    for (std::size_t d = 0; d < digits.size() && d < 14; ++d)
        bcd[1 + d / 2] |= static_cast<uint8_t>((digits[d] - '0') << (d % 2 == 0 ? 4 : 0));
    std::string line = "bcd";
    for (const uint8_t b : bcd) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
    }
    return line;
}

// The writer stores a negative amount with every word negated, so that a multiple of 10^8
// has only zeros in words 0 and 1: -1,000,000.00 at two currency digits is 0, 0, -100, 0.
TEST(MoneyDecoding, EveryAmountTheWriterStoresReadsBack) {
    const int64_t amounts[] = {0,
                               1,
                               -1,
                               12345,
                               -12345,
                               99999999,
                               -99999999,
                               100000000,
                               -100000000,
                               -10000000000,
                               -100000001,
                               -1000000000000,
                               -1000000000001,
                               -1234000000000000,
                               -9999999999999999,
                               9999999999999999,
                               -10000,
                               -100000000000000};
    const rbs::writer::Column column{"M", rbs::writer::type::Money, 8};
    for (const int64_t amount : amounts) {
        SCOPED_TRACE(amount);
        rbs::writer::Database db;
        db.tables.push_back(
            rbs::writer::Table{.name = "T",
                               .columns = {column},
                               .records = {{.fields = {rbs::writer::Money{amount}}}}});
        const rbs::writer::Files files = rbs::writer::build(db);
        const uint32_t at = files.layout.tables[0].records[0].fields[0];
        DecodeSession host({files.data.begin() + at, files.data.begin() + at + 8},
                           {FIELD_STORAGE_BCD});
        EXPECT_EQ(read_money(host.proc), 0);
        EXPECT_EQ(host.lines(), std::vector<std::string>{bcd_line(amount)});
    }
}

TEST(MoneyConversion, NeedsNoInstanceRecord) {
    const int16_t words[kMoneyWords] = {2345, 1, 0, 0};
    std::array<uint8_t, kBcdSize> out{};
    EXPECT_EQ(myitoBCD(words, out.data(), 1, nullptr), 0);
    EXPECT_EQ(out, (std::array<uint8_t, kBcdSize>{0xBB, 0x12, 0x34, 0x50, 0, 0, 0, 0}));
}

}  // namespace

// Words of four digits each take a shortcut through one packed 64-bit number: across many
// amounts it must give what the digit string itself says, the first 14 significant digits
// packed high nibble first behind 54 + their count.
TEST(MoneyConversion, FourDigitWordsPackTheirDigitString) {
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        int16_t words[4];
        for (int k = 0; k < 4; ++k) {
            const int scale = static_cast<int>((state >> (8 * k + 32)) % 5);  // short amounts too
            const int limit[] = {1, 10, 100, 1000, 10000};
            words[k] = static_cast<int16_t>((state >> (16 * k)) % limit[scale]);
        }
        std::string digits;
        for (int k = 3; k >= 0; --k) {
            char four[8];
            std::snprintf(four, sizeof four, "%04d", words[k]);
            digits += four;
        }
        digits.erase(0, digits.find_first_not_of('0'));
        std::array<uint8_t, 8> expected{};
        expected[0] = static_cast<uint8_t>(0xB6 + digits.size());
        for (size_t d = 0; d < digits.size() && d < 14; ++d)
            expected[1 + d / 2] |= static_cast<uint8_t>((digits[d] - '0') << (d % 2 == 0 ? 4 : 0));
        std::array<uint8_t, 8> out{};
        myitoBCD(words, out.data(), 1, nullptr);
        ASSERT_EQ(out, expected) << words[3] << " " << words[2] << " " << words[1] << " "
                                 << words[0];
    }
}
