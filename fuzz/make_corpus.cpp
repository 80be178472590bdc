// SPDX-License-Identifier: MIT
// make_corpus.cpp - writes the fuzz targets' seed corpora from writer-made databases.
//
//   rbs-fuzz-corpus DIR     writes DIR/database/, DIR/structure/ and DIR/data/
//
// Each seed is a database the reader must take in its stride: every column type, long notes,
// many columns (30, 200 and 300), dead records, chains that loop or leave the file, system
// tables, row counts that disagree with the chain, cut files. fuzz_database seeds carry
// control bytes too (see driver.h), so that stopping and resuming, single records and restored
// blocks are in the corpus from the start. fuzz_structure seeds are structure files and
// fuzz_data seeds data files; both are paired with the reference database's other half, so
// the data seeds are variations of that database that keep its layout.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver.h"
#include "rbs_writer.h"
#include "reference_db.h"

namespace {

using rbs::writer::Column;
using rbs::writer::Database;
using rbs::writer::Money;
using rbs::writer::Note;
using rbs::writer::Null;
using rbs::writer::Record;
using rbs::writer::Table;
using rbs::writer::Text;
using rbs::writer::Value;
namespace type = rbs::writer::type;
using Bytes = std::vector<uint8_t>;

Table make_table(const std::string& name, std::vector<Column> columns,
                 std::vector<Record> records = {}) {
    Table t;
    t.name = name;
    t.columns = std::move(columns);
    t.records = std::move(records);
    return t;
}

Record live(std::vector<Value> fields, int16_t status = 1) {
    return Record{.fields = std::move(fields), .status = status};
}

// A value of a column of the given type for record row.
Value value_for(int16_t code, int row, const std::string& name) {
    switch (code) {
        case type::Integer:
        case type::Date: return int32_t{row * 1000 + 1};
        case type::Time: return uint32_t{3600};
        case type::Real: return 0.5f;
        case type::Money: return Money{row == 0 ? 199 : -1};
        case type::Double: return 1e300;
        default: return row == 0 ? Value{Text{name}} : Value{Null{}};
    }
}

// n columns cycling through the fixed-size types and text, with two records.
Table many_columns(const std::string& name, int n, bool textOnly) {
    static const int16_t kTypes[] = {type::Integer, type::Text,  type::Real,  type::Date,
                                     type::Time,    type::Money, type::Double};
    Table t = make_table(name, {});
    for (int i = 0; i < n; ++i) {
        const int16_t code = textOnly ? type::Text : kTypes[i % 7];
        t.columns.push_back({"C" + std::to_string(i), code, 4});
    }
    for (int row = 0; row < 2; ++row) {
        std::vector<Value> fields;
        for (const Column& c : t.columns) fields.push_back(value_for(c.type, row, c.name));
        t.records.push_back(live(std::move(fields)));
    }
    return t;
}

Database one_table(Table t) {
    Database db;
    db.tables = {std::move(t)};
    return db;
}

// A table of one integer column whose records' statuses are given.
Table chain_table(const std::string& name, const std::vector<int16_t>& statuses) {
    Table t = make_table(name, {{"ID", type::Integer, 4}});
    for (size_t i = 0; i < statuses.size(); ++i)
        t.records.push_back(live({static_cast<int32_t>(i)}, statuses[i]));
    return t;
}

// The database with the chain of table 0 changed once its record places are known.
template <typename Change>
Database with_places(Database db, Change change) {
    const rbs::writer::Files files = rbs::writer::build(db);
    change(db, files.layout);
    return db;
}

struct Seed {
    std::string name;
    Database db;
};

std::vector<Seed> databases() {
    std::vector<Seed> seeds;
    seeds.push_back({"every-type", rbs::fuzz::reference_database()});
    seeds.push_back({"columns-30", one_table(many_columns("C30", 30, false))});
    seeds.push_back({"columns-200-text", one_table(many_columns("C200", 200, true))});
    seeds.push_back({"columns-300", one_table(many_columns("C300", 300, false))});

    seeds.push_back({"long-notes",
                     one_table(make_table(
                         "NOTES", {{"ID", type::Integer, 4}, {"N", type::Note, 4}},
                         {live({int32_t{1}, Note{std::string(1500, 'x')}}),
                          live({int32_t{2}, Note{"\xff\xff\xff\xff"}}), live({int32_t{3}, Null{}}),
                          live({int32_t{4}, Note{std::string(128, 'y')}})}))});

    seeds.push_back(
        {"dead-records", one_table(chain_table("DEAD", {0, -1, 1, -32768, 32767, 0, 2}))});

    seeds.push_back({"loop-to-first", with_places(one_table(chain_table("LOOP", {1, 1, 1})),
                                                  [](Database& db, const rbs::writer::Layout& l) {
                                                      db.tables[0].records.back().nextOverride =
                                                          l.tables[0].records[0].header;
                                                      db.tables[0].rowCountOverride = 10;
                                                  })});
    seeds.push_back({"loop-of-dead", with_places(one_table(chain_table("DLOOP", {0, 0, 1})),
                                                 [](Database& db, const rbs::writer::Layout& l) {
                                                     db.tables[0].records[1].nextOverride =
                                                         l.tables[0].records[0].header;
                                                 })});
    seeds.push_back({"chain-leaves-file", with_places(one_table(chain_table("AWAY", {1, 0, 1})),
                                                      [](Database& db, const rbs::writer::Layout&) {
                                                          db.tables[0].records[0].nextOverride =
                                                              0x7FFFFFF1u;
                                                          db.tables[0].rowCountOverride = 3;
                                                      })});
    seeds.push_back({"odd-positions", with_places(one_table(chain_table("ODD", {0, 1, 1})),
                                                  [](Database& db, const rbs::writer::Layout& l) {
                                                      db.tables[0].firstRecordOverride =
                                                          l.tables[0].records[0].header + 1;
                                                      db.tables[0].records[0].nextOverride =
                                                          l.tables[0].records[1].header + 1;
                                                  })});

    Database system;
    system.systemTables = true;
    system.interleave = true;
    system.tables = {chain_table("FIRST", {1, 0, 1}), chain_table("SECOND", {1, 1}),
                     chain_table("THIRD", {})};
    seeds.push_back({"system-tables-interleaved", system});

    Database onlySystem;
    onlySystem.systemTables = true;
    seeds.push_back({"no-user-table", onlySystem});

    Database counts;
    for (const uint16_t count :
         {uint16_t{65535}, uint16_t{0}, uint16_t{32768}, uint16_t{65534}, uint16_t{1}}) {
        Table t = chain_table("N" + std::to_string(count), {1, 1});
        t.rowCountOverride = count;
        counts.tables.push_back(t);
    }
    seeds.push_back({"row-counts", counts});

    Database columns;
    for (const int16_t first : {int16_t{0}, int16_t{-1}, int16_t{30000}}) {
        Table t = chain_table("F" + std::to_string(first), {1});
        t.firstColumnOverride = first;
        columns.tables.push_back(t);
    }
    Table tooMany = chain_table("C201", {1});
    tooMany.columnCountOverride = 201;
    columns.tables.push_back(tooMany);
    Table noColumns = make_table("NOCOLS", {}, {live({}), live({})});
    columns.tables.push_back(noColumns);
    seeds.push_back({"column-entries", columns});

    Database codes;
    Table t = make_table("CODES", {});
    for (const int16_t code : {-1, -2, -3, -5, -6, -7, -8, 0, 9, 32767, -32768})
        t.columns.push_back({"K" + std::to_string(code < 0 ? -code : code), code, 3});
    t.records = {live(std::vector<Value>(t.columns.size(), Null{}))};
    codes.tables = {t};
    seeds.push_back({"type-codes", codes});

    Database widths =
        one_table(make_table("WIDTHS",
                             {{"T1", type::Text, 1},
                              {"T2", type::Text, 2},
                              {"T129", type::Text, 129},
                              {"T2000", type::Text, 2000},
                              {"TNEG", type::Text, -5}},
                             {live({Text{"a"}, Text{"bc"}, Text{std::string(129, 'c')},
                                    Text{std::string(1990, 'd') + "         !"}, Text{"e"}})}));
    seeds.push_back({"text-widths", widths});

    for (const auto& [name, date, time] : {std::tuple{"pictures-ymd", "YYYY/MM/DD", "HH:MM:SS"},
                                           std::tuple{"pictures-dots", "MM.DD.YY", "HH"},
                                           std::tuple{"pictures-blank", "D M Y", "   "}}) {
        Database db = one_table(make_table("DATES", {{"D", type::Date, 4}, {"T", type::Time, 4}},
                                           {live({int32_t{2440588}, uint32_t{43200}})}));
        db.settings.datePicture = date;
        db.settings.timePicture = time;
        db.settings.dateOption1 = 3;
        db.settings.moneyOption = 255;
        seeds.push_back({name, db});
    }

    Database cutStructure = rbs::fuzz::reference_database();
    cutStructure.truncateStructure = 700;
    seeds.push_back({"cut-structure", cutStructure});
    Database cutData = rbs::fuzz::reference_database();
    cutData.truncateData = 100;
    seeds.push_back({"cut-data", cutData});
    return seeds;
}

// Control programs for fuzz_database (see driver.h): byte 0 sets up the host, then one
// operation per byte, some followed by their arguments.
struct Program {
    std::string name;
    Bytes control;
};

const std::vector<Program>& programs() {
    static const std::vector<Program> list = {
        {"plain", {}},
        // Stop after the first record, keep the place, read on, return to it and read again.
        {"resume", {0, 1, 2, 2, 4, 0, 5, 0, 2, 0}},
        // Records read by position: the last break's, one moved off it, an absolute one, the end.
        {"records", {0, 1, 2, 2, 3, 0, 3, 33 << 2 | 1, 3, 2, 16, 0, 0, 0, 3, 3 | 8 << 2}},
        // A kept save block with its table index changed, restored alone and with the section.
        {"changed-blocks", {0, 1, 2, 2, 4, 6, 12, 0, 1, 5, 1, 2, 0, 6, 30, 0, 255, 5, 0, 2}},
        // File type 1211, reopened in the middle of a table.
        {"reopen", {1, 1, 2, 2, 7, 0, 2}},
        // Every host read cut to 300 bytes.
        {"short-reads", {3 << 1}},
        // The third host read fails.
        {"failing-read", {8, 1, 2, 0}},
    };
    return list;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Data-file variations of the reference database that keep its layout.
std::vector<std::pair<std::string, Database>> reference_variations() {
    std::vector<std::pair<std::string, Database>> list;
    list.emplace_back("reference", rbs::fuzz::reference_database());
    Database dead = rbs::fuzz::reference_database();
    for (Record& r : dead.tables[0].records) r.status = 0;
    dead.tables[0].rowCountOverride = 3;  // the reference's live records: the catalog stays
    list.emplace_back("all-dead", dead);
    list.emplace_back("self-loop", with_places(rbs::fuzz::reference_database(),
                                               [](Database& db, const rbs::writer::Layout& l) {
                                                   db.tables[0].records[0].nextOverride =
                                                       l.tables[0].records[0].header;
                                               }));
    Database cut = rbs::fuzz::reference_database();
    cut.truncateData = rbs::writer::build(cut).layout.tables[0].records[1].header + 14;
    list.emplace_back("cut-in-record", cut);
    Database notes = rbs::fuzz::reference_database();
    const uint32_t noteField = rbs::writer::build(notes).layout.tables[0].records[0].fields[7];
    notes.patches.push_back({rbs::writer::Patch::Data, noteField, {0xFF, 0xFF, 0xFF, 0x7F}});
    list.emplace_back("note-far-away", notes);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rbs-fuzz-corpus DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    for (const char* sub : {"database", "structure", "data"})
        std::filesystem::create_directories(dir / sub);

    const rbs::writer::Files& reference = rbs::fuzz::reference_files();
    for (const Seed& seed : databases()) {
        const rbs::writer::Files files = rbs::writer::build(seed.db);
        write_file(dir / "structure" / seed.name, files.structure);
        for (const Program& program : programs()) {
            // Every database read plainly; the reference database with every program.
            if (program.name != "plain" && seed.name != "every-type") continue;
            write_file(
                dir / "database" / (seed.name + "." + program.name),
                rbs::fuzz::join_database_input(program.control, files.structure, files.data));
        }
    }
    for (const auto& [name, db] : reference_variations()) {
        const rbs::writer::Files files = rbs::writer::build(db);
        if (files.structure != reference.structure)
            throw std::logic_error(name + " changes the reference catalog");
        write_file(dir / "data" / name, files.data);
    }
    return 0;
}
