// SPDX-License-Identifier: MIT
// make_hostile.cpp - writes malformed databases for the command's robustness tests: a sound
// database of three user tables, and variations of it cut short at each structural boundary,
// with chains that loop or lead off the file, extreme counts, notes that point past the end
// and names no real database has; and small databases of their own for 65534 rows, 300
// columns, text widths at their extremes and chains that loop back far into a long table.
//
//   rbs_hostiledb DIR     writes DIR/CASE/H1.RBF, H2.RBF, H3.RBF for every case below
//
// Every case is made by the writer from a description, then patched or cut where the
// intact database's layout says its parts lie; none is a hand-written file. The test
// (test_hostile.py) holds what the command must make of each case.
//
// The intact database (after the writer's system tables):
//   PEOPLE  ID integer, NAME text 12, BORN date, PAID money, SCORE real, RATIO double,
//           AT time, REMARK note; four records, the second dead; the first note is 300
//           bytes long, so it takes three segments
//   WIDE    30 integer columns, so that its column directory takes two windows; 2 records
//   LAST    one text column of 10; 1 record
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rbs_writer.h"

namespace {

using namespace rbs::writer;

Table people() {
    Table t{.name = "PEOPLE",
            .columns = {{"ID", type::Integer, 4},
                        {"NAME", type::Text, 12},
                        {"BORN", type::Date, 4},
                        {"PAID", type::Money, 8},
                        {"SCORE", type::Real, 4},
                        {"RATIO", type::Double, 8},
                        {"AT", type::Time, 4},
                        {"REMARK", type::Note, 4}}};
    auto add = [&](std::vector<Value> fields, int16_t status = 1) {
        t.records.push_back(Record{.fields = std::move(fields), .status = status});
    };
    add({int32_t{1}, Text{"Ann"}, int32_t{2451545}, Money{12345}, 1.5f, 2.25, uint32_t{3600},
         Note{std::string(300, 'n')}});
    add({int32_t{9}, Text{"dead"}, int32_t{1}, Money{1}, 1.0f, 1.0, uint32_t{1}, Note{"x"}}, 0);
    add({int32_t{2}, Text{"Bob"}, int32_t{2451546}, Money{-5}, 0.5f, -1.0, uint32_t{0},
         Note{"short"}});
    add({int32_t{3}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}});
    return t;
}

Table integers(const std::string& name, int columns, int records) {
    Table t{.name = name};
    for (int c = 1; c <= columns; ++c)
        t.columns.push_back({"C" + std::to_string(c), type::Integer, 4});
    for (int r = 0; r < records; ++r) {
        Record record;
        for (int c = 0; c < columns; ++c)
            record.fields.emplace_back(std::in_place_type<int32_t>, r * 1000 + c);
        t.records.push_back(record);
    }
    return t;
}

Table last() {
    Table t{.name = "LAST", .columns = {{"WORD", type::Text, 10}}};
    t.records.push_back(Record{.fields = {Text{"end"}}});
    return t;
}

Database intact() {
    Database db;
    db.systemTables = true;
    db.tables = {people(), integers("WIDE", 30, 2), last()};
    return db;
}

// Where the writer put the intact database's parts: every patch and cut below is placed by it.
const Layout& intactLayout() {
    static const Layout layout = build(intact()).layout;
    return layout;
}

const RecordPlace& record(std::size_t table, std::size_t r) {
    return intactLayout().tables[table].records[r];
}

std::vector<uint8_t> le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

void patch(Database& db, Patch::File file, uint32_t at, std::vector<uint8_t> bytes) {
    db.patches.push_back(Patch{file, at, std::move(bytes)});
}

// The note reference of PEOPLE's first record: offset (2-byte units) and length.
void noteReference(Database& db, uint16_t units, uint16_t length) {
    const uint32_t at = record(0, 0).fields[7];
    patch(db, Patch::Data, at, le16(units));
    patch(db, Patch::Data, at + 2, le16(length));
}

// TEXT (ID, a text column T of the given width, AFTER, which shows that T took its bytes)
// and LAST.
Database textOfWidth(int16_t width) {
    Table t{.name = "TEXT"};
    t.columns = {{"ID", type::Integer, 4}, {"T", type::Text, width}, {"AFTER", type::Integer, 4}};
    t.records.push_back(Record{.fields = {int32_t{1}, Text{"abc"}, int32_t{7}}});
    t.records.push_back(Record{.fields = {int32_t{2}, Null{}, int32_t{8}}});
    Database db;
    db.tables = {t, last()};
    return db;
}

