// SPDX-License-Identifier: MIT
// decode_numbers_test.cpp - integer, real, double, date and time fields: the value or null
// each byte pattern gives, the bytes each field consumes, and fields cut off by the end of
// the data file.
#include <string>
#include <vector>

#include "decode/numbers.h"
#include "decode_fixture.h"

namespace {

struct Decoder {
    const char* name;
    int (*read)(RbsProc*);
    uint16_t storage;
    uint32_t size;  // bytes of the field
};

const Decoder kInteger{"integer", read_integer, FIELD_STORAGE_INT32, 4};
const Decoder kDate{"date", read_date, FIELD_STORAGE_INT32, 4};
const Decoder kTime{"time", read_time, FIELD_STORAGE_UINT32, 4};
const Decoder kReal{"real", read_real, FIELD_STORAGE_REAL, 4};
const Decoder kDouble{"double", read_double, FIELD_STORAGE_DOUBLE, 8};

struct NumberCase {
    const Decoder& decoder;
    std::vector<uint8_t> bytes;  // the whole data file: fewer than the field's size is a cut
    std::string line;            // what the host receives
};

TEST(NumberDecoding, EachPatternGivesItsValueOrNullAndTakesTheWholeField) {
    const std::vector<NumberCase> cases = {
        {kInteger, {0x01, 0x02, 0x00, 0x00}, "int 513"},
        {kInteger, {0xFF, 0xFF, 0xFF, 0xFF}, "int -1"},
        {kInteger, {0x00, 0x00, 0x00, 0x80}, "int -2147483648"},
        {kInteger, {0xFF, 0xFF, 0xFF, 0x7F}, "null"},
        {kInteger, {0xFE, 0xFF, 0xFF, 0x7F}, "int 2147483646"},
        {kTime, {0x80, 0x51, 0x01, 0x00}, "time 86400"},
        {kTime, {0x81, 0x51, 0x01, 0x00}, "null"},
        {kTime, {0xFF, 0xFF, 0xFF, 0xFF}, "null"},  // unsigned: not -1
        {kTime, {0x00, 0x00, 0x00, 0x00}, "time 0"},
        {kDate, {0xFF, 0xFF, 0xFF, 0x7F}, "null"},
        {kDate, {0x01, 0x02, 0x00, 0x00}, "int 513"},
        {kDate, {0x00, 0x00, 0x00, 0x80}, "int -2147483648"},
        {kReal, {0xFF, 0xFF, 0xFF, 0x7F}, "null"},
        {kReal, {0xFF, 0xFF, 0xFF, 0xFF}, "real ff ff ff ff"},
        {kReal, {0x00, 0x00, 0x80, 0x3F}, "real 00 00 80 3f"},
        {kDouble, {0xFF, 0xFF, 0xFF, 0x7F, 0x12, 0x34, 0x56, 0x78}, "null"},
        {kDouble, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F},
         "double 00 00 00 00 ff ff ff 7f"},
        {kDouble, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40},
         "double 18 2d 44 54 fb 21 09 40"},
        // Cut off by the end of the file. A missing byte is FF where the field's bytes are
        // kept, and the end marker -1 shifted into the sum for integers and times; the field
        // still takes its full number of fetches.
        {kInteger, {0x01, 0x02}, "int -16842239"},  // 0x00000201 - 0x10000 - 0x1000000
        {kInteger, {}, "int -16843009"},            // 0xFEFEFEFF
        {kTime, {0x80, 0x51, 0x01}, "null"},
        {kDate, {0x01, 0x02}, "int -65023"},        // 0xFFFF0201
        {kDate, {}, "int -1"},
        {kReal, {0x01}, "real 01 ff ff ff"},
        {kDouble, {0x00, 0x00, 0x00, 0x00}, "double 00 00 00 00 ff ff ff ff"},
        {kDouble, {0xFF, 0xFF, 0xFF, 0x7F}, "null"},
        {kDouble, {}, "double ff ff ff ff ff ff ff ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.decoder.name) + " " + c.line);
        DecodeSession host(c.bytes, {c.decoder.storage});
        EXPECT_EQ(c.decoder.read(host.proc), c.line == "null" ? 1 : 0);
        EXPECT_EQ(host.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(host.position(), c.decoder.size);
    }
}

TEST(NumberDecoding, ANullFieldLeavesTheStreamOnTheNextField) {
    DecodeSession host({0xFF, 0xFF, 0xFF, 0x7F,                          // integer, null
                        0x80, 0x51, 0x01, 0x00,                          // time
                        0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F,  // double
                        0xFF, 0xFF, 0xFF, 0x7F, 0xAA, 0xBB, 0xCC, 0xDD,  // double, null
                        0x01, 0x02, 0x00, 0x00},                         // date
                       {FIELD_STORAGE_INT32, FIELD_STORAGE_UINT32, FIELD_STORAGE_DOUBLE,
                        FIELD_STORAGE_DOUBLE, FIELD_STORAGE_INT32});
    EXPECT_EQ(read_integer(host.proc), 1);
    EXPECT_EQ(read_time(host.proc), 0);
    EXPECT_EQ(read_double(host.proc), 0);
    EXPECT_EQ(read_double(host.proc), 1);
    EXPECT_EQ(read_date(host.proc), 0);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"null", "time 86400",
                                                      "double 00 00 00 00 ff ff ff 7f", "null",
                                                      "int 513"}));
    EXPECT_EQ(host.next_byte(), -1);
}

}  // namespace
