// SPDX-License-Identifier: MIT
// stream_test.cpp - sections, the record chain, the read loop with its breaks, and keeping
// and returning to a place, through writer-made databases and the canonical trace.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "host/database.h"
#include "host/expected_trace.h"
#include "host/session.h"
#include "io/char_stream.h"
#include "vs_rbs_proc.h"

namespace {

using rbs::writer::Record;
using testhost::Op;
using testhost::Session;
using testhost::table;

Record rec(int32_t id, int16_t status = 1) { return Record{.fields = {id}, .status = status}; }

std::string at(uint32_t pos) { return std::to_string(pos); }

// The lines of a one-integer-column section's start, as the host receives them.
std::string section_start(const std::string& name) {
    return "section-type 2\nsection-name \"" + name +
           "\"\nbegin-fields\nfield-def 60 width=10 name=\"ID      \" storage=0 display=0 "
           "flags=0x00000000 option=0 align=1\nend-fields\nsection-option 260455 0\n";
}

TEST(FieldDefinitions, EveryTypeIsAnnouncedAsItsValuesArrive) {
    Session s;
    rbs::writer::Database db;
    db.settings.datePicture = "DD-MMM-YYYY";
    db.settings.dateOption1 = 2;
    db.settings.moneyOption = 9;
    db.tables = {table("ALL", {{"AGE", 1, 4},
                               {"R", 2, 4},
                               {"T2", 3, 2},
                               {"T200", 3, 200},
                               {"T41", 3, 41},
                               {"T40", 3, 40},
                               {"D", -4, 0},
                               {"TM", 5, 0},
                               {"M", 6, 0},
                               {"MN", -6, 0},
                               {"DB", 7, 0},
                               {"N", 8, 3},
                               {"Q", 12, 3}})};
    testhost::add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    s.fs.add("DB2.RBF", std::vector<uint8_t>(5000, 0));
    VwCharSeek(s.stream, 1234, VW_SEEK_SET);
    SetUpCellWidths(s.proc);
    EXPECT_EQ(VwCharTell(s.stream), 1234u);
    const char* expected =
        "begin-fields\n"
        "field-def 60 width=10 name=\"AGE     \" storage=0 display=0 flags=0x00000000 option=0 "
        "align=1\n"
        "field-def 60 width=8 name=\"R       \" storage=2 display=0 flags=0x00000000 option=0 "
        "align=1\n"
        "field-def 60 width=8 name=\"T2      \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "field-def 60 width=40 name=\"T200    \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "field-def 60 width=40 name=\"T41     \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "field-def 60 width=40 name=\"T40     \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "field-def 60 width=11 name=\"D       \" storage=0 display=6 flags=0x0020a200 option=128 "
        "align=1\n"
        "field-def 60 width=8 name=\"TM      \" storage=1 display=7 flags=0x00040000 option=4096 "
        "align=1\n"
        "field-def 60 width=15 name=\"M       \" storage=8 display=1 flags=0x00000008 option=9 "
        "align=1\n"
        "field-def 60 width=15 name=\"MN      \" storage=8 display=1 flags=0x00000008 option=9 "
        "align=1\n"
        "field-def 60 width=15 name=\"DB      \" storage=4 display=0 flags=0x00000000 option=0 "
        "align=1\n"
        "field-def 60 width=25 name=\"N       \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "field-def 60 width=15 name=\"Q       \" storage=12 display=0 flags=0x00000000 option=0 "
        "align=0\n"
        "end-fields\n";
    EXPECT_EQ(s.trace.text(), expected);
}

TEST(FieldDefinitions, ATableWithNoColumnsAnnouncesNone) {
    Session s;
    rbs::writer::Database db;
    db.tables = {table("EMPTY", {})};
    testhost::add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    SetUpCellWidths(s.proc);
    EXPECT_EQ(s.trace.text(), "begin-fields\nend-fields\n");
}

TEST(ChainWalk, PassesOverRecordsThatAreNotLive) {
    struct Case {
        std::vector<int16_t> statuses;  // the chain, in order; the last is the one found
        bool oddPositions;
    };
    for (const Case& c : {Case{{1}, false}, Case{{0, -1, 5}, false}, Case{{-32768, 32767}, false},
                          Case{{0, 0, 1}, true}}) {
        Session s;
        rbs::writer::Database db;
        rbs::writer::Table t = table("T");
        for (size_t i = 0; i < c.statuses.size(); ++i)
            t.records.push_back(rec(static_cast<int32_t>(i), c.statuses[i]));
        t.rowCountOverride = 1;
        db.tables = {t};
        rbs::writer::Files files = rbs::writer::build(db);
        const auto& places = files.layout.tables[0].records;
        if (c.oddPositions) {  // every pointer made odd: each header is read one byte lower
            db.tables[0].firstRecordOverride = places[0].header + 1;
            for (size_t i = 0; i + 1 < places.size(); ++i)
                db.tables[0].records[i].nextOverride = places[i + 1].header + 1;
        }
        testhost::add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        VwStreamSection(s.stream, s.proc);
        EXPECT_EQ(VwCharTell(s.stream), places.back().header + 10);
        EXPECT_EQ(s.proc->save.nextRecordPos, 0u);  // the writer ends a chain with 0
    }
}

// Tables A (two live records with a dead one between), a system table, an empty table E and
// B (one record), each with one integer column.
struct FourTables {
    Session s;
    rbs::writer::Files files;
    FourTables() {
        rbs::writer::Database db;
        rbs::writer::Table a = table("A");
        a.records = {rec(10), rec(99, 0), rec(11)};
        rbs::writer::Table b = table("B");
        b.records = {rec(20)};
        db.tables = {a, table("SYSINFO"), table("E"), b};
        files = testhost::add_database(s.fs, db);
        EXPECT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    }
    uint32_t field(size_t t, size_t r) const { return files.layout.tables[t].records[r].fields[0]; }
};

TEST(ReadLoop, AWholeDatabaseReadsAsTheExpectedTrace) {
    FourTables f;
    const std::string expected = section_start("A       ") + "int 10\nbreak 5 " +
                                 at(f.field(0, 0)) + " -> 0\nint 11\nbreak 5 " + at(f.field(0, 2)) +
                                 " -> 0\nbreak 3 0 -> 1\n" + section_start("E       ") +
                                 "break 3 0 -> 1\n" + section_start("B       ") +
                                 "int 20\nbreak 5 " + at(f.field(3, 0)) + " -> 0\nbreak 2 0 -> 1\n";
    EXPECT_EQ(f.s.readAll(), expected);
    // The data has ended: further calls deliver nothing and report the end again.
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    VwStreamSection(f.s.stream, f.s.proc);
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.text(), "break 2 0 -> 1\n");
}

