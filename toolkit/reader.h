// SPDX-License-Identifier: MIT
// reader.h - a database read as sections of typed records: the API every host programs
// against.
//
// A Reader is one filter instance of its own (a Connection, connection.h) driven with the
// toolkit's output routines; it gives the protocol back as sections (a table's name and its
// columns, with kind and width) and records (one Value per column, values.h). A host opens
// a table by index or by name (tables.h), reads its records one at a time, goes back to its
// first record, and saves and restores places; a SQLite cursor or a GDAL layer maps each of
// these onto its own calls, and two Readers on one database (a self-join) share nothing.
//
// Both ways of reading share one mechanism, the break routine's answer:
//   - the pull cursor (nextSection, nextRecord) answers every record break with 1, so each
//     VwStreamRead call delivers one record and returns;
//   - the streaming visitor (stream) answers 0 and calls the visitor from inside the break
//     routine, so one VwStreamRead call reads a whole table.
// A record is assembled in storage the Reader reuses: one Value per column and one text
// buffer that every text segment of the record is appended to. No value costs an allocation
// or a virtual call; the visitor is called once per record. Values, text views and the
// Record stay valid until the next call on the Reader.
//
// Damage (damage.h): the Reader knows where the data file ends (Connection::events() counts
// the filter's reads that found no byte there), the stored row count of each table and the
// records it delivered. It watches each value of a record: a record whose own fields run
// past the end of the file is not delivered at all, a note whose characters lie past the
// end is null in a record that is delivered, and a table read to its end with fewer
// records than stored, or whose chain walk left the file, is noted too, in damage(). A
// chain that comes back to a record read already ends its table there (record_positions.h):
// no record is delivered twice, also in a read resumed at a place.
// Interior blanks: the filter trims each 128-byte text segment on its own; the Reader puts
// back the blanks of every segment that another follows, so a Value is the stored text.
//
// Places: tell() after any record (or at a section boundary) takes the filter's save and
// section blocks; seek() puts them back, so reading goes on from the same record, in this
// Reader or another one on the same database. An exception thrown by a visitor is held
// while the filter unwinds to its caller and thrown again from stream(): nothing unwinds
// through the filter.
#ifndef RBS_TOOLKIT_READER_H
#define RBS_TOOLKIT_READER_H

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection.h"
#include "damage.h"
#include "record_positions.h"
#include "values.h"
#include "vs_rbs.h"

namespace rbs {

// A column as its field definition announces it.
enum class ColumnType : uint8_t { Integer, Real, Double, Date, Time, Money, Text, Unknown };
const char* columnTypeName(ColumnType type);

struct Column {
    std::string name;  // the stored characters, trailing blanks removed (bytes as stored)
    ColumnType type = ColumnType::Unknown;
    int32_t width = 0;       // display width
    bool alignRight = false;  // numbers, dates, times, money
    FieldDef def{};           // as the filter announced it
};

struct Section {
    std::size_t index = 0;  // 0 for the database's first user table
    std::string name;       // trailing blanks removed, bytes as stored
    std::vector<Column> columns;
    // The row count of the table's directory entry, from the filter's section block. The
    // records actually read may be fewer (a chain that ends early or is damaged).
    uint32_t storedRows = 0;
};

struct Record {
    const Section* section = nullptr;
    uint64_t row = 0;        // 0 for the section's first record
    uint32_t position = 0;   // data-file position of the record's first field
    std::span<const Value> values;
};

class Reader;

// A place to come back to. Opaque to the host: the filter's two blocks and the Reader's own
// count of sections and rows. The section block (the table's catalog, nearly 3 KB) is the
// same at every place of one table, so the places of a table share one copy of it: a
// position index that keeps hundreds of places per table costs their save blocks alone.
struct Position {
    enum class Phase : uint8_t { BeforeSection, InSection, End };
    Phase phase = Phase::End;
    std::size_t sectionIndex = 0;
    uint64_t row = 0;
    std::shared_ptr<const Section> section;  // InSection
    std::vector<uint8_t> save;
    std::shared_ptr<const std::vector<uint8_t>> sectionBlock;
    std::shared_ptr<const Position> sectionStart;  // InSection: its first record, for rewind
    RecordPositions::Prefix chain;  // InSection: where the rows before it were read from
};

// What a scan learns of each table. Catalog: its start and section alone; the filter
// passes over its records without reading them (VwStreamNextTable), so a scan costs the
// catalog, whatever the tables hold. Records: its records are read too (with the value
// routines off), to count them, and the damage they hold is noted in the reader's damage().
enum class Scan : uint8_t { Catalog, Records };

// A table as a scan found it: where it starts (before its section is announced), its
// section, and the records read of it: known after a Scan::Records only, none after a
// Scan::Catalog (Section::storedRows is the catalog's count).
struct TableEntry {
    Position start;
    Section section;
    std::optional<uint64_t> rows;
};

// From where the reader stands (just opened: the whole database) to the end, or until
// `enough` is true of the tables found so far: each table's start and section, and with
// Scan::Records its records. The reader is left after the last table found.
using Enough = std::function<bool(const std::vector<TableEntry>&)>;
std::vector<TableEntry> scanTables(Reader& reader, Scan scan, const Enough& enough = {});

class Visitor {
public:
    enum class Next { Go, Skip, Stop };  // Skip: the rest of this section, unread
    virtual ~Visitor() = default;
    virtual Next section(const Section&) { return Next::Go; }
    virtual Next record(const Record&) = 0;
    virtual void sectionEnd(const Section&) {}
};

class Reader {
public:
    explicit Reader(const std::string& dataPath, const OpenOptions& options = {});
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next section, skipping what is left of the current one; null after the last.
    const Section* nextSection();
    // The current section's next record; null when the section is used up.
    const Record* nextRecord();
    // Leaves the rest of the current section unread: the filter goes on to the next table
    // by its catalog (VwStreamNextTable). Nothing of the rest is known, its damage neither.
    void skipSection();
    // Reads the rest of the current section without delivering it (value routines are
    // switched off meanwhile, so only the filter's decoding costs): rowsRead() is then the
    // records the table has, and damage() holds what is wrong in them.
    void countSection();
    // Reads everything from here to the end, or until the visitor stops.
    void stream(Visitor& visitor);

