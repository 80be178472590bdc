// SPDX-License-Identifier: MIT
// writer_test.cpp - checks the bytes the database writer puts down where a reader would
// take them: field encodings against the values they must decode to, note references
// against the characters they must reach, chains, directory blocks and the streamed path
// against the in-memory one. Expected bytes are written out by hand from the file format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "rbs_writer.h"

namespace {

using namespace rbs::writer;
using Bytes = std::vector<uint8_t>;

// Little-endian: the bytes 01 02 give 0x0201 = 513. at() throws past the end, so a wrong position
// fails the test instead of reading stray memory.
uint32_t get16(const Bytes& b, std::size_t at) { return b.at(at) | b.at(at + 1) << 8; }
// The low word comes first: 59 68 25 00 gives 0x6859 and 0x0025, together 0x00256859 = 2451545.
uint32_t get32(const Bytes& b, std::size_t at) {
    return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}
// Plain iterators, not checked as in get16: the n bytes from `at` must lie inside b.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + n);
}

// The table is the caller's first, so tests find it as layout.tables[0]. That index does not count
// system tables, even when they are written before it.
Database oneTable(std::vector<Column> columns, std::vector<Record> records) {
    Database db;
    db.tables.push_back(
        Table{.name = "T", .columns = std::move(columns), .records = std::move(records)});
    return db;
}