TEST(ReadLoop, BreakAnswersStopAfterARecordAndReadingResumes) {
    FourTables f;
    std::vector<int32_t> answers = {1, 65536, 1, 0};  // stop, go on (low bits 0), stop
    f.s.trace.answer = [&](int16_t, uint32_t) {
        const int32_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    VwStreamSection(f.s.stream, f.s.proc);
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.text(), "int 10\nbreak 5 " + at(f.field(0, 0)) + " -> 1\n");
    EXPECT_EQ(f.s.proc->save.recordsRead, 1);
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);  // the last record's break answered 1: code 3 all the same
    EXPECT_EQ(f.s.trace.text(),
              "int 11\nbreak 5 " + at(f.field(0, 2)) + " -> 65536\nbreak 3 0 -> 1\n");
    EXPECT_EQ(f.s.proc->save.tableIndex, 2);
}

TEST(ReadLoop, WithoutABreakRoutineEveryCallDeliversOneRecord) {
    FourTables f;
    VwSetSoRtn(SO_BREAK, nullptr, f.s.proc);
    VwStreamSection(f.s.stream, f.s.proc);
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.lines().size(), 1u);
    EXPECT_EQ(f.s.proc->save.recordsRead, 1);
    VwStreamRead(f.s.stream, f.s.proc);  // the last record, and the section break unseen
    EXPECT_EQ(f.s.trace.lines().size(), 2u);
    EXPECT_EQ(f.s.proc->save.tableIndex, 2);
}

