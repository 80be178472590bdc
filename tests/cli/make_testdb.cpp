// SPDX-License-Identifier: MIT
// make_testdb.cpp - writes the database of awkward values the command-line tests export, and
// beside it expected.json: every value as it was written, for an independent reader to
// compare the exports with.
//
//   rbs_testdb DIR     writes DIR/AWK1.RBF, AWK2.RBF, AWK3.RBF and DIR/expected.json, and
//                      DIR/LOADS1.RBF...: the values that clients have refused or misread
//                      (tests/cli/test_loads.py, which states them again)
//
// expected.json: {"tables": [{"name": HEX, "columns": [[HEX, TYPE], ...], "rows": [[V, ...]]}]}
// with names and text as hex bytes in code page 437 and each value V one of null,
// {"int": N}, {"real": HEX of the 4 little-endian bytes}, {"double": HEX of 8}, {"jdn": N},
// {"secs": N}, {"cents": N}, {"text": HEX}, {"note": HEX}, {"badmoney": true}.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "rbs_writer.h"

namespace {

using namespace rbs::writer;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The little-endian bytes of a number's bit pattern, as the file holds them.
template <typename Bits, typename T>
std::string hex_le(T value) {
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string bytes;
    for (std::size_t i = 0; i < sizeof bits; ++i)
        bytes += static_cast<char>(bits >> (8 * i) & 0xFF);
    return hex(bytes);
}

// A value and how expected.json states it.
struct Cell {
    Value value;
    std::string expected;
};

Cell null() { return {Null{}, "null"}; }
Cell integer(int32_t v) { return {v, "{\"int\": " + std::to_string(v) + "}"}; }
Cell real(float v) { return {v, "{\"real\": \"" + hex_le<uint32_t>(v) + "\"}"}; }
Cell dbl(double v) { return {v, "{\"double\": \"" + hex_le<uint64_t>(v) + "\"}"}; }
Cell date(int32_t jdn) { return {jdn, "{\"jdn\": " + std::to_string(jdn) + "}"}; }
Cell clock(uint32_t s) { return {s, "{\"secs\": " + std::to_string(s) + "}"}; }
Cell money(int64_t cents) { return {Money{cents}, "{\"cents\": " + std::to_string(cents) + "}"}; }
Cell text(const std::string& t) { return {Text{t}, "{\"text\": \"" + hex(t) + "\"}"}; }
Cell note(const std::string& t) { return {Note{t}, "{\"note\": \"" + hex(t) + "\"}"}; }
// Words of 12345 and 0: not four decimal digits, so the packed decimal gets a digit 12.
Cell bad_money() { return {Raw{{0x39, 0x30, 0, 0, 0, 0, 0, 0}}, "{\"badmoney\": true}"}; }

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

struct TableValues {
    Table table;
    std::vector<std::vector<Cell>> rows;
};

void add(TableValues& t, std::vector<Cell> row, int16_t status = 1) {
    Record record;
    for (const Cell& c : row) record.fields.push_back(c.value);
    record.status = status;
    t.table.records.push_back(record);
    if (status >= 1) t.rows.push_back(std::move(row));
}

std::string type_name(int16_t type) {
    switch (type) {
        case type::Integer: return "integer";
        case type::Real: return "real";
        case type::Date: return "date";
        case type::Time: return "time";
        case type::Money: return "money";
        case type::Double: return "double";
        default: return "text";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rbs_testdb DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);

    TableValues people{Table{.name = "MY TABLE",
                             .columns = {{"ID", type::Integer, 4},
                                         {"NAME", type::Text, 40},
                                         {"CITY", type::Text, 10},
                                         {"BORN", type::Date, 4},
                                         {"PAID", type::Money, 8},
                                         {"SCORE", type::Real, 4},
                                         {"RATIO", type::Double, 8},
                                         {"AT", type::Time, 4},
                                         {"REMARK", type::Note, 4}}},
                       {}};
    const std::string longNote = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "line " + std::to_string(i) + ", \"quoted\"; it's \\ here\r\n";
        // Blanks across the end of a 128-byte segment, which the filter trims from it.
        return s + std::string(140, ' ') + "after the blanks";
    }();
    add(people, {integer(1), text("Comma, \"quote\" and 'single'"), text("K\x94ln"), date(2451545),
                 money(123456), real(0.1f), dbl(0.1), clock(0), note("short")});
    add(people, {integer(-2147483647), text("'); DROP TABLE x; --"), text("a\\b"), date(2299161),
                 money(-1), real(-2.5e10f), dbl(-1e-300), clock(86400), note(longNote)});
    add(people,
        {integer(3), text("Caf\x82 \xE1 \xAB \xC9\xCD\xBB"), text(""), date(1721426), money(0),
         real(std::numeric_limits<float>::quiet_NaN()), dbl(3.141592653589793), clock(43199),
         note("tab\there")},
        1);
    add(people,
        {integer(99), text("dead"), text("x"), date(1), money(1), real(1), dbl(1), clock(1),
         note("dead")},
        0);
    add(people, {integer(4), text("  lead and trail  "), text("Z\x81rich"), date(5373484),
                 money(99999999999999), real(3.0f), dbl(1e300), clock(3661), note("")});
    add(people, {integer(5), null(), null(), null(), null(), null(), null(), null(), null()});
    add(people, {integer(6), text("far dates"), text("-"), date(1), bad_money(), real(-0.0f),
                 dbl(-0.0), clock(59), note(std::string(300, 'n') + "  end")});
    add(people,
        {integer(7), text("sixteen digits"), text("+"), date(5373485), money(1234567890123456),
         real(1e-40f), dbl(5e-324), clock(7200), note("n\x81mbers \xF8")});

