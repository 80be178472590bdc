// SPDX-License-Identifier: MIT
// rbs_writer.h - writes R:BASE databases (structure file, data file and the unread third
// file) from a plain description, for tests, fuzz seeds, benchmarks and the sample database.
//
// The description is close to the files: each struct below holds what one kind of entry
// on disk holds, in the order the reader meets it, and nothing is checked for sense beyond
// what is needed to lay the bytes out. Codes and counts that a real database would never
// hold (negative type codes, a row count that disagrees with the records, a next pointer
// into the void) are stored as given, so that readers can be tested against them.
//
// Invariants of every database written:
//   - the same description gives the same bytes, on any host: every number is put down
//     little-endian by shifts, every byte not described is zero (blanks in names, pictures
//     and text fields);
//   - record headers and note characters start at even data-file positions;
//   - the structure file is long enough that every 512-byte block the reader takes for
//     the described layout lies wholly inside it.
//
// Structure file (<base>1.<ext>):
//   0     header block, 512 bytes: u16 @6 settings block position, u16 @14 table directory
//         position + 1, u16 @16 column directory position + 1, u16 @50 table count
//   512   settings block, 512 bytes: date picture @27 (30 bytes), date option bytes @57,
//         @59, @61, time picture @63 (20 bytes), money option @99
//   1024  table directory, 42 bytes per table: name @0 (8), column count u16 @26, row count
//         u16 @28, first record header position in the data file u32 @32, number of the
//         first column in the column directory (from 1) i16 @40
//   then  column directory, 18 bytes per column, the tables' columns one after another in
//         table order: name @0 (8), type code i16 @10, width i16 @12
//   then  zeros, to a multiple of 512 and past the last block the reader takes.
//
// Data file (<base>2.<ext>):
//   0     64 zero bytes that nothing reads, so that no record lies at 0
//   64    records, each: u32 next record header position, 4 zero bytes, i16 status, the
//         fields in column order, then the characters of the record's notes (each at an
//         even position); the next record follows at the next even position.
//   The last record of a chain points to 0; the reader stops by the row count. A table
//   without records has its first record position at the end of the data file.
//
// Third file (<base>3.<ext>): 512 zero bytes; the reader never opens it.
#ifndef RBS_WRITER_H
#define RBS_WRITER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rbs::writer {

// Column type codes as stored. Any other int16_t may be stored too.
namespace type {
constexpr int16_t Integer = 1, Real = 2, Text = 3, Date = 4, Time = 5, Money = 6, Double = 7,
                  Note = 8;
}

// The settings block's display settings. A picture shorter than its field (30 bytes for
// the date, 20 for the time) is padded with blanks; one of exactly that length is written
// as it is, so NUL padding or a 30th character can be given.
struct Settings {
    std::string datePicture = "MM/DD/YY";
    std::string timePicture = "HH:MM:SS";
    uint8_t dateOption1 = 0;  // settings byte 57
    uint8_t dateOption2 = 0;  // settings byte 59
    uint8_t dateOption3 = 0;  // settings byte 61
    uint8_t moneyOption = 0;  // settings byte 99
};

// Names (tables and columns) are padded with blanks to 8 bytes; 8 bytes are kept as given.
struct Column {
    std::string name = {};
    int16_t type = rbs::writer::type::Text;
    int16_t width = 0;  // for text, the field's length; the reader takes it up to even (but
                        // 32767), min 4
};

// Field values. Which alternative a column takes is set by the absolute value of its type
// code: integer, date and time take int32_t or uint32_t (their bit pattern is stored);
// real float; double double; money Money; note Note; text, and every code outside 1..8,
// Text. Null and Raw fit every column.
struct Null {};
// The amount in its smallest unit, as stored: 12345 is 123.45 when two digits are cents.
// At most 16 decimal digits.
struct Money {
    int64_t amount = 0;
};
// Bytes as stored (no character set conversion): padded with blanks to the field's length,
// or cut to it.
struct Text {
    std::string bytes;
};
// A note's characters, placed after the record; at most 32767 bytes.
struct Note {
    std::string bytes;
};
// Bytes written in place of the field as they are, with no padding: a Raw of another
// length than the field shifts the fields after it.
struct Raw {
    std::vector<uint8_t> bytes;
};
using Value = std::variant<Null, int32_t, uint32_t, float, double, Money, Text, Note, Raw>;