TEST(Positions, SavedBlocksReturnToTheSameRecordAcrossTables) {
    FourTables f;
    f.s.trace.answer = [](int16_t, uint32_t) { return 1; };
    VwStreamSection(f.s.stream, f.s.proc);
    VwStreamRead(f.s.stream, f.s.proc);  // record 10, then stop
    VwStreamTell(f.s.stream, f.s.proc);
    uint8_t save[VW_SAVE_SIZE], section[VW_SECTION_SIZE];
    VwGetData(save, f.s.proc);
    VwGetSectionData(section, f.s.proc);

    f.s.trace.answer = nullptr;
    VwStreamRead(f.s.stream, f.s.proc);  // to the end of A; E is loaded
    EXPECT_EQ(f.s.proc->save.tableIndex, 2);

    for (bool withSection : {true, false}) {
        VwSetData(save, f.s.proc);
        if (withSection) VwSetSectionData(section, f.s.proc);
        VwStreamSeek(f.s.stream, f.s.proc);
        EXPECT_EQ(f.s.proc->section.sectionTable, 0);
        uint32_t savedNext;
        std::memcpy(&savedNext, save + 8, 4);
        EXPECT_EQ(f.s.proc->save.nextRecordPos, savedNext);
        f.s.trace.clear();
        VwStreamRead(f.s.stream, f.s.proc);
        EXPECT_EQ(f.s.trace.text(),
                  "int 11\nbreak 5 " + at(f.field(0, 2)) + " -> 0\nbreak 3 0 -> 1\n");
        // Leave another table's catalog behind for the second round.
        EXPECT_EQ(f.s.proc->section.sectionTable, 2);
    }
}

// A walk that meets the end of its table's chain ends the table, also when the host goes on
// in ways the read loop alone does not: the end holds until the next table is loaded or a
// position is restored, and a later walk that finds a live record is not overruled by it.
TEST(Positions, TheEndOfAWalkHoldsUntilTheNextTableOrARestoredPosition) {
    // T: two live records whose chain then leaves the data file, stored as nine rows; U: one.
    rbs::writer::Database db;
    rbs::writer::Table t = table("T");
    t.records = {rec(0), rec(1)};
    t.rowCountOverride = 9;
    rbs::writer::Table u = table("U");
    u.records = {rec(20)};
    db.tables = {t, u};
    db.tables[0].records[1].nextOverride = rbs::writer::build(db).layout.dataEnd + 100;

    {  // Only the save block taken at the first break is restored, over U's section block;
       // the section's walk starts past the chain's end: T ends at once, with no record.
        Session s;
        testhost::add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        VwStreamSection(s.stream, s.proc);
        s.trace.answer = [](int16_t, uint32_t) { return 1; };
        VwStreamRead(s.stream, s.proc);  // record 0, then stop
        uint8_t save[VW_SAVE_SIZE];
        VwGetData(save, s.proc);
        s.trace.answer = nullptr;
        VwStreamRead(s.stream, s.proc);  // record 1, the chain's end, U loaded
        ASSERT_EQ(s.proc->section.sectionTable, 1);

        VwSetData(save, s.proc);  // its chain position: the pointer that leaves the file
        VwStreamSection(s.stream, s.proc);
        s.trace.clear();
        VwStreamRead(s.stream, s.proc);
        EXPECT_EQ(s.trace.text(), "break 3 0 -> 1\n");
    }
    {  // The first section's walk fails on a read of the host's; the section is started again
       // and its walk finds the first record: both records are delivered.
        Session s;
        const rbs::writer::Files files = testhost::add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        s.fs.fail(Op::Read, 1);
        VwStreamSection(s.stream, s.proc);
        VwStreamSection(s.stream, s.proc);
        s.trace.clear();
        VwStreamRead(s.stream, s.proc);
        const auto& records = files.layout.tables[0].records;
        EXPECT_EQ(s.trace.text(), "int 0\nbreak 5 " + at(records[0].fields[0]) +
                                      " -> 0\nint 1\nbreak 5 " + at(records[1].fields[0]) +
                                      " -> 0\nbreak 3 0 -> 1\n");
    }
}

TEST(Positions, TellKeepsTheStreamWhereItIs) {
    FourTables f;
    VwStreamSection(f.s.stream, f.s.proc);
    const uint32_t before = VwCharTell(f.s.stream);
    CharStream* dataFile = f.s.proc->work.dataFile;
    VwStreamTell(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.proc->save.seekPos, before);
    EXPECT_EQ(VwCharTell(f.s.stream), before);
    EXPECT_EQ(f.s.proc->work.dataFile, dataFile);
}