// BIG: records 1 to 3000 of 5000 stored, the last one's next pointer back to record 1000;
// SELF: one record whose next pointer is itself, of 30000 stored; and LAST.
Database loopsBack() {
    Table big = integers("BIG", 1, 3000);
    for (std::size_t r = 0; r < big.records.size(); ++r) big.records[r].fields[0] = int32_t(r + 1);
    big.rowCountOverride = 5000;
    Table self{.name = "SELF", .columns = {{"ID", type::Integer, 4}, {"WORD", type::Text, 4}}};
    self.records.push_back(Record{.fields = {int32_t{1}, Text{"self"}}});
    self.rowCountOverride = 30000;
    Database db;
    db.tables = {big, self, last()};
    const Layout layout = build(db).layout;
    db.tables[0].records.back().nextOverride = layout.tables[0].records[999].header;
    db.tables[1].records[0].nextOverride = layout.tables[1].records[0].header;
    return db;
}

struct Case {
    const char* name;
    std::function<void(Database&)> change;  // applied to the intact database
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"intact", [](Database&) {}},

        // Cut short at each structural boundary.
        {"structure_empty", [](Database& db) { db.truncateStructure = 0; }},
        {"structure_cut_in_header", [](Database& db) { db.truncateStructure = 20; }},
        {"structure_cut_after_header", [](Database& db) { db.truncateStructure = 512; }},
        {"structure_cut_in_settings",
         [](Database& db) { db.truncateStructure = intactLayout().settingsPos + 70; }},
        {"structure_cut_before_tables",
         [](Database& db) { db.truncateStructure = intactLayout().tableDirPos; }},
        {"structure_cut_in_table_entry",
         [](Database& db) { db.truncateStructure = intactLayout().tables[0].entry + 30; }},
        {"structure_cut_in_last_table_entry",
         [](Database& db) { db.truncateStructure = intactLayout().tables[2].entry + 30; }},
        {"structure_cut_before_columns",
         [](Database& db) { db.truncateStructure = intactLayout().columnDirPos; }},
        {"structure_cut_in_column_entry",
         [](Database& db) {
             db.truncateStructure = intactLayout().tables[0].columnEntry + 18 * 3 + 11;
         }},
        {"structure_cut_in_second_column_window",
         [](Database& db) {
             db.truncateStructure = intactLayout().tables[1].columnEntry + 504 + 18 + 5;
         }},
        {"data_empty", [](Database& db) { db.truncateData = 0; }},
        {"both_empty",
         [](Database& db) {
             db.truncateStructure = 0;
             db.truncateData = 0;
         }},
        {"data_cut_before_records", [](Database& db) { db.truncateData = 32; }},
        {"data_cut_in_first_header",
         [](Database& db) { db.truncateData = record(0, 0).header + 5; }},
        {"data_cut_mid_record", [](Database& db) { db.truncateData = record(0, 0).fields[3] + 3; }},
        {"data_cut_mid_note", [](Database& db) { db.truncateData = record(0, 0).notes[7] + 150; }},
        {"data_cut_in_last_record",
         [](Database& db) { db.truncateData = record(2, 0).fields[0] + 2; }},

        // Chains.
        {"chain_loops_to_first",
         [](Database& db) {
             db.tables[0].records.back().nextOverride = record(0, 0).header;
             db.tables[0].rowCountOverride = 100;
         }},
        {"chain_loops_to_middle",
         [](Database& db) {
             db.tables[0].records.back().nextOverride = record(0, 2).header;
             db.tables[0].rowCountOverride = 100;
         }},
        {"chain_loops_to_itself",
         [](Database& db) {
             db.tables[0].records[0].nextOverride = record(0, 0).header;
             db.tables[0].rowCountOverride = 100;
         }},
        {"chain_loops_among_dead_records",
         [](Database& db) {
             // The first record leads to the dead second, which leads to itself.
             db.tables[0].records[1].nextOverride = record(0, 1).header;
         }},
        {"chain_loops_back", [](Database& db) { db = loopsBack(); }},
        {"chain_ends_early", [](Database& db) { db.tables[0].records[2].nextOverride = 0; }},
        {"chain_points_past_end",
         [](Database& db) { db.tables[0].records[0].nextOverride = 0xFFFFFFF0u; }},
        {"chain_points_into_a_record",
         [](Database& db) { db.tables[0].records[0].nextOverride = record(0, 2).fields[1]; }},
        {"first_record_past_end",
         [](Database& db) { db.tables[0].firstRecordOverride = 0xFFFFFF00u; }},
        {"first_record_at_zero", [](Database& db) { db.tables[0].firstRecordOverride = 0; }},
        {"first_record_odd",
         [](Database& db) { db.tables[0].firstRecordOverride = record(0, 0).header + 1; }},

        // Counts.
        {"rows_0", [](Database& db) { db.tables[0].rowCountOverride = 0; }},
        {"rows_65534_of_3", [](Database& db) { db.tables[0].rowCountOverride = 65534; }},
        {"rows_65534",
         [](Database& db) {
             db.tables = {integers("MANY", 1, 65534), last()};
         }},
        {"rows_65535", [](Database& db) { db.tables[0].rowCountOverride = 65535; }},
        {"rows_65535_in_every_table",
         [](Database& db) {
             for (Table& t : db.tables) t.rowCountOverride = 65535;
         }},
        {"columns_0", [](Database& db) { db.tables[0].columnCountOverride = 0; }},
        {"columns_300",
         [](Database& db) {
             db.tables = {integers("WIDEST", 300, 3), last()};
         }},
        {"columns_65535", [](Database& db) { db.tables[2].columnCountOverride = 65535; }},
        {"first_column_0", [](Database& db) { db.tables[0].firstColumnOverride = 0; }},
        {"first_column_negative", [](Database& db) { db.tables[0].firstColumnOverride = -32768; }},
        {"first_column_past_end", [](Database& db) { db.tables[0].firstColumnOverride = 32767; }},
        {"tables_65535", [](Database& db) { patch(db, Patch::Structure, 50, le16(65535)); }},
        {"tables_0", [](Database& db) { patch(db, Patch::Structure, 50, le16(0)); }},
        {"directories_at_0",
         [](Database& db) {
             patch(db, Patch::Structure, 14, le16(0));
             patch(db, Patch::Structure, 16, le16(0));
         }},
        {"settings_past_end", [](Database& db) { patch(db, Patch::Structure, 6, le16(0xFFFF)); }},

        // Text widths and type codes.
        {"text_width_0", [](Database& db) { db = textOfWidth(0); }},
        {"text_width_1", [](Database& db) { db = textOfWidth(1); }},
        {"text_width_32767", [](Database& db) { db = textOfWidth(32767); }},
        {"text_width_negative", [](Database& db) { db = textOfWidth(-1); }},
        {"text_width_most_negative", [](Database& db) { db = textOfWidth(-32768); }},
        {"type_codes_out_of_range",
         [](Database& db) {
             Table& t = db.tables[2];
             t.columns = {{"ZERO", 0, 4}, {"BIG", 32767, 4}, {"LOW", -32768, 4}, {"NEG", -8, 4}};
             t.records = {Record{.fields = {Text{"a"}, Text{"b"}, Text{"c"}, Note{"note"}}}};
         }},

        // Notes.
        {"note_past_end", [](Database& db) { noteReference(db, 0xFFFF, 300); }},
        {"note_longest_past_end", [](Database& db) { noteReference(db, 0xFFFF, 32767); }},
        {"note_length_negative", [](Database& db) { noteReference(db, 1, 0x8000); }},
        {"note_on_its_own_reference",
         [](Database& db) {
             const RecordPlace& r = record(0, 0);
             noteReference(db, static_cast<uint16_t>((r.fields[7] - (r.header + 8)) / 2), 4);
         }},

        // Negative amounts whose words 0 and 1 are zero: -1,000,000.00 and -10^10.
        {"money_negative_whole_millions",
         [](Database& db) {
             db.tables[0].records[0].fields[3] = Money{-100000000};
             db.tables[0].records[2].fields[3] = Money{-1000000000000};
         }},

        // Names no real database has.
        {"names_repeated",
         [](Database& db) {
             db.tables[1].name = "PEOPLE";
             db.tables[2].columns.push_back({"WORD", type::Text, 4});
             db.tables[2].records[0].fields.push_back(Text{"two"});
         }},
        {"names_in_other_case", [](Database& db) { db.tables[1].name = "people"; }},
        {"names_empty",
         [](Database& db) {
             db.tables[1].name = std::string(8, '\0');
             db.tables[2].name = "";
             db.tables[2].columns[0].name = std::string(8, '\0');
         }},
        {"names_like_paths",
         [](Database& db) {
             db.tables[0].name = "../../x";
             db.tables[1].name = "/tmp/x";
             db.tables[2].name = "..";
         }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: rbs_hostiledb DIR\n", stderr);
        return 2;
    }
    try {
        for (const Case& c : cases()) {
            Database db = intact();
            c.change(db);
            const std::string dir = std::string(argv[1]) + "/" + c.name;
            std::filesystem::create_directories(dir);
            write(db, dir, "H");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs_hostiledb: %s\n", e.what());
        return 1;
    }
    return 0;
}