struct FieldCase {
    const char* what;
    Column column;
    Value value;
    // Its size is checked as well as its content: it is the width the field must take up in the
    // record.
    Bytes expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FieldCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class FieldBytes : public testing::TestWithParam<FieldCase> {};

// Builds a file with one record and reads the field back at the place the layout reports, so
// layout and bytes are checked against each other.
TEST_P(FieldBytes, LandInPlace) {
    const FieldCase& c = GetParam();
    // A marker column after the field shows that the field took exactly its bytes.
    const Files f = build(oneTable({c.column, {"END", type::Integer, 4}},
                                   {Record{.fields = {c.value, int32_t{0x0A0B0C0D}}}}));
    const RecordPlace& r = f.layout.tables[0].records[0];
    // The fields start ten bytes into the record: the link to the next record is at 0 and the
    // two-byte status at 8.
    EXPECT_EQ(r.fields[0], r.header + 10);
    EXPECT_EQ(slice(f.data, r.fields[0], c.expected.size()), c.expected);
    // The width may differ from the declared one: a text of 5 takes 6 bytes and a text of 2 takes
    // 4.
    EXPECT_EQ(r.fields[1], r.fields[0] + c.expected.size());
    // The marker has four different bytes, so a shift by even one byte shows.
    EXPECT_EQ(slice(f.data, r.fields[1], 4), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
}

const Column integer{"I", type::Integer, 4}, date{"D", type::Date, 4}, time{"T", type::Time, 4},
    real{"R", type::Real, 4}, dbl{"F", type::Double, 8}, money{"M", type::Money, 8};

// Money is four signed 16-bit words to base 10000, lowest first. 12345 is 1 * 10000 + 2345, so the
// words are 2345 (29 09) and 1 (01 00); negated they are D7 F6 and FF FF. Null is marked by 32767
// in word 1, which no amount reaches, as a word stays within 9999 either way. So -0.01, whose word
// 0 is FF FF as well, is still told from null by its word 1 of 0.
INSTANTIATE_TEST_SUITE_P(
    Writer, FieldBytes,
    testing::Values(
        FieldCase{"integer 513", integer, int32_t{513}, {0x01, 0x02, 0x00, 0x00}},
        FieldCase{"integer -2", integer, int32_t{-2}, {0xFE, 0xFF, 0xFF, 0xFF}},
        FieldCase{"integer null", integer, Null{}, {0xFF, 0xFF, 0xFF, 0x7F}},
        FieldCase{"date 2000-01-01", date, int32_t{2451545}, {0x59, 0x68, 0x25, 0x00}},
        FieldCase{"date null", date, Null{}, {0xFF, 0xFF, 0xFF, 0x7F}},
        FieldCase{"time 86400", time, uint32_t{86400}, {0x80, 0x51, 0x01, 0x00}},
        FieldCase{"time null is above 86400", time, Null{}, {0xFF, 0xFF, 0xFF, 0xFF}},
        FieldCase{"negative time code",
                  Column{"T", -type::Time, 4},
                  uint32_t{1},
                  {0x01, 0x00, 0x00, 0x00}},
        FieldCase{"real 1", real, 1.0f, {0x00, 0x00, 0x80, 0x3F}},
        FieldCase{"real null", real, Null{}, {0xFF, 0xFF, 0xFF, 0x7F}},
        FieldCase{"double 1", dbl, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        FieldCase{"double -2.5", dbl, -2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        FieldCase{"double null", dbl, Null{}, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        FieldCase{"money 123.45", money, Money{12345}, {0x29, 0x09, 0x01, 0, 0, 0, 0, 0}},
        FieldCase{"money -123.45: every word negated",
                  money,
                  Money{-12345},
                  {0xD7, 0xF6, 0xFF, 0xFF, 0, 0, 0, 0}},
        FieldCase{"money -0.01", money, Money{-1}, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
        FieldCase{"money of 16 digits",
                  money,
                  Money{1234567890123456},
                  {0x80, 0x0D, 0x34, 0x23, 0x2E, 0x16, 0xD2, 0x04}},
        FieldCase{"money of 16 digits, negative",
                  money,
                  Money{-1234567890123456},
                  {0x80, 0xF2, 0xCC, 0xDC, 0xD2, 0xE9, 0x2E, 0xFB}},
        FieldCase{
            "money null: word 1 is 32767", money, Null{}, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
        FieldCase{"odd text width is read one longer",
                  Column{"S", type::Text, 5},
                  Text{"AB"},
                  {'A', 'B', ' ', ' ', ' ', ' '}},
        FieldCase{"the widest text is not made longer", Column{"S", type::Text, INT16_MAX},
                  Text{"AB"},
                  [] {
                      // INT16_MAX is 32767, an odd width. Rounding it up as for width 5 would give
                      // 32768, which a signed 16-bit width cannot hold, so the expected field
                      // keeps 32767 bytes.
                      Bytes b(INT16_MAX, ' ');
                      b[0] = 'A';
                      b[1] = 'B';
                      return b;
                  }()},
        FieldCase{"text cut to its width",
                  Column{"S", type::Text, 4},
                  Text{"ABCDEF"},
                  {'A', 'B', 'C', 'D'}},
        FieldCase{"narrow text takes four bytes",
                  Column{"S", type::Text, 2},
                  Text{"OK"},
                  {'O', 'K', ' ', ' '}},
        FieldCase{
            "text null", Column{"S", type::Text, 6}, Null{}, {0xFF, 0xFF, ' ', ' ', ' ', ' '}},
        FieldCase{"unknown type code is text of 15",
                  Column{"S", 9, 2},
                  Text{"X"},
                  {'X', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
        FieldCase{"type code 0 is text of 15",
                  Column{"S", 0, 40},
                  Null{},
                  {0xFF, 0xFF, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}},
        FieldCase{"raw bytes as given",
                  money,
                  Raw{{0x10, 0x27, 0, 0, 0, 0, 0, 0}},
                  {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
        FieldCase{"short raw shifts what follows", integer, Raw{{0xAA}}, {0xAA}}),
    [](const testing::TestParamInfo<FieldCase>& i) {
        // googletest accepts only letters, digits and underscores here and needs unique names, so
        // two descriptions must differ in more than punctuation: "integer -2" becomes integer__2.
        std::string name = i.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// What a reader finds through a note reference: base + 2 * offset, for length bytes.
std::string noteAt(const Bytes& data, const RecordPlace& r, std::size_t field) {
    // A reference is two words, the offset and then the length. The offset counts two-byte units
    // from the record's byte 8, so an offset of 10 leads to header + 8 + 20.
    const uint32_t offset = get16(data, r.fields[field]);
    const auto length = static_cast<int16_t>(get16(data, r.fields[field] + 2));
    const std::size_t at = r.header + 8 + 2 * offset;
    // With offsets in units of two bytes, a note is even only if its record starts at an even
    // position.
    EXPECT_EQ(at % 2, 0u);
    EXPECT_EQ(at, r.notes[field]);
    return std::string(data.begin() + at, data.begin() + at + length);
}

TEST(Writer, NotesAreReachedFromTheirReferences) {
    // Five characters make the note after it need a filler byte, and 300 does not fit in one byte,
    // so both bytes of the length are tested.
    const std::string odd = "ABCDE", lng(300, 'x');
    const Column note{"N", type::Note, 4};
    // The text column between the notes shows that references are found by field position, not by
    // counting notes. The second record shows that offsets start again from its own header.
    const Files f =
        build(oneTable({note, {"S", type::Text, 3}, note, note, note},
                       {Record{.fields = {Note{odd}, Text{"abc"}, Note{lng}, Null{}, Note{""}}},
                        Record{.fields = {Note{"second"}, Null{}, Null{}, Null{}, Null{}}}}));
    const auto& recs = f.layout.tables[0].records;
    EXPECT_EQ(noteAt(f.data, recs[0], 0), odd);
    EXPECT_EQ(noteAt(f.data, recs[0], 2), lng);
    EXPECT_EQ(noteAt(f.data, recs[0], 3), "\xFF\xFF\xFF\xFF");  // the null note
    // An empty note differs from a null one: it has length 0, while the null note is four FF bytes
    // that the reference really reaches.
    EXPECT_EQ(noteAt(f.data, recs[0], 4), "");
    EXPECT_EQ(noteAt(f.data, recs[1], 0), "second");
    // Notes lie after the fields and before the next record.
    EXPECT_GT(recs[0].notes[0], recs[0].fields[4]);
    // Notes[2] is the 300-character one, so the next record must not begin before its last
    // character has been passed.
    EXPECT_GE(recs[1].header, recs[0].notes[2] + lng.size());
    EXPECT_EQ(recs[1].header % 2, 0u);
}

TEST(Writer, ChainsLinkLiveAndDeadRecordsAndEndAtZero) {
    Database db;
    db.interleave = true;
    const std::vector<Column> cols{{"I", type::Integer, 4}};
    // The statuses 1, 0, 5 and -1 cover both live and dead records; the expected count of 2 below
    // fits 1 and 5 as live.
    auto rec = [](int32_t v, int16_t status) { return Record{.fields = {v}, .status = status}; };
    db.tables.push_back(Table{
        .name = "A", .columns = cols, .records = {rec(1, 1), rec(2, 0), rec(3, 5), rec(4, -1)}});
    db.tables.push_back(Table{.name = "B", .columns = cols, .records = {rec(5, 1)}});
    db.tables.push_back(Table{.name = "EMPTY", .columns = cols});
    const Files f = build(db);
    // Stops before EMPTY, which has no first record to compare with.
    for (std::size_t t = 0; t < 2; ++t) {
        const TablePlace& p = f.layout.tables[t];
        // The directory entry holds the position of the first record at byte 32, and from there
        // the records link on. Dead ones stay in the chain, so the walk covers all four of A.
        EXPECT_EQ(get32(f.structure, p.entry + 32), p.records[0].header);
        for (std::size_t r = 0; r < p.records.size(); ++r)
            EXPECT_EQ(get32(f.data, p.records[r].header),
                      r + 1 < p.records.size() ? p.records[r + 1].header : 0u);
    }
    // Interleaved: B's record lies between A's first two.
    EXPECT_LT(f.layout.tables[1].records[0].header, f.layout.tables[0].records[1].header);
    EXPECT_EQ(get16(f.structure, f.layout.tables[0].entry + 28), 2u);  // live records only
    // The status word keeps the value as given, so 0 and -1 can still be told apart; -1 reads back
    // as 0xFFFF.
    EXPECT_EQ(get16(f.data, f.layout.tables[0].records[1].header + 8), 0u);
    EXPECT_EQ(get16(f.data, f.layout.tables[0].records[3].header + 8), 0xFFFFu);
    // A table without records points at the end of the data file, not at 0.
    EXPECT_EQ(get32(f.structure, f.layout.tables[2].entry + 32), f.data.size());
}

TEST(Writer, HeaderAndSettingsBlock) {
    Database db = oneTable({}, {});
    // Ten characters and 20 NULs fill the 30 bytes of the picture exactly, so the NULs must come
    // back as they are. The shorter time picture below is filled with blanks to its 20 bytes.
    db.settings.datePicture = std::string("DD.MM.YYYY") + std::string(20, '\0');
    db.settings.timePicture = "HH:MM";
    // Four different values, so that two options written in each other's place would show.
    db.settings.dateOption1 = 2;
    db.settings.dateOption2 = 0;
    db.settings.dateOption3 = 3;
    db.settings.moneyOption = 7;
    db.systemTables = true;
    const Files f = build(db);
    const Bytes& s = f.structure;
    // The settings block starts at byte 512, the base of the offsets used below.
    EXPECT_EQ(get16(s, 6), 512u);
    // Directory positions in the header count from 1: 1025 means byte 1024, and the column
    // directory is given in the same way.
    EXPECT_EQ(get16(s, 14), 1025u);
    EXPECT_EQ(get16(s, 16), f.layout.columnDirPos + 1);
    EXPECT_EQ(get16(s, 50), 8u);  // seven system tables and T
    EXPECT_EQ(std::string(s.begin() + 512 + 27, s.begin() + 512 + 57), db.settings.datePicture);
    EXPECT_EQ(std::string(s.begin() + 512 + 63, s.begin() + 512 + 83), "HH:MM               ");
    EXPECT_EQ((Bytes{s[512 + 57], s[512 + 59], s[512 + 61], s[512 + 99]}), (Bytes{2, 0, 3, 7}));
    // The name is filled with blanks to eight bytes. It is found through the layout, because seven
    // system tables come before it in the directory.
    EXPECT_EQ(
        std::string(s.begin() + f.layout.tables[0].entry, s.begin() + f.layout.tables[0].entry + 8),
        "T       ");
}

// Reads every column of every table the way a reader does: from the table's first column
// number, in 512-byte blocks that move on by 504 bytes after 28 columns, the last run
// included. Every block must lie wholly inside the file.
TEST(Writer, ColumnDirectoryBlocksAreWhole) {
    Database db;
    db.systemTables = true;
    // The counts sit at the edges of a 28-column block: 300 runs over many blocks, 28 fills one
    // exactly, 0 needs none and 29 puts one column into a second block.
    for (int n : {300, 28, 0, 29}) {
        Table t{.name = "W" + std::to_string(n)};
        for (int c = 0; c < n; ++c)
            t.columns.push_back({"C" + std::to_string(c), type::Integer, 4});
        t.records.push_back(Record{.fields = std::vector<Value>(n, Null{})});
        db.tables.push_back(t);
    }
    const Files f = build(db);
    const Bytes& s = f.structure;
    // Both positions count from 1, so 1 comes off to get a byte offset.
    const uint32_t tableDir = get16(s, 14) - 1, columnDir = get16(s, 16) - 1;
    for (uint32_t i = 0; i < get16(s, 50); ++i) {
        const uint32_t entry = tableDir + 42 * i;
        // Entries are 42 bytes apart, but a reader takes 512 bytes from each, so the last entry
        // needs enough file after it.
        ASSERT_LE(entry + 512, s.size());
        // The word at entry + 40 is the number of the table's first column, counted from 1, and a
        // column entry takes 18 bytes: column 29 starts 28 * 18 = 504 bytes into the directory.
        uint32_t p = columnDir + 18 * (get16(s, entry + 40) - 1);
        ASSERT_LE(p + 512, s.size());
        const uint32_t columns = get16(s, entry + 26);
        for (uint32_t c = 0, o = 0; c < columns; ++c) {
            if (i >= 7) {  // the caller's tables, after the system tables
                // Names take eight bytes with blanks at the end, so C299 is compared with four
                // blanks after it.
                EXPECT_EQ(std::string(s.begin() + p + o, s.begin() + p + o + 8),
                          ("C" + std::to_string(c) + "       ").substr(0, 8));
            }
            // 28 columns of 18 bytes make 504. This also runs after the last column of a table of
            // exactly 28, where no column follows but the next block must still be there in full.
            if ((o += 18) == 504) {
                p += 504, o = 0;
                ASSERT_LE(p + 512, s.size());
            }
        }
    }
    EXPECT_EQ(s.size() % 512, 0u);
}

TEST(Writer, PatchesAndCutsComeLast) {
    Database db = oneTable({{"I", type::Integer, 4}}, {Record{.fields = {int32_t{1}}}});
    // The first patch replaces the table count with 9, which does not match the one table written;
    // the second lies far beyond the data and must lengthen the file to 100001 bytes.
    db.patches = {{Patch::Structure, 50, {0x09, 0x00}}, {Patch::Data, 100000, {0xAB}}};
    // The cut at 600 is not a multiple of 512, so the length must not be rounded afterwards.
    db.truncateStructure = 600;
    const Files f = build(db);
    EXPECT_EQ(f.structure.size(), 600u);
    EXPECT_EQ(get16(f.structure, 50), 9u);
    EXPECT_EQ(f.data.size(), 100001u);
    EXPECT_EQ(f.data.back(), 0xAB);
}

TEST(Writer, RefusesWhatCannotBeWritten) {
    // Expects std::invalid_argument for content that cannot be stored; a failure to write the
    // files is a std::runtime_error, tested at the end.
    auto refused = [](Database db) { EXPECT_THROW(build(db), std::invalid_argument); };
    const std::vector<Column> m{{"M", type::Money, 8}};
    // 10000000000000000 has 17 digits, one more than four words to base 10000 can hold.
    refused(oneTable(m, {Record{.fields = {Money{10000000000000000}}}}));
    // A value of the wrong type for its column, and on the next line a record with fewer fields
    // than columns.
    refused(oneTable(m, {Record{.fields = {int32_t{1}}}}));
    refused(oneTable(m, {Record{}}));
    refused(oneTable({{"TOOLONGNAME", type::Integer, 4}}, {}));
    Database many;
    // 1600 entries of 42 bytes make 67200 bytes, more than the 16-bit positions in the header can
    // reach.
    many.tables.resize(1600, Table{.name = "X"});
    refused(many);
    // 65535 is the largest number a 16-bit word can hold, and it is already refused as a number of
    // records.
    refused(oneTable({{"I", type::Integer, 4}},
                     std::vector<Record>(65535, Record{.fields = {int32_t{1}}})));
}

// A file that cannot be opened gives no bytes, so a missing file shows up as a failed comparison.
Bytes readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

TEST(Writer, StreamedFilesEqualBuiltFiles) {
    Database db;
    db.systemTables = true;
    db.interleave = true;
    const std::vector<Column> cols{
        {"I", type::Integer, 4}, {"N", type::Note, 4}, {"S", type::Text, 7}};
    // Both ways of writing call this, so its result may depend on nothing but t and i. It sets the
    // fields and the status anew on each call, so a Record used again keeps nothing from before.
    auto make = [](std::size_t t, std::size_t i, Record& r) {
        // The note lengths run 0, 37, 74, 111 and so on, giving an empty note and both even and
        // odd lengths.
        r.fields = {static_cast<int32_t>(t * 100 + i), Note{std::string(i * 37 % 200, 'n')},
                    Text{std::to_string(i)}};
        // Records 0, 3, 6 and so on are dead, so the live count differs from the number of
        // records.
        r.status = i % 3 ? 1 : 0;
    };
    // An empty table between two of unequal length tests interleaving when one chain has run out.
    const std::vector<std::size_t> counts{5, 0, 12};
    // Copied once the flags are set and before any table is added: db keeps its tables without
    // records for streaming, while memory gets the same tables with them.
    Database memory = db;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        db.tables.push_back(Table{.name = "T" + std::to_string(t), .columns = cols});
        memory.tables.push_back(db.tables.back());
        for (std::size_t i = 0; i < counts[t]; ++i)
            make(t, i, memory.tables[t].records.emplace_back());
    }
    // The process number keeps test runs at the same time out of each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("rbs_writer_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    writeStreaming(db, counts, make, dir.string(), "S");
    write(memory, dir.string(), "M");
    const Files f = build(memory);
    // EXPECT lets the test go on after a difference, so the folder is still removed at the end.
    EXPECT_EQ(readFile(dir / "S1.RBF"), f.structure);
    EXPECT_EQ(readFile(dir / "S2.RBF"), f.data);
    EXPECT_EQ(readFile(dir / "M2.RBF"), f.data);
    EXPECT_EQ(readFile(dir / "S3.RBF").size(), 512u);
    std::filesystem::remove_all(dir);
}

TEST(Writer, UnwritableDirectoryIsAnError) {
    EXPECT_THROW(write(oneTable({}, {}), "/nonexistent/dir", "X"), std::runtime_error);
}

}  // namespace
