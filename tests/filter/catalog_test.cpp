// SPDX-License-Identifier: MIT
// catalog_test.cpp - the structure file: header and settings blocks, the table search and
// the column directory, read through a writer-made database and the test host.
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/database.h"
#include "host/session.h"

namespace {

using testhost::add_database;
using testhost::Session;
using testhost::table;

// One date and time picture pair with the flags and widths that opening a database with it must
// leave in the instance record.
struct PictureCase {
    std::string datePicture, timePicture;
    uint32_t dateFlags;
    int16_t dateWidth, timeWidth;
};

TEST(Settings, DatePicturesGiveFlagsAndWidths) {
    // 30 bytes in all. The expected width is 29, so a NUL counts as a character where a blank
    // would be trimmed, and the 30th byte never adds to the width.
    const std::string nulPadded = std::string("MM/DD/YY") + std::string(22, '\0');
    const std::string wide = "MM/DD/YY" + std::string(20, ' ') + "X ";       // 29th not blank
    // The Y stands at position 30, past the 29 that the width covers. The width stays 5, yet the
    // flags match those of MM/DD/YY, because the flag scan reads all 30 characters.
    const std::string thirtieth = "MM/DD" + std::string(24, ' ') + "Y";      // 30th counted
    const std::string sepThirtieth = "YYMMDD" + std::string(23, 'D') + "-";  // separator
    // Rows differ in one feature at a time: MMM gives 0x2000 where MM gives 0x4000, YYYY gives
    // 0x8000 where YY gives 0x10000, and the separators /, -, . and none give 0x100, 0x200, 0x400
    // and 0x800. Pictures shorter than three characters fall back to width 15 for dates and 12 for
    // times, while DD alone still sets its flag. Lower-case letters match nothing, so mm/dd/yy has
    // flags 0 but keeps width 8.
    const std::vector<PictureCase> cases = {
        {"MM/DD/YY", "HH:MM:SS", 0x200000 | 0x4000 | 0x10000 | 0x100, 8, 8},
        {"DD-MMM-YYYY", "HH:MM", 0x200000 | 0x2000 | 0x8000 | 0x200, 11, 5},
        {"YYYY.MM.DD", "", 0x200000 | 0x4000 | 0x8000 | 0x400, 10, 12},
        {"YYYYMMDD", "HH:MM:SS" + std::string(11, ' ') + "X", 0x200000 | 0x4000 | 0x8000 | 0x800, 8,
         8},
        {"", "HH", 0x800, 15, 12},
        {"DD", "HHH", 0x200000 | 0x800, 15, 3},
        {"MMM", "HH:MM:SS", 0x2000 | 0x800, 3, 8},
        {"mm/dd/yy", "HH:MM:SS", 0, 8, 8},
        {wide, "HH:MM:SS", 0x200000 | 0x4000 | 0x10000 | 0x100, 29, 8},
        {thirtieth, "HH:MM:SS", 0x200000 | 0x4000 | 0x10000 | 0x100, 5, 8},
        {sepThirtieth, "HH:MM:SS", 0x200000 | 0x4000 | 0x10000 | 0x200, 29, 8},
        {nulPadded, "HH:MM:SS", 0x200000 | 0x4000 | 0x10000 | 0x100, 29, 8},
    };
    for (const auto& c : cases) {
        Session s;
        rbs::writer::Database db;
        db.settings.datePicture = c.datePicture;
        db.settings.timePicture = c.timePicture;
        // A user table is needed even though only settings are checked, since an open that finds
        // none fails.
        db.tables = {table("T")};
        add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK) << c.datePicture;
        EXPECT_EQ(s.proc->work.dateFlags, c.dateFlags) << c.datePicture;
        EXPECT_EQ(s.proc->work.dateWidth, c.dateWidth) << c.datePicture;
        EXPECT_EQ(s.proc->work.timeWidth, c.timeWidth) << c.timePicture;
    }
}

