// SPDX-License-Identifier: MIT
// make_officedb.cpp - writes the database the xlsx and html tests export: the values a
// spreadsheet or a browser would misread if the export let them (text that looks like a
// formula, a number or markup; dates at the edges of a spreadsheet's calendar; money with
// more digits than a spreadsheet number holds; control characters; nulls; texts at a cell's
// limits), and table names that a worksheet cannot have as they are.
//
//   rbs_officedb DIR              writes DIR/OFFICE1.RBF, OFFICE2.RBF, OFFICE3.RBF
//   rbs_officedb DIR --many N     writes DIR/MANY*.RBF: N tables (T1, T2, ...) of one row
//   rbs_officedb DIR --held N     writes DIR/HELD*.RBF: one table HELD of N rows, its texts
//                                 the markup that could end or open a page's block of data
//
// The tests take the expected values from `rbs export -f json` of the same database.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>

#include "rbs_writer.h"

namespace {

using namespace rbs::writer;

// Julian day numbers.
constexpr int32_t k1582_10_15 = 2299161, k1899_12_31 = 2415020, k1900_01_01 = 2415021,
                  k1900_02_28 = 2415079, k1900_03_01 = 2415080, k2000_01_01 = 2451545,
                  k9999_12_31 = 5373484;

Table edges() {
    Table t{"EDGES",
            {{"ID", type::Integer, 4},
             {"TXT", type::Text, 30},
             {"BORN", type::Date, 4},
             {"AT", type::Time, 4},
             {"PAID", type::Money, 8},
             {"R", type::Real, 4},
             {"D", type::Double, 8},
             {"REMARK", type::Note, 4}},
            {},
            {},
            {},
            {},
            {}};
    const auto add = [&t](std::vector<Value> fields) {
        Record r;
        r.fields = std::move(fields);
        t.records.push_back(std::move(r));
    };
    add({1, Text{"=1+1"}, k1899_12_31, 0u, Money{1234567890123456}, 0.1f, 0.1,
         Note{"line one\r\nline two\r\n\r\nline four"}});
    add({2, Text{"007"}, k1900_01_01, 86400u, Money{99999999999999}, -2.5e10f, -1e-300,
         Note{"<script>document.title='pwned'</script>"}});
    add({3, Text{"<script>alert(1)</script>"}, k1900_02_28, 43199u, Money{-1}, 3.0f,
         3.141592653589793, Note{"tab\there & <b>bold</b> \"quoted\""}});
    add({4, Text{"1e5"}, k1900_03_01, 3661u, Money{0}, 1e-40f, 5e-324, Note{"short"}});
    add({5, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}});
    add({6, Text{"TRUE"}, k9999_12_31, 59u, Money{100}, -0.0f, 1e300, Note{"M\x81nchen"}});
    add({7, Text{"bell\x07 and escape\x1b"}, k1582_10_15, 7200u, Money{-123456}, 1.0f, 2.0,
         Note{std::string(140, ' ') + "after blanks"}});
    add({8, Text{"  lead and trail  "}, 1, 1u, Money{5}, std::numeric_limits<float>::quiet_NaN(),
         0.30000000000000004, Note{"_x0041_ stays"}});
    add({9, Text{"'quoted"}, k2000_01_01, 45296u, Money{1999}, 7.0f, -0.5, Null{}});
    return t;
}

// Texts at a cell's limits and doubles at the ends of their range: notes of 32,767
// characters, the most a note (and a cell) holds, one mostly _xHHHH_ sequences (which the
// workbook escapes), one of characters that take two bytes in UTF-8; NUL, a lone CR and
// CRLF; and a last row of nulls only.
Table limits() {
    Table t{"LIMITS", {{"ID", type::Integer, 4}, {"NOTE", type::Note, 4}, {"D", type::Double, 8}},
            {},       {},
            {},       {},
            {}};
    const auto add = [&t](std::vector<Value> fields) {
        Record r;
        r.fields = std::move(fields);
        t.records.push_back(std::move(r));
    };
    std::string escapes;
    while (escapes.size() + 7 <= 32767) escapes += "_x0041_";
    escapes += std::string(32767 - escapes.size(), 'e');
    add({1, Note{escapes}, std::numeric_limits<double>::max()});
    add({2, Note{std::string(32766, '\x82') + "!"}, -std::numeric_limits<double>::max()});
    add({3, Note{std::string("NUL\0inside", 10)}, std::numeric_limits<double>::min()});
    add({4, Note{"lone\rCR and\r\nCRLF"}, std::numeric_limits<double>::denorm_min()});
    add({Null{}, Null{}, Null{}});
    return t;
}

// Names a worksheet cannot have as they are: the characters []:*?/\ , a leading
// apostrophe, the reserved "History", and two that become the same once mended.
Table named(const std::string& name) {
    Table t{name, {{"N", type::Integer, 4}, {"WHAT", type::Text, 10}}, {}, {}, {}, {}, {}};
    Record r;
    r.fields = {1, Text{name}};
    t.records.push_back(r);
    return t;
}

// Rows whose texts would end, open or split the blocks in which a page holds the rows it
// does not lay out, were they not escaped.
Table held(int rows) {
    Table t{"HELD", {{"N", type::Integer, 4}, {"TXT", type::Text, 30}, {"NOTE", type::Note, 4}},
            {},     {},
            {},     {},
            {}};
    const char* const texts[] = {"</script>",
                                 "</template>",
                                 "<!--<script>",
                                 "</tr>\n<tr><td>",
                                 "&lt;b&gt; & <td class=r>",
                                 "x</SCRIPT >y",
                                 "cr\rcrlf\r\n"};
    for (int i = 1; i <= rows; ++i) {
        Record r;
        const std::string text = texts[i % 7];
        r.fields = {i, Text{text}, i % 5 == 0 ? Value{Null{}} : Value{Note{text + " " + text}}};
        t.records.push_back(std::move(r));
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc == 4 ? argv[2] : "";
    const bool many = option == "--many", heldBack = option == "--held";
    if (argc != 2 && !many && !heldBack) {
        std::fputs("usage: rbs_officedb DIR [--many N | --held N]\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    Database db;
    if (heldBack) {
        db.tables = {held(std::atoi(argv[3]))};
    } else if (many) {
        for (int t = 1; t <= std::atoi(argv[3]); ++t)
            db.tables.push_back(named("T" + std::to_string(t)));
    } else {
        db.tables = {edges(),          named("A/B:C"),   named("A?B*C"), named("[X]\\Y"),
                     named("'QUOTE'"), named("HISTORY"), named("EMPTY"), limits()};
        db.tables[6].records.clear();
    }
    try {
        std::filesystem::create_directories(dir);
        write(db, dir, heldBack ? "HELD" : many ? "MANY" : "OFFICE");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs_officedb: %s\n", e.what());
        return 1;
    }
    return 0;
}