// The structs a database is described with default every member (to empty, or to what the
// writer would store), so that a description names only what it sets, by designated
// initialisers: Table{.name = "T", .columns = {...}}.
struct Record {
    std::vector<Value> fields = {};  // one per column of the table
    int16_t status = 1;  // 1 and above is live; 0 and below is dead but stays in the chain
    std::optional<uint32_t> nextOverride = {};  // stored in place of the next record's position
};

struct Table {
    std::string name = {};
    std::vector<Column> columns = {};
    std::vector<Record> records = {};  // in chain order
    // Stored in place of what the writer would store: the number of live records (at most
    // 65534: the row count is an unsigned 16-bit number and 65535 marks a table to pass
    // over), the first record's position, the number of the table's first column, the
    // column count.
    std::optional<uint16_t> rowCountOverride = {};  // 65535 marks a table to pass over
    std::optional<uint32_t> firstRecordOverride = {};
    std::optional<int16_t> firstColumnOverride = {};
    std::optional<uint16_t> columnCountOverride = {};
};

// Bytes put at a place after everything is laid out; the file grows with zeros as needed.
struct Patch {
    enum File { Structure, Data } file = Structure;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes = {};
};

struct Database {
    Settings settings;
    std::vector<Table> tables;
    // Put the system tables a real database carries (SYSINFO, SYSRULES, SYSVIEWS, RULES,
    // VIEWS, FORMS, REPORTS, with a few records) in the directory before the tables above.
    bool systemTables = false;
    // Lay the records of all tables out in turn (the first of each table, then the second of
    // each, ...) as a database grown over time has them, instead of table after table.
    bool interleave = false;
    std::vector<Patch> patches;                 // applied in order, after the layout
    std::optional<uint32_t> truncateStructure;  // cut the file to this length, after patches
    std::optional<uint32_t> truncateData;
};

// Where the writer put things, before patches and cuts.
struct RecordPlace {
    uint32_t header = 0;           // data-file position of the record header
    std::vector<uint32_t> fields;  // of each field; fields[0] is header + 10
    std::vector<uint32_t> notes;   // of each field's note characters; 0 for other fields
};
struct TablePlace {
    uint32_t entry = 0;        // structure-file position of the table directory entry
    uint32_t columnEntry = 0;  // structure-file position of the first column's entry
    uint32_t firstRecord = 0;  // stored first record position
    std::vector<RecordPlace> records;
};
struct Layout {
    uint32_t settingsPos = 0, tableDirPos = 0, columnDirPos = 0;
    std::vector<TablePlace> tables;  // one per Database::tables entry, system tables left out
    uint32_t dataEnd = 0;            // data file length before patches
};

struct Files {
    std::vector<uint8_t> structure;
    std::vector<uint8_t> data;
    Layout layout;
};

// Lays the database out in memory. Throws std::invalid_argument for a description that
// cannot be written (a value that does not fit its column, a name longer than 8 bytes, a
// directory whose position does not fit the header's 16 bits, a note too far from its
// record, ...).
Files build(const Database& db);

// The number of bytes a column's field takes in a record, as the reader counts them.
std::size_t fieldSize(const Column& column);

// Builds the database and writes <base>1.<ext>, <base>2.<ext> and <base>3.<ext> into
// directory. Throws std::runtime_error when a file cannot be written.
void write(const Database& db, const std::string& directory, const std::string& baseName,
           const std::string& extension = "RBF");

// Makes record `index` of user table `table` (an index into Database::tables) into `out`.
// It is called twice for every record, once to measure and once to write, and must give
// the same record both times.
using RecordMaker = std::function<void(std::size_t table, std::size_t index, Record& out)>;

// Writes like write() a database too large to hold: user table t gets counts[t] records
// from make instead of Table::records, which must be empty, and the data file is written
// as it is made. Patches and cuts of the data file are refused (std::invalid_argument).
void writeStreaming(const Database& db, const std::vector<std::size_t>& counts,
                    const RecordMaker& make, const std::string& directory,
                    const std::string& baseName, const std::string& extension = "RBF");

}  // namespace rbs::writer

#endif