TEST(Settings, OptionBytesAndMoneyOption) {
    struct Case {
        uint8_t o1, o2, o3, money;
        uint16_t dateOption;
    };
    // The first option lands in bits 6 and 7 (2 gives 0x80), the second in bits 3 and 4 (1 gives
    // 0x08), the third in bits 9 and 10 (3 gives 0x600). Values of 4 and 255 in the last two add
    // nothing instead of spilling into neighbouring bits. The money option is passed on unchanged,
    // 255 included.
    for (const Case& c : {Case{2, 0, 3, 7, 0x80 | 0x600}, Case{1, 1, 1, 0, 0x40 | 0x08 | 0x200},
                          Case{3, 2, 4, 255, 0xC0 | 0x10}, Case{0, 4, 255, 1, 0}}) {
        Session s;
        rbs::writer::Database db;
        db.settings.dateOption1 = c.o1;
        db.settings.dateOption2 = c.o2;
        db.settings.dateOption3 = c.o3;
        db.settings.moneyOption = c.money;
        db.tables = {table("T")};
        add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        EXPECT_EQ(s.proc->work.dateOption, c.dateOption);
        EXPECT_EQ(s.proc->work.moneyOption, c.money);
    }
}

TEST(Settings, DirectoryPositionsAreStoredPlusOne) {
    Session s;
    rbs::writer::Database db;
    db.tables = {table("T")};
    // A stored 1 is position 0; a stored 0 wraps to the last position.
    db.patches = {{rbs::writer::Patch::Structure, 14, {1, 0}},
                  {rbs::writer::Patch::Structure, 16, {0, 0}}};
    add_database(s.fs, db);
    // Attaching and opening are done separately here because the result of the open is not
    // asserted; only the two positions taken from the header matter.
    s.attach("DB2.RBF");
    // Nothing is tested for plausibility: table 0 is now read from the header block.
    s.open = VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB2.RBF", &s.info, s.proc) == VW_OK;
    EXPECT_EQ(s.proc->work.tableDirPos, 0u);
    EXPECT_EQ(s.proc->work.columnDirPos, 0xFFFFFFFFu);
}

TEST(Settings, UnreachableSettingsBlockFailsTheOpenButKeepsTheHeaderFields) {
    Session s;
    rbs::writer::Database db;
    db.tables = {table("A"), table("B")};
    const auto files = add_database(s.fs, db);
    s.attach("DB2.RBF");
    // The next seek fails. It is the first one the open makes, and the header fields have been
    // filled by then, so they survive while the date width is still at its cleared 0.
    s.fs.fail(testhost::Op::Seek, 1);
    EXPECT_EQ(VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB2.RBF", &s.info, s.proc),
              VW_OPEN_NOT_THIS_FORMAT);
    EXPECT_EQ(s.proc->work.tableCount, 2);
    EXPECT_EQ(s.proc->work.tableDirPos, files.layout.tableDirPos);
    EXPECT_EQ(s.proc->work.dateWidth, 0);
    EXPECT_EQ(s.fs.openHandles(), 1);  // only the host's data file
}

// Sets the row count stored in the directory without needing that many records. 65535 is the bit
// pattern of -1, the mark of an entry to pass over.
rbs::writer::Table rows(rbs::writer::Table t, uint16_t count) {
    t.rowCountOverride = count;
    return t;
}