// VwStreamNextTable leaves a table as reading it to its end with every break answered 0
// does: the same code, the same save and section blocks (but for where the next read
// starts, which that read sets), the rest of the database delivered
// the same; and it touches nothing of the data file. From every place a host can stand.
TEST(NextTable, LeavesATableAsReadingItToItsEndDoes) {
    // A (two live records, a dead one between), a system table, an entry to pass over, an
    // empty table E and B (one record).
    rbs::writer::Database db;
    rbs::writer::Table a = table("A");
    a.records = {rec(10), rec(99, 0), rec(11)};
    rbs::writer::Table passOver = table("P");
    passOver.records = {rec(30)};
    passOver.rowCountOverride = kRowCountPassOver;
    rbs::writer::Table b = table("B");
    b.records = {rec(20)};
    db.tables = {a, table("SYSINFO"), passOver, table("E"), b};

    using Step = std::function<void(Session&)>;
    const Step section = [](Session& s) { VwStreamSection(s.stream, s.proc); };
    const Step oneRecord = [](Session& s) {
        s.trace.answer = [](int16_t, uint32_t) { return 1; };
        VwStreamRead(s.stream, s.proc);
        s.trace.answer = nullptr;
    };
    const Step wholeTable = [](Session& s) {
        VwStreamSection(s.stream, s.proc);
        VwStreamRead(s.stream, s.proc);
    };
    // The save block of A's first record restored, as a host returns to a place, over the
    // section block of another table.
    const Step restored = [&](Session& s) {
        section(s);
        oneRecord(s);
        VwStreamTell(s.stream, s.proc);
        uint8_t save[VW_SAVE_SIZE];
        VwGetData(save, s.proc);
        VwStreamRead(s.stream, s.proc);  // to the end of A
        wholeTable(s);                   // E
        VwSetData(save, s.proc);
        VwStreamSeek(s.stream, s.proc);
    };
    struct Case {
        const char* what;
        std::vector<Step> before;
        bool announced;  // the reference read needs no VwStreamSection first
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"before its section", {}, false, SO_BREAK_SECTION},
        {"after its section", {section}, true, SO_BREAK_SECTION},
        {"after a record", {section, oneRecord}, true, SO_BREAK_SECTION},
        {"a table of no rows", {wholeTable, section}, true, SO_BREAK_SECTION},
        {"the last table", {wholeTable, wholeTable, section}, true, SO_BREAK_END_OF_DATA},
        {"the data ended", {wholeTable, wholeTable, wholeTable}, true, SO_BREAK_END_OF_DATA},
        {"a restored place", {restored}, true, SO_BREAK_SECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session read, skipped;
        for (Session* s : {&read, &skipped}) {
            testhost::add_database(s->fs, db);
            ASSERT_EQ(s->openDatabase("DB2.RBF"), VW_OK);
            for (const Step& step : c.before) step(*s);
        }

        if (!c.announced) section(read);
        read.trace.clear();
        read.trace.answer = [](int16_t, uint32_t) { return 0; };
        VwStreamRead(read.stream, read.proc);
        read.trace.answer = nullptr;
        ASSERT_FALSE(read.trace.lines().empty());
        EXPECT_EQ(read.trace.lines().back(), "break " + std::to_string(c.code) + " 0 -> 0");

        skipped.trace.clear();
        skipped.fs.clearLog();
        EXPECT_EQ(VwStreamNextTable(skipped.stream, skipped.proc), c.code);
        EXPECT_EQ(skipped.trace.text(), "");  // no output routine
        for (const std::string& op : skipped.fs.log())
            EXPECT_EQ(op.find("DB2.RBF"), std::string::npos) << op;

        uint8_t readSave[VW_SAVE_SIZE], skippedSave[VW_SAVE_SIZE];
        uint8_t readSection[VW_SECTION_SIZE], skippedSection[VW_SECTION_SIZE];
        VwGetData(readSave, read.proc);
        VwGetData(skippedSave, skipped.proc);
        VwGetSectionData(readSection, read.proc);
        VwGetSectionData(skippedSection, skipped.proc);
        // Where the next read starts is set by that read from where the stream stands: a read
        // leaves it after the last record it read, a skip where it was.
        for (uint8_t* block : {readSave, skippedSave})
            std::memset(block + offsetof(RbsSave, recordStartPos), 0, sizeof(uint32_t));
        EXPECT_EQ(std::memcmp(readSave, skippedSave, VW_SAVE_SIZE), 0);
        EXPECT_EQ(std::memcmp(readSection, skippedSection, VW_SECTION_SIZE), 0);

        read.trace.clear();
        skipped.trace.clear();
        EXPECT_EQ(skipped.readAll(), read.readAll());
        // Once the data has ended, it stays ended.
        EXPECT_EQ(VwStreamNextTable(skipped.stream, skipped.proc), SO_BREAK_END_OF_DATA);
    }
}