    // VwStreamTell and the two blocks; valid between calls, never inside a visitor.
    Position tell();
    void seek(const Position& position);

    // Called with the data-file position every `every` records, also while skipping.
    void onProgress(std::function<void(uint32_t position)> progress, uint32_t every = 4096);

    // Goes back to the current section's first record (nothing happens outside a section).
    void rewind();

    // Whether records carry their values (on when the Reader is made). Off, the filter hands
    // over no value and every value of a record is null, so that only its decoding costs: for
    // a host that wants the records alone (to count them, or to reach one further on).
    void deliverValues(bool on);

    // Every table of the database, found once by a Scan::Catalog (a table's start is only
    // reached through the ones before it: its chain starts where its directory entry in the
    // structure file says, which only the filter reads). The reader stays where it was.
    const std::vector<TableEntry>& tables();
    // Goes to the start of table `index` (Section::index) and announces it, as nextSection
    // does; null when the database has no such table.
    const Section* openTable(std::size_t index);

    // Records of the current section delivered or skipped so far.
    uint64_t rowsRead() const { return row_; }
    const Connection& connection() const { return connection_; }
    // What was found wrong in what was read so far (damage.h). A host adds what it finds
    // rendering values (value_text.h).
    const DamageLog& damage() const { return damage_; }
    DamageLog& damage() { return damage_; }
    const Section* currentSection() const { return current_.get(); }

private:
    friend struct ReaderRoutines;
    friend class ReadAhead;
    enum class Mode : uint8_t { Pull, Stream, Skip };

    void read(Mode mode);
    void announce();
    void useColumns();  // of current_
    void finishRecord(uint32_t position);
    void installValueRoutines(bool on);
    // Into damage(), or while a read ahead runs (read_ahead.h) into its journal, which hands
    // each note over with the record or section end it came before.
    void note(const Damage& d);
    Damage damageHere(Damage::Kind kind) const;  // in the current section, at row_
    bool streamPastFile();  // inside a record break: see reader.cpp
    void noteLoop(uint32_t position, uint64_t toRow);
    void checkWalkEnd();    // inside a record break: see reader.cpp
    void leaveLoopedTable();
    void noteCatalogEnd();

    bool valuesOn_ = true;  // deliverValues
    Position first_;  // before the first section
    std::shared_ptr<const Position> sectionStart_;  // the current section's first record
    std::vector<TableEntry> tables_;
    bool scanned_ = false;
    Position::Phase phase_ = Position::Phase::BeforeSection;
    Mode mode_ = Mode::Pull;
    std::size_t nextIndex_ = 0;  // of the section VwStreamSection announces next
    std::shared_ptr<const Section> current_;
    std::shared_ptr<Section> announcing_;
    std::vector<Kind> kinds_;  // per column of the current section
    std::vector<Value> values_;
    // The record's text, value after value: its first textSize_ bytes (the string's own size
    // is the room made so far).
    std::string text_;
    std::size_t textSize_ = 0;
    std::size_t column_ = 0;
    std::size_t lastText_ = 0;
    uint64_t row_ = 0;
    uint64_t breaks_ = 0;  // record breaks of the current section, cut records included
    Record record_;
    bool haveRecord_ = false;
    bool stopRequested_ = false;
    bool skipRequested_ = false;
    bool sawBreak_ = false;
    Visitor* visitor_ = nullptr;
    std::exception_ptr error_;
    std::function<void(uint32_t)> progress_;
    uint32_t progressEvery_ = 4096;
    uint32_t progressCount_ = 0;
    DamageLog damage_;
    std::vector<Damage>* journal_ = nullptr;  // see note()
    RecordPositions positions_;  // of the current section's rows read so far
    bool loopEnded_ = false;     // a record break found the chain back at a row read already
    // Connection::events().dataReadsPastEnd after the latest value (or break); per column of
    // the record read so far, whether its value took bytes past the end.
    uint64_t pastEndAtValue_ = 0;
    std::vector<uint8_t> pastEndColumns_;
    bool anyPastEnd_ = false;
    std::size_t lastValue_ = 0;  // the column of the latest value
    std::size_t skippedColumn_ = 0;  // of the next value that is not delivered
    std::vector<uint8_t> scratch_;  // a save block (streamPastFile) or a section block (tell)
    Connection connection_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_READER_H