// The expected index is the entry's place in the stored directory, not its rank among user tables:
// after SYSINFO and RULES, ORDERS is 2. A count of 0 does not hide a table, and the name
// comparison is case-sensitive, so sysinfo is a user table. Loaded names are padded with blanks to
// eight characters.
TEST(TableSearch, PassesOverSystemTablesAndEntriesMarkedMinusOne) {
    struct Case {
        std::vector<rbs::writer::Table> tables;
        int expectedIndex;  // -1: no user table, the open fails
        const char* expectedName;
    };
    const std::vector<Case> cases = {
        {{table("SYSINFO"), table("CUSTOMER"), table("ORDERS")}, 1, "CUSTOMER"},
        {{rows(table("GONE"), 65535), table("KEPT")}, 1, "KEPT    "},
        {{rows(table("EMPTY"), 0), table("NEXT")}, 0, "EMPTY   "},
        {{rows(table("SYSINFO"), 65535), table("USER")}, 1, "USER    "},
        {{table("SYSINFO"), table("RULES"), table("ORDERS")}, 2, "ORDERS  "},
        {{table("sysinfo")}, 0, "sysinfo "},
        {{table(std::string("SYSLO\0\0\0", 8))}, 0, nullptr},
        {{table("VIEWS"), table("SYSLABEL"), rows(table("LAST"), 65535)}, -1, nullptr},
        {{}, -1, nullptr},
    };
    for (const auto& c : cases) {
        Session s;
        rbs::writer::Database db;
        db.tables = c.tables;
        add_database(s.fs, db);
        const int32_t result = s.openDatabase("DB2.RBF");
        if (c.expectedIndex < 0) {
            EXPECT_EQ(result, VW_OPEN_NOT_THIS_FORMAT);
            EXPECT_EQ(s.fs.openHandles(), 1);  // the structure file was closed again
            // The search has run off the end: 3 for the three skipped tables, 0 for the empty
            // directory.
            EXPECT_EQ(s.proc->save.tableIndex, s.proc->work.tableCount);
            continue;
        }
        ASSERT_EQ(result, VW_OK);
        EXPECT_EQ(s.proc->save.tableIndex, c.expectedIndex);
        EXPECT_EQ(s.proc->section.sectionTable, c.expectedIndex);
        if (c.expectedName != nullptr) {
            EXPECT_STREQ(s.proc->save.tableName, c.expectedName);
        }
    }
}

TEST(TableSearch, AnIndexAtOrPastTheEndReadsNothing) {
    // With three tables, 3 is the first index past the end, 4 lies beyond it, and 65535 is the
    // largest value the index can hold.
    for (uint16_t index : {3, 4, 65535}) {
        Session s;
        rbs::writer::Database db;
        db.tables = {table("A"), table("B"), table("C")};
        add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        // Drops the calls made by the open, so that whatever remains in the log comes from
        // get_table_info alone.
        s.fs.clearLog();
        s.proc->save.tableIndex = index;
        EXPECT_EQ(get_table_info(s.proc), -1);
        EXPECT_TRUE(s.fs.log().empty());
    }
}

std::vector<rbs::writer::Column> columns(int n) {
    std::vector<rbs::writer::Column> out;
    for (int i = 0; i < n; ++i) out.push_back({"C" + std::to_string(i), 1, 4});
    return out;
}

// Keeps the seek mode and position of each seek on the structure file: 13 is the length of "seek
// DB1.RBF " with its trailing blank, which leaves for instance "0 504".
std::vector<std::string> structure_seeks(const testhost::MemFs& fs) {
    std::vector<std::string> out;
    for (const auto& line : fs.log())
        if (line.rfind("seek DB1.RBF", 0) == 0) out.push_back(line.substr(13));
    return out;
}

TEST(ColumnDirectory, IsReadThroughA504ByteWindow) {
    struct Case {
        int columns;
        std::vector<uint32_t> windows;  // offsets from the first column's entry
    };
    // An entry takes 18 bytes, so 28 fill a window exactly. The next window is fetched as soon as
    // one is used up, before checking whether columns remain: 28 columns cost a second read at 504
    // and 56 a third at 1008, while 27 stay within the first.
    for (const Case& c :
         {Case{27, {0}}, Case{28, {0, 504}}, Case{30, {0, 504}}, Case{56, {0, 504, 1008}}}) {
        Session s;
        rbs::writer::Database db;
        db.tables = {table("FIRST"), table("WIDE", columns(c.columns))};
        // Marks the first table as one to pass over, so the search moves on to WIDE and its column
        // windows are the ones logged.
        db.tables[0].rowCountOverride = 65535;
        const auto files = add_database(s.fs, db);
        ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
        const uint32_t p = files.layout.tables[1].columnEntry;
        // Three seeks come before the first column window, hence the windows are compared from
        // index 3 on.
        const auto seeks = structure_seeks(s.fs);
        // header, settings, two table entries, then the column windows
        ASSERT_EQ(seeks.size(), 3 + c.windows.size()) << c.columns;
        for (size_t i = 0; i < c.windows.size(); ++i)
            EXPECT_EQ(seeks[3 + i], "0 " + std::to_string(p + c.windows[i])) << c.columns;
        ASSERT_EQ(s.proc->section.columnCount, c.columns);
        // Every name is compared, since an error in stepping from one window to the next would
        // show at the columns around the edge.
        for (int i = 0; i < c.columns; ++i)
            ASSERT_EQ(
                std::string(s.proc->section.columns[i].name),
                "C" + std::to_string(i) + std::string(8 - ("C" + std::to_string(i)).size(), ' '));
    }
}

