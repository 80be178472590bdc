// SPDX-License-Identifier: MIT
// read_ahead_test.cpp - the read ahead against the read in line: the same sections, records,
// values, section ends, damage (in the same order, between the host's own notes) and progress
// calls, over the sample database, a table whose long notes end batches inside it, and
// damaged databases; for a visitor that reads everything, stops, skips or throws, and for
// the pull form.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codepage.h"
#include "damage.h"
#include "host/temp_dir.h"
#include "rbs_writer.h"
#include "read_ahead.h"
#include "reader.h"
#include "sample.h"
#include "values.h"

namespace {

using testhost::TempDir;
namespace w = rbs::writer;

std::string describe(const rbs::Value& v) {
    std::string out;
    switch (v.kind) {
        case rbs::Kind::Null: return "null";
        case rbs::Kind::Integer: return std::to_string(v.integer);
        case rbs::Kind::Date: return "d" + std::to_string(v.integer);
        case rbs::Kind::Time: return "t" + std::to_string(v.time);
        case rbs::Kind::Real: rbs::appendReal(out, v.real); return out;
        case rbs::Kind::Double: rbs::appendDouble(out, v.real8); return out;
        case rbs::Kind::Money:
            if (!rbs::appendMoney(out, v.money, 2)) out = "bad money";
            return out;
        case rbs::Kind::Text: return "'" + std::string(v.text) + "'";
    }
    return "?";
}

// The damage log as it stands: each entry's sentence and count.
std::string damage_now(const rbs::DamageLog& log) {
    std::string out;
    for (const rbs::Damage& d : log.entries())
        out += rbs::describe(d, rbs::Codepage()) + " x" + std::to_string(d.count) + "; ";
    return out;
}

// What a visitor does at each step. Every count is of the whole read.
struct Behaviour {
    const char* name;
    int stopAtRecord = -1;       // answer Stop at this record
    int throwAtRecord = -1;      // throw at this record
    int skipAfter = -1;          // answer Skip at this record of each section
    int skipSection = -1;        // answer Skip at this section
    int stopAtSection = -1;      // answer Stop at this section
    int hostNoteEvery = 0;       // note damage of its own every so many records, as Cells does
};

// Writes down everything it is handed, with the damage log after each step, and notes damage
// of its own into the reader's log as a host rendering values does.
struct Transcript final : rbs::Visitor {
    Transcript(rbs::Reader& r, const Behaviour& b) : reader(r), behaviour(b) {}
    Next section(const rbs::Section& s) override {
        lines.push_back("section " + std::to_string(s.index) + " " + s.name + " stored " +
                        std::to_string(s.storedRows) + " | " + damage_now(reader.damage()));
        inSection = 0;
        const int n = sections++;
        if (n == behaviour.stopAtSection) return Next::Stop;
        if (n == behaviour.skipSection) return Next::Skip;
        return Next::Go;
    }
    Next record(const rbs::Record& r) override {
        std::string line = r.section->name + "#" + std::to_string(r.row) + "@" +
                           std::to_string(r.position) + ":";
        for (const rbs::Value& v : r.values) line += " " + describe(v);
        lines.push_back(line + " | " + damage_now(reader.damage()));
        const int n = records++;
        if (behaviour.hostNoteEvery > 0 && n % behaviour.hostNoteEvery == 0) {
            rbs::Damage d;
            d.kind = rbs::Damage::Kind::DateOutOfRange;
            d.table = r.section->index;
            d.tableName = r.section->name;
            d.row = r.row;
            reader.damage().note(d);
        }
        if (n == behaviour.throwAtRecord) throw std::runtime_error("visitor");
        if (n == behaviour.stopAtRecord) return Next::Stop;
        if (inSection++ == behaviour.skipAfter) return Next::Skip;
        return Next::Go;
    }
    void sectionEnd(const rbs::Section& s) override {
        lines.push_back("end " + s.name + " | " + damage_now(reader.damage()));
    }
    rbs::Reader& reader;
    const Behaviour& behaviour;
    std::vector<std::string> lines;
    int records = 0, sections = 0, inSection = 0;
};

// A table of `rows` records with notes of up to 3000 bytes: the batches end at their text
// as well as at their count of records, inside the table.
w::Table long_notes(int rows) {
    w::Table t{.name = "NOTES",
               .columns = {{"ID", w::type::Integer, 4},
                           {"NOTE", w::type::Note, 4},
                           {"DAY", w::type::Date, 4},
                           {"AT", w::type::Time, 4},
                           {"R", w::type::Real, 4}}};
    for (int i = 0; i < rows; ++i) {
        const auto size = static_cast<std::size_t>((i * 977) % 3000);
        t.records.push_back(w::Record{
            .fields = {int32_t{i}, w::Note{std::string(size, static_cast<char>('a' + i % 26))},
                       int32_t{2451545 + i}, uint32_t(i % 86401), static_cast<float>(i) / 8},
            .status = static_cast<int16_t>(i % 11 == 5 ? 0 : 1)});
    }
    return t;
}

w::Table numbers(const std::string& name, int rows) {
    w::Table t{.name = name, .columns = {{"N", w::type::Integer, 4}, {"M", w::type::Money, 8}}};
    for (int i = 0; i < rows; ++i)
        t.records.push_back(w::Record{.fields = {int32_t{i}, w::Money{i * 7}}});
    return t;
}

struct DatabaseCase {
    const char* name;
    std::function<w::Database()> make;
};

const std::vector<DatabaseCase>& databases() {
    static const std::vector<DatabaseCase> all = {
        {"sample", [] { return w::sampleDatabase(); }},
        {"long notes",
         [] {
             w::Database db;
             db.systemTables = true;
             db.tables = {numbers("FIRST", 3), long_notes(1500), numbers("LAST", 700)};
             return db;
         }},
        {"rows missing and a chain that loops",
         [] {
             w::Database db;
             db.tables = {numbers("SHORT", 600), numbers("LOOP", 900), numbers("AFTER", 5)};
             db.tables[0].rowCountOverride = 650;
             db.tables[1].rowCountOverride = 2000;
             const w::Layout layout = w::build(db).layout;
             db.tables[1].records.back().nextOverride = layout.tables[1].records[300].header;
             return db;
         }},
        {"data cut inside a note",
         [] {
             w::Database db;
             db.tables = {numbers("BEFORE", 400), long_notes(700)};
             const w::Layout layout = w::build(db).layout;
             db.truncateData = layout.tables[1].records[650].notes[1] + 20;
             return db;
         }},
        {"data cut inside a record",
         [] {
             w::Database db;
             db.tables = {long_notes(600), numbers("AFTER", 3)};
             const w::Layout layout = w::build(db).layout;
             db.truncateData = layout.tables[0].records[598].fields[2] + 1;
             return db;
         }},
        {"directory cut",
         [] {
             w::Database db;
             db.tables = {numbers("ONE", 300), numbers("TWO", 300), numbers("THREE", 3)};
             const w::Layout layout = w::build(db).layout;
             db.truncateStructure = layout.tables[2].entry + 30;
             return db;
         }},
        {"a note longer than a batch's room for text",
         [] {
             w::Database db;
             db.tables = {long_notes(40), numbers("AFTER", 3)};
             std::get<w::Note>(db.tables[0].records[20].fields[1]).bytes.assign(20000, 'n');
             return db;
         }},
    };
    return all;
}

const Behaviour kBehaviours[] = {
    {.name = "everything"},
    {.name = "everything, with the host's own damage", .hostNoteEvery = 97},
    {.name = "stop inside a table", .stopAtRecord = 700, .hostNoteEvery = 50},
    {.name = "stop at the first record", .stopAtRecord = 0},
    {.name = "skip the rest of each table", .skipAfter = 290},
    {.name = "skip after the first record of each table", .skipAfter = 0},
    {.name = "skip the first table unread", .skipSection = 0},
    {.name = "skip the second table unread", .skipSection = 1},
    {.name = "stop at the second table", .stopAtSection = 1},
    {.name = "throw inside a table", .throwAtRecord = 555, .hostNoteEvery = 10},
};

struct Outcome {
    std::vector<std::string> lines;
    std::vector<uint32_t> progress;
    std::string damage;
    std::string error;
};

Outcome read(const std::string& path, const Behaviour& behaviour, rbs::Reading reading) {
    rbs::Reader reader(path);
    Outcome out;
    reader.onProgress([&](uint32_t position) { out.progress.push_back(position); }, 37);
    Transcript transcript(reader, behaviour);
    try {
        rbs::stream(reader, transcript, reading);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.lines = std::move(transcript.lines);
    out.damage = damage_now(reader.damage());
    return out;
}

TEST(ReadAhead, GivesWhatTheReadInLineGives) {
    for (const DatabaseCase& db : databases()) {
        TempDir dir;
        w::write(db.make(), dir.path(), "DB");
        for (const Behaviour& behaviour : kBehaviours) {
            SCOPED_TRACE(std::string(db.name) + ", " + behaviour.name);
            const Outcome inLine = read(dir / "DB2.RBF", behaviour, rbs::Reading::InLine);
            const Outcome ahead = read(dir / "DB2.RBF", behaviour, rbs::Reading::Ahead);
            ASSERT_FALSE(inLine.lines.empty());
            EXPECT_EQ(ahead.lines, inLine.lines);
            EXPECT_EQ(ahead.progress, inLine.progress);
            EXPECT_EQ(ahead.damage, inLine.damage);
            EXPECT_EQ(ahead.error, inLine.error);
        }
    }
}

// The cases above meet what they are to meet: damage of every kind they were made for, a
// batch ended by its text, a thrown exception.
TEST(ReadAhead, TheCasesHoldWhatTheyAreFor) {
    const Behaviour everything{.name = "everything"};
    const struct {
        std::size_t database;
        const char* damage;  // in the damage log's sentences
    } cases[] = {
        {2, "rows read"},       {2, "loops"},           {3, "past the end"},
        {4, "ends inside row"}, {5, "table directory"},
    };
    for (const auto& c : cases) {
        const DatabaseCase& db = databases()[c.database];
        SCOPED_TRACE(db.name);
        TempDir dir;
        w::write(db.make(), dir.path(), "DB");
        const std::string damage = read(dir / "DB2.RBF", everything, rbs::Reading::InLine).damage;
        EXPECT_NE(damage.find(c.damage), std::string::npos) << damage;
    }
    // NOTES holds more text than one batch takes, in fewer records than one batch takes.
    std::size_t text = 0;
    for (const w::Record& r : long_notes(255).records)
        text += std::get<w::Note>(r.fields[1]).bytes.size();
    EXPECT_GT(text, 64u * 1024u);
    // One record holds more text than a batch has room for (8 KiB), in a batch of its own.
    const w::Database longNote = databases()[6].make();
    EXPECT_GT(std::get<w::Note>(longNote.tables[0].records[20].fields[1]).bytes.size(),
              16u * 1024u);
}

// The pull form, skipping part of each table by going on to the next section. The damage is
// compared where each section starts and at the end: the Reader's own cursor may note the
// end of a table with its last record, the read ahead notes it at the table's end, as the
// visitor form does.
std::vector<std::string> pull(const std::string& path, bool ahead, std::size_t take) {
    rbs::Reader reader(path);
    std::vector<std::string> out;
    auto step = [&](auto& source) {
        while (const rbs::Section* s = source.nextSection()) {
            out.push_back("section " + s->name + " | " + damage_now(reader.damage()));
            for (std::size_t i = 0; i < take; ++i) {
                const rbs::Record* r = source.nextRecord();
                if (r == nullptr) break;
                std::string line = r->section->name + "#" + std::to_string(r->row) + ":";
                for (const rbs::Value& v : r->values) line += " " + describe(v);
                out.push_back(line);
            }
        }
    };
    if (ahead) {
        rbs::ReadAhead source(reader);
        step(source);
    } else {
        step(reader);
    }
    out.push_back("damage " + damage_now(reader.damage()));
    return out;
}

TEST(ReadAhead, ThePullFormGivesWhatTheReadersCursorGives) {
    for (const DatabaseCase& db : databases()) {
        TempDir dir;
        w::write(db.make(), dir.path(), "DB");
        for (const std::size_t take : {std::size_t{0}, std::size_t{1}, std::size_t{400},
                                       std::size_t{100000}}) {
            SCOPED_TRACE(std::string(db.name) + ", " + std::to_string(take));
            const auto ahead = pull(dir / "DB2.RBF", true, take);
            const auto inLine = pull(dir / "DB2.RBF", false, take);
            EXPECT_EQ(ahead.size(), inLine.size());
            for (std::size_t i = 0; i < std::min(ahead.size(), inLine.size()); ++i)
                ASSERT_EQ(ahead[i], inLine[i]) << "line " << i;
        }
    }
}

// Started inside a table (after a seek), the read goes on from there, as in line.
TEST(ReadAhead, StartsWhereTheReaderStands) {
    TempDir dir;
    w::Database db;
    db.tables = {long_notes(800), numbers("LAST", 10)};
    w::write(db, dir.path(), "DB");
    const Behaviour everything{.name = "everything"};
    auto from_row = [&](rbs::Reading reading) {
        rbs::Reader reader(dir / "DB2.RBF");
        reader.nextSection();
        for (int i = 0; i < 300; ++i) reader.nextRecord();
        Transcript transcript(reader, everything);
        rbs::stream(reader, transcript, reading);
        return transcript.lines;
    };
    const auto inLine = from_row(rbs::Reading::InLine);
    ASSERT_EQ(inLine.front().substr(0, 10), "NOTES#300@");
    EXPECT_EQ(from_row(rbs::Reading::Ahead), inLine);
}

}  // namespace