    TableValues empty{
        Table{.name = "EMPTY", .columns = {{"A", type::Integer, 4}, {"B", type::Text, 8}}}, {}};

    TableValues odd{Table{.name = "O'Q\"T",
                          .columns = {{"select", type::Integer, 4},
                                      {"a b", type::Text, 10},
                                      {"x\"y", type::Money, 8}}},
                    {}};
    add(odd, {integer(1), text("one"), money(100)});
    add(odd, {integer(2), text("two;"), money(-250)});

    // One character that needs quoting or escaping (or, the last, none) at every place of a
    // text of every length up to 40: the outputs look for them many bytes at a time.
    TableValues marks{
        Table{.name = "MARKS", .columns = {{"ID", type::Integer, 4}, {"T", type::Text, 40}}}, {}};
    for (const char mark : std::string(",\"\r\n\\\x01;\tx", 9))
        for (int length = 1; length <= 40; ++length)
            for (int at = 0; at < length; ++at) {
                std::string t(static_cast<std::size_t>(length), 'x');
                t[static_cast<std::size_t>(at)] = mark;
                add(marks, {integer(static_cast<int32_t>(marks.rows.size())), text(t)});
            }

    // LOADS: one table per kind of value a client loads differently.
    Database loads;
    const auto row = [](std::vector<Value> fields) { return Record{std::move(fields), 1, {}}; };
    loads.tables.push_back(Table{"MEMO",
                                 {{"ID", type::Integer, 4}, {"MEMO", type::Note, 4}},
                                 {row({1, Note{repeat("x\r\n", 600)}}),
                                  row({2, Note{repeat(std::string("a\0", 2), 600) + "\r"}})},
                                 {},
                                 {},
                                 {},
                                 {}});
    loads.tables.push_back(
        Table{"REALS",
              {{"ID", type::Integer, 4}, {"R", type::Real, 4}, {"D", type::Double, 8}},
              {row({1, std::numeric_limits<float>::max(), 1e300}),
               row({2, -std::numeric_limits<float>::max(), -1e300}), row({3, 0.1f, 0.1}),
               row({4, -0.0f, -0.0}), row({5, std::numeric_limits<float>::denorm_min(), 5e-324})},
              {},
              {},
              {},
              {}});
    // u-umlaut and its capital, sigma and its capital: one name each under case folding.
    loads.tables.push_back(Table{"NAMES",
                                 {{"\x81", type::Integer, 4},
                                  {"\x9A", type::Integer, 4},
                                  {"\xE5", type::Integer, 4},
                                  {"\xE4", type::Integer, 4}},
                                 {row({1, 2, 3, 4})},
                                 {},
                                 {},
                                 {},
                                 {}});
    loads.tables.push_back(
        Table{"NULLS",
              {{"ID", type::Integer, 4}, {"T", type::Text, 8}},
              {row({0, Text{"NULL"}}), row({1, Null{}}), row({2, Text{""}}), row({3, Text{"x,y"}})},
              {},
              {},
              {},
              {}});
    // Text that LATIN1 holds (a backslash sends it to mysql as hex), and text it does not.
    loads.tables.push_back(
        Table{"ENC",
              {{"ID", type::Integer, 4}, {"NAME", type::Text, 16}},
              {row({1, Text{"Hans M\x81ller"}}), row({2, Text{"M\x81ller\\\xE1"}})},
              {},
              {},
              {},
              {}});
    // Day numbers: 2000-01-01, and two outside the years 1 to 9999 (9999-12-31 + 1, and 1).
    loads.tables.push_back(Table{"DATES",
                                 {{"ID", type::Integer, 4}, {"D", type::Date, 4}},
                                 {row({1, 2451545}), row({2, 5373485}), row({3, 1})},
                                 {},
                                 {},
                                 {},
                                 {}});
    loads.tables.push_back(Table{"BOX",
                                 {{"ID", type::Integer, 4}, {"T", type::Text, 8}},
                                 {row({1, Text{"\xB0\xB1\xB2 \xAB"}})},
                                 {},
                                 {},
                                 {},
                                 {}});

    Database db;
    db.systemTables = true;
    db.interleave = true;
    const std::vector<TableValues*> tables = {&people, &empty, &odd, &marks};
    for (TableValues* s : tables) db.tables.push_back(s->table);
    try {
        write(db, dir, "AWK");
        write(loads, dir, "LOADS");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs_testdb: %s\n", e.what());
        return 1;
    }

    std::ofstream out(dir + "/expected.json");
    out << "{\"tables\": [";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const TableValues& s = *tables[t];
        out << (t ? ",\n" : "\n") << "{\"name\": \"" << hex(s.table.name) << "\", \"columns\": [";
        for (std::size_t c = 0; c < s.table.columns.size(); ++c) {
            out << (c ? ", " : "") << "[\"" << hex(s.table.columns[c].name) << "\", \""
                << type_name(s.table.columns[c].type) << "\"]";
        }
        out << "], \"rows\": [";
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            out << (r ? ",\n  [" : "\n  [");
            for (std::size_t c = 0; c < s.rows[r].size(); ++c)
                out << (c ? ", " : "") << s.rows[r][c].expected;
            out << "]";
        }
        out << "]}";
    }
    out << "\n]}\n";
    return out ? 0 : 1;
}