// Only the loaded entries are capped. The stored count stays 300, and leaving out 100 columns does
// not change the catalogEnd value from that of a whole catalog.
TEST(ColumnDirectory, ATableOfMoreThan200ColumnsLoadsItsFirst200) {
    Session s;
    rbs::writer::Database db;
    db.tables = {table("HUGE", columns(300))};
    add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    EXPECT_EQ(s.proc->section.columnCount, 200);
    EXPECT_STREQ(s.proc->section.columns[199].name, "C199    ");
    EXPECT_EQ(s.proc->section.storedColumns, 300);  // the count, beside the 200 entries
    EXPECT_EQ(s.proc->section.catalogEnd, kCatalogWhole);
}

TEST(ColumnDirectory, TypesAndWidthsAreNormalised) {
    struct Case {
        int16_t type, width;
        int16_t loadedType, loadedWidth;
    };
    // The database keeps the writer's default settings, so these widths must follow if the default
    // pictures change.
    const int16_t dateWidth = 8, timeWidth = 8;  // MM/DD/YY and HH:MM:SS
    // Type 3 rounds its width up to even (5 gives 6, -5 gives -4), except that 32767 stays because
    // 32768 does not fit in 16 bits. The other known types ignore the stored width, and 4 and 5
    // take theirs from the pictures. A negative known type keeps its sign; an unknown one,
    // whatever its sign, becomes type 3 of width 15.
    const std::vector<Case> cases = {
        {1, 0, 1, 10},        {2, 99, 2, 8},      {3, 5, 3, 6},         {3, 1, 3, 2},
        {3, 8, 3, 8},         {-3, 7, -3, 8},     {4, 1, 4, dateWidth}, {-4, 0, -4, dateWidth},
        {5, 0, 5, timeWidth}, {6, 1, 6, 15},      {-6, 1, -6, 15},      {7, 3, 7, 15},
        {8, 1000, 8, 25},     {0, 9, 3, 15},      {9, 9, 3, 15},        {-9, 9, 3, 15},
        {32767, 1, 3, 15},    {-32768, 1, 3, 15}, {3, 32767, 3, 32767}, {3, -5, 3, -4},
    };
    std::vector<rbs::writer::Column> cols;
    for (size_t i = 0; i < cases.size(); ++i)
        cols.push_back({"C" + std::to_string(i), cases[i].type, cases[i].width});
    Session s;
    rbs::writer::Database db;
    db.tables = {table("T", cols)};
    add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(s.proc->section.columns[i].type, cases[i].loadedType) << i;
        EXPECT_EQ(s.proc->section.columns[i].width, cases[i].loadedWidth) << i;
    }
}

// Read as a signed 16-bit number, 40000 would be -25536. Only 65535 marks an entry to pass over,
// so this table must load with its full count.
TEST(TableDirectory, RowCountsAreUnsigned) {
    Session s;
    rbs::writer::Database db;
    db.tables = {rows(table("BIG"), 40000)};
    add_database(s.fs, db);
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    EXPECT_EQ(s.proc->section.rowCount, 40000);
}

}  // namespace
