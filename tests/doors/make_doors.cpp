// SPDX-License-Identifier: MIT
// make_doors.cpp - writes the small databases that every door is held to, and beside them
// doors.json: what each door must list and give, the one reference of test_doors.py.
//
//   rbs_doorsdb DIR    writes DIR/DUP1.RBF..., TWIN, NAMES, RESERVED, VALUES, NONFINITE,
//                      NOCOLS, CUT and DIR/doors.json
//
// doors.json: {"DB": {"damaged": BOOL, "tables": [{"name": OUTPUT, "stored": STORED,
// "file": FILE STEM, "columns": [[OUTPUT, KIND], ...], "rows": [[V, ...], ...]}]}}, names
// in UTF-8, each V null or the value's one form: an integer a number, every other kind its
// text (a real as its shortest text, money as its exact decimal, a date YYYY-MM-DD, a time
// HH:MM:SS, text as stored). The names are the ones the naming authority must give: they are
// stated here, not computed, so that the test holds the code to them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rbs_writer.h"

namespace {

using namespace rbs::writer;

struct Expected {
    Value value;
    std::string json;  // null, a number or a JSON string
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

Expected null() { return {Null{}, "null"}; }
Expected integer(int32_t v) { return {v, std::to_string(v)}; }
Expected real(float v, const char* text) { return {v, quoted(text)}; }
Expected dbl(double v, const char* text) { return {v, quoted(text)}; }
Expected money(int64_t amount, const char* text) { return {Money{amount}, quoted(text)}; }
Expected date(int32_t jdn, const char* text) { return {jdn, quoted(text)}; }
Expected clock(uint32_t seconds, const char* text) { return {seconds, quoted(text)}; }
Expected text(const std::string& t) { return {Text{t}, quoted(t)}; }
Expected note(const std::string& t) { return {Note{t}, quoted(t)}; }

struct FixtureTable {
    std::string stored;  // in code page 437, as written
    std::string storedUtf8, name, file;
    std::vector<std::pair<Column, std::string>> columns;  // with the output name
    std::vector<std::vector<Expected>> rows;
    std::optional<uint16_t> rowCount = {};  // stored in place of the rows there are
};

const char* kind_of(int16_t type) {
    switch (type) {
        case type::Integer: return "integer";
        case type::Real: return "real";
        case type::Double: return "double";
        case type::Date: return "date";
        case type::Time: return "time";
        case type::Money: return "money";
        default: return "text";
    }
}

std::string write_database(const std::string& dir, const std::string& base,
                           const std::vector<FixtureTable>& fixtures) {
    Database db;
    bool damaged = false;
    std::string json = quoted(base) + ": {\"tables\": [";
    for (std::size_t t = 0; t < fixtures.size(); ++t) {
        const FixtureTable& fixture = fixtures[t];
        Table table{.name = fixture.stored};
        for (const auto& [column, name] : fixture.columns) table.columns.push_back(column);
        for (const auto& row : fixture.rows) {
            Record record;
            for (const Expected& e : row) record.fields.push_back(e.value);
            table.records.push_back(record);
        }
        table.rowCountOverride = fixture.rowCount;
        damaged = damaged || fixture.rowCount.has_value();
        db.tables.push_back(table);
        json += t == 0 ? "\n  " : ",\n  ";
        json += "{\"name\": " + quoted(fixture.name) +
                ", \"stored\": " + quoted(fixture.storedUtf8) +
                ", \"file\": " + quoted(fixture.file) + ", \"columns\": [";
        for (std::size_t c = 0; c < fixture.columns.size(); ++c) {
            json += (c == 0 ? "[" : ", [") + quoted(fixture.columns[c].second) + ", \"" +
                    kind_of(fixture.columns[c].first.type) + "\"]";
        }
        json += "], \"rows\": [";
        for (std::size_t r = 0; r < fixture.rows.size(); ++r) {
            json += r == 0 ? "[" : ", [";
            for (std::size_t c = 0; c < fixture.rows[r].size(); ++c)
                json += (c == 0 ? "" : ", ") + fixture.rows[r][c].json;
            json += "]";
        }
        json += "]}";
    }
    write(db, dir, base);
    return json + "], \"damaged\": " + (damaged ? "true" : "false") + "}";
}

// A table of one integer column X whose rows are the given numbers.
FixtureTable numbers(const std::string& stored, const std::string& utf8, const std::string& name,
                     const std::string& file, std::vector<int32_t> values) {
    FixtureTable t{stored, utf8, name, file, {{{"X", type::Integer, 4}, "X"}}, {}};
    for (int32_t v : values) t.rows.push_back({integer(v)});
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rbs_doorsdb DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<std::string> databases;

    // DUP: table T with columns A and a, and a table t.
    FixtureTable dupT{"T",
                      "T",
                      "T",
                      "T",
                      {{{"A", type::Integer, 4}, "A"}, {{"a", type::Integer, 4}, "a_2"}},
                      {{integer(1), integer(2)}, {integer(10), integer(20)}}};
    databases.push_back(write_database(dir, "DUP", {dupT, numbers("t", "t", "t_2", "t_2", {3})}));

    // TWIN: two tables stored as T, and one stored as the second one's output name.
    databases.push_back(
        write_database(dir, "TWIN",
                       {numbers("T", "T", "T", "T", {1}), numbers("T", "T", "T_2", "T_2", {2}),
                        numbers("t_2", "t_2", "t_2_2", "t_2_2", {3})}));

    // NAMES: one name in three cases, an empty name, and two that differ beyond ASCII
    // (code page 437: 0x81 is ü, 0x9A Ü).
    databases.push_back(write_database(
        dir, "NAMES",
        {numbers("Order", "Order", "Order", "Order", {0}),
         numbers("ORDER", "ORDER", "ORDER_2", "ORDER_2", {1}),
         numbers("order", "order", "order_3", "order_3", {2}), numbers("", "", "_", "_", {3}),
         numbers("\x81"
                 "BER",
                 "\u00FC"
                 "BER",
                 "\u00FC"
                 "BER",
                 "\u00FC"
                 "BER",
                 {4}),
         numbers("\x9A"
                 "BER",
                 "\u00DC"
                 "BER",
                 "\u00DC"
                 "BER_2",
                 "\u00DC"
                 "BER_2",
                 {5})}));

    // RESERVED: a name SQLite keeps for itself, and names Windows takes for devices.
    databases.push_back(
        write_database(dir, "RESERVED",
                       {numbers("SQLITE_1", "SQLITE_1", "_SQLITE_1", "_SQLITE_1", {1}),
                        numbers("CON", "CON", "CON", "CON_", {2}),
                        numbers("CONIN$", "CONIN$", "CONIN$", "CONIN$_", {3}),
                        numbers("com0", "com0", "com0", "com0_", {4}),
                        numbers("LPT0.X", "LPT0.X", "LPT0.X", "LPT0_.X", {5})}));

    // VALUES: every kind at its extremes, line breaks and NUL characters.
    FixtureTable values{"V",
                        "V",
                        "V",
                        "V",
                        {{{"I", type::Integer, 4}, "I"},
                         {{"R", type::Real, 4}, "R"},
                         {{"D", type::Double, 8}, "D"},
                         {{"M", type::Money, 8}, "M"},
                         {{"DT", type::Date, 4}, "DT"},
                         {{"TM", type::Time, 4}, "TM"},
                         {{"TX", type::Text, 12}, "TX"},
                         {{"NT", type::Note, 4}, "NT"}},
                        {}};
    values.rows.push_back({integer(1), real(0.1f, "0.1"), dbl(0.1, "0.1"), money(12345, "123.45"),
                           date(2451545, "2000-01-01"), clock(0, "00:00:00"), text("plain"),
                           note("a note")});
    // A row of nulls within the table, where a spreadsheet's reader sees it too.
    values.rows.push_back({null(), null(), null(), null(), null(), null(), null(), null()});
    values.rows.push_back({integer(-2147483647), real(-2.5e10f, "-2.5e+10"),
                           dbl(-1e-300, "-1e-300"), money(-1, "-0.01"), date(1721426, "0001-01-01"),
                           clock(86399, "23:59:59"), text("a\r\nb"),
                           note(std::string("ab\0cd", 5))});
    // The largest integer that is not null; 16 digits of money, of which 14 are stored.
    values.rows.push_back({integer(2147483646), real(3.0f, "3"), dbl(1e300, "1e+300"),
                           money(1234567890123400, "12345678901234.00"),
                           date(5373484, "9999-12-31"), clock(43200, "12:00:00"), text("x\ty"),
                           note(std::string("\0lead", 5))});
    databases.push_back(write_database(dir, "VALUES", {values}));

    // NONFINITE: reals that are not finite, which each output writes its own way.
    FixtureTable reals{
        "NF", "NF", "NF", "NF", {{{"R", type::Real, 4}, "R"}, {{"D", type::Double, 8}, "D"}}, {}};
    reals.rows.push_back({real(std::numeric_limits<float>::quiet_NaN(), "nan"),
                          dbl(std::numeric_limits<double>::infinity(), "inf")});
    reals.rows.push_back({real(-std::numeric_limits<float>::infinity(), "-inf"), dbl(1.5, "1.5")});
    databases.push_back(write_database(dir, "NONFINITE", {reals}));

    // NOCOLS: a table without columns, whose records hold nothing, beside one with.
    FixtureTable none{"EMPTY", "EMPTY", "EMPTY", "EMPTY", {}, {{}, {}}};
    databases.push_back(
        write_database(dir, "NOCOLS", {none, numbers("ONE", "ONE", "ONE", "ONE", {1})}));

    // CUT: a table whose catalog stores more rows than its chain holds, and a whole one.
    FixtureTable cut = numbers("SHORT", "SHORT", "SHORT", "SHORT", {1, 2, 3});
    cut.rowCount = 5;
    databases.push_back(
        write_database(dir, "CUT", {cut, numbers("WHOLE", "WHOLE", "WHOLE", "WHOLE", {7})}));

    std::ofstream out(std::filesystem::path(dir) / "doors.json", std::ios::binary);
    out << "{";
    for (std::size_t i = 0; i < databases.size(); ++i)
        out << (i == 0 ? "\n" : ",\n") << databases[i];
    out << "\n}\n";
    return out ? 0 : 1;
}