TEST(ReadRecord, TheHostsOwnCallReadsOneRecordAndWalksNoChain) {
    FourTables f;
    VwStreamSection(f.s.stream, f.s.proc);
    const uint32_t next = f.s.proc->save.nextRecordPos;
    f.s.trace.clear();
    VwStreamReadRecord(f.s.stream, f.field(0, 2), f.s.proc);
    EXPECT_EQ(f.s.trace.text(), "int 11\nbreak 5 " + at(f.field(0, 2)) + " -> 0\n");
    EXPECT_EQ(f.s.proc->save.recordsRead, 1);
    EXPECT_EQ(f.s.proc->save.nextRecordPos, next);
    EXPECT_EQ(VwCharTell(f.s.stream), f.field(0, 2) + 4);
}

TEST(ReadLoop, AReadCountAlreadyPastTheRowCountEndsTheTable) {
    FourTables f;
    VwStreamSection(f.s.stream, f.s.proc);
    for (int i = 0; i < 3; ++i) VwStreamReadRecord(f.s.stream, f.field(0, 0), f.s.proc);
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.text(), "break 3 0 -> 1\n");
}

// A one-table database whose chain is bent by next pointers: the table ends without
// inventing records, and every call ends.
TEST(HostileChains, EndTheTableWithoutInventingRecords) {
    struct Case {
        const char* what;
        std::vector<int16_t> statuses;
        std::vector<int> next;  // per record: index of the record it points to; -1 as written,
                                // -2 past the end of the data file
        uint16_t rowCount;
        std::vector<int32_t> delivered;
    };
    const std::vector<Case> cases = {
        {"dead loop", {1, 0, 0}, {-1, 2, 1}, 5, {0}},
        {"live self loop", {1}, {0}, 65534, {0}},
        {"live pair loop", {1, 1}, {1, 0}, 65534, {0, 1}},
        {"loop back to the start", {1, 0, 1, 0}, {-1, -1, -1, 0}, 65534, {0, 2}},
        {"past the end", {1, 0}, {-1, -2}, 9, {0}},
        {"count beyond the chain", {1, 1}, {-1, -2}, 40000, {0, 1}},
    };
    for (const auto& c : cases) {
        Session s;
        rbs::writer::Database db;
        rbs::writer::Table t = table("T");
        for (size_t i = 0; i < c.statuses.size(); ++i)
            t.records.push_back(rec(static_cast<int32_t>(i), c.statuses[i]));
        t.rowCountOverride = c.rowCount;
        db.tables = {t};
        const rbs::writer::Files plain = rbs::writer::build(db);
        for (size_t i = 0; i < c.next.size(); ++i) {
            if (c.next[i] == -2)
                db.tables[0].records[i].nextOverride = plain.layout.dataEnd + 100;
            else if (c.next[i] >= 0)
                db.tables[0].records[i].nextOverride =
                    plain.layout.tables[0].records[c.next[i]].header;
        }
        testhost::add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        std::string expected;
        for (int32_t id : c.delivered) expected += "int " + std::to_string(id) + "\n";
        s.readAll();
        std::string got;
        for (const auto& line : s.trace.lines())
            if (line.rfind("int ", 0) == 0) got += line + "\n";
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(s.trace.lines().back(), "break 2 0 -> 1") << c.what;
    }
}

// A place restored at a record that leads to itself: the record is read once more from the
// place, as the host asked, and the walk after it knows its header.
TEST(HostileChains, ARestoredPlaceKnowsTheRecordItResumesAt) {
    Session s;
    rbs::writer::Database db;
    rbs::writer::Table t = table("T");
    t.records.push_back(rec(7, 1));
    t.rowCountOverride = 65534;
    db.tables = {t};
    db.tables[0].records[0].nextOverride =
        rbs::writer::build(db).layout.tables[0].records[0].header;
    testhost::add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    VwStreamSection(s.stream, s.proc);
    VwStreamTell(s.stream, s.proc);
    uint8_t save[VW_SAVE_SIZE], section[VW_SECTION_SIZE];
    VwGetData(save, s.proc);
    VwGetSectionData(section, s.proc);
    s.trace.answer = [](int16_t code, uint32_t) { return code == SO_BREAK_RECORD ? 0 : 1; };
    for (int round = 0; round < 2; ++round) {
        VwSetData(save, s.proc);
        VwSetSectionData(section, s.proc);
        VwStreamSeek(s.stream, s.proc);
        s.trace.clear();
        VwStreamRead(s.stream, s.proc);
        int records = 0;
        for (const auto& line : s.trace.lines()) records += line.rfind("int ", 0) == 0;
        EXPECT_EQ(records, 1) << round;
        EXPECT_EQ(s.trace.lines().back(), "break 2 0 -> 1") << round;
    }
}

TEST(HostileBlocks, ForeignSaveAndSectionBlocksDeliverNothingOutOfBounds) {
    FourTables f;
    VwStreamSection(f.s.stream, f.s.proc);
    f.s.proc->section.columnCount = 5000;  // as a restored block may claim
    f.s.proc->section.columns[199].type = 1;
    f.s.trace.answer = [](int16_t, uint32_t) { return 1; };
    f.s.trace.clear();
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.lines().size(), 201u);  // 200 fields and the break

    f.s.proc->save.tableIndex = 999;
    f.s.trace.clear();
    VwStreamSeek(f.s.stream, f.s.proc);
    VwStreamRead(f.s.stream, f.s.proc);
    EXPECT_EQ(f.s.trace.text(), "break 2 0 -> 1\n");
}

// Every column type with values, nulls and notes longer than a segment, across two tables
// with a system table and dead records between.
rbs::writer::Database every_type_database() {
    using rbs::writer::Money;
    using rbs::writer::Note;
    using rbs::writer::Null;
    using rbs::writer::Text;
    rbs::writer::Database db;
    db.settings.datePicture = "YYYY-MM-DD";
    db.settings.moneyOption = 2;
    db.systemTables = true;
    db.interleave = true;
    rbs::writer::Table all = table("EVERY", {{"INT", 1, 4},
                                             {"REAL", 2, 4},
                                             {"TEXT", 3, 9},
                                             {"DATE", 4, 4},
                                             {"TIME", 5, 4},
                                             {"MONEY", 6, 8},
                                             {"DOUBLE", 7, 8},
                                             {"NOTE", 8, 4}});
    all.records = {
        Record{.fields = {int32_t{-7}, 1.5f, Text{"Caf\x82 Au"}, int32_t{2451545}, uint32_t{86399},
                          Money{-123456}, 3.25, Note{std::string(300, 'n') + "  end   "}}},
        Record{
            .fields = {int32_t{1}, Null{}, Text{"dead"}, Null{}, Null{}, Null{}, Null{}, Note{"x"}},
            .status = 0},
        Record{.fields = {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}}},
        Record{.fields = {int32_t{2147483646}, -0.0f, Text{std::string(9, ' ')}, int32_t{0},
                          uint32_t{0}, Money{9999999999999999}, -1e300, Note{""}}},
    };
    rbs::writer::Table wide = table("WIDE", {{"LONG", 3, 300}, {"ID", 1, 4}});
    wide.records = {Record{.fields = {Text{std::string(130, 'w')}, int32_t{5}}},
                    Record{.fields = {Text{"short"}, Null{}}, .status = -1},
                    Record{.fields = {Null{}, int32_t{6}}}};
    db.tables = {all, wide};
    return db;
}

}  // namespace

// The whole trace of the every-type database, as checked in.
TEST(ReadLoop, EveryTypeReadsAsTheCheckedInTrace) {
    Session s;
    testhost::add_database(s.fs, every_type_database());
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    const std::string trace = s.readAll();
    const auto expected = testhost::checked_in_trace("every_type.trace", trace);
    ASSERT_TRUE(expected) << testhost::checked_in_path("every_type.trace");
    EXPECT_EQ(trace, *expected);
}

// A host that places fewer bytes than asked makes the buffer end inside fields and record
// headers at every offset: the values taken in place and those fetched across a refill are
// the same, so the trace is too.
TEST(ReadLoop, ShortHostReadsGiveTheSameTrace) {
    Session whole;
    testhost::add_database(whole.fs, every_type_database());
    ASSERT_EQ(whole.openDatabase("DB2.RBF"), VW_OK);
    const std::string expected = whole.readAll();
    // The structure file's blocks too: a block delivered in parts is read whole.
    for (const char* file : {"DB2.RBF", "DB1.RBF"}) {
        for (const uint32_t maxRead : {1u, 2u, 3u, 5u, 7u, 13u, 64u, 100u, 333u}) {
            SCOPED_TRACE(std::string(file) + ": reads of at most " + std::to_string(maxRead));
            Session s;
            testhost::add_database(s.fs, every_type_database());
            s.fs.maxRead = maxRead;
            s.fs.maxReadFile = file;
            ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
            EXPECT_EQ(s.readAll(), expected);
        }
    }
}
