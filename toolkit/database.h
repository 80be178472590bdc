// database.h - a database opened through the filter, read as sections of typed records.
//
// Connection is the filter session a viewer holds for one database: the loaded filter, an
// instance record, the data file's BlockFile wrapped by VwLocalUp, the host's output routines
// installed, and VwStreamOpen's result turned into an Error. Hosts that want the raw protocol
// (the trace command) install their own routines on it.
//
// Reader drives a Connection with the toolkit's output routines and gives the protocol back
// as sections (name, columns) and records (one Value per column). Both ways of reading share
// one mechanism, the break routine's answer:
//   - the pull cursor (nextSection, nextRecord) answers every record break with 1, so each
//     VwStreamRead call delivers one record and returns;
//   - the streaming visitor (stream) answers 0 and calls the visitor from inside the break
//     routine, so one VwStreamRead call reads a whole table.
// A record is assembled in storage the Reader reuses: one Value per column and one text
// buffer that every text segment of the record is appended to. No value costs an allocation
// or a virtual call; the visitor is called once per record. Values, text views and the
// Record stay valid until the next call on the Reader.
//
// Places: tell() after any record (or at a section boundary) takes the filter's save and
// section blocks; seek() puts them back, so reading goes on from the same record, in this
// Reader or another one on the same database. An exception thrown by a visitor is held
// while the filter unwinds to its caller and thrown again from stream(): nothing unwinds
// through the filter.
#ifndef RBS_TOOLKIT_DATABASE_H
#define RBS_TOOLKIT_DATABASE_H

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filter_library.h"
#include "posix_block_file.h"
#include "vs_rbs.h"

namespace rbs {

// The file type id for a data file: 1211 for the .RBS files of "RBase 5000", else 1210.
uint16_t fileTypeFor(const std::string& dataPath);

struct OpenOptions {
    std::string filterPath;  // empty: search (filter_library.h)
    uint16_t fileId = 0;     // 0: fileTypeFor(the data file)
};

class Connection {
public:
    using Routines = std::span<const std::pair<int16_t, SoRoutine>>;

    // Opens the data file, installs routines with user1 as the first user word and opens the
    // database. Throws Error: NoSuchFile, Unreadable, NameTooLong, NotDatabase, NoStructure,
    // FilterMissing, OutOfMemory.
    Connection(const std::string& dataPath, const OpenOptions& options, Routines routines,
               uintptr_t user1);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const FilterRoutines& rtn() const { return lib_->rtn(); }
    const FilterLibrary& library() const { return *lib_; }
    RbsProc* proc() const { return proc_; }
    CharStream* stream() const { return stream_; }
    const std::string& dataPath() const { return dataPath_; }
    uint64_t dataSize() const { return dataSize_; }
    uint16_t fileId() const { return fileId_; }
    const FilterInfo& info() const { return info_; }
    const FileEvents& events() const { return events_; }
    // Throws Unreadable when a read of a database file failed since the open.
    void checkReads() const;

private:
    std::shared_ptr<const FilterLibrary> lib_;
    std::string dataPath_;
    uint64_t dataSize_ = 0;
    uint16_t fileId_ = 0;
    FileEvents events_;
    BlockFile block_ = nullptr;
    RbsProc* proc_ = nullptr;
    CharStream* stream_ = nullptr;
    bool open_ = false;
    FilterInfo info_{};
};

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
};

using Bcd = std::array<uint8_t, 8>;  // the money value's packed decimal, as delivered

enum class Kind : uint8_t { Null, Integer, Real, Double, Date, Time, Money, Text };

struct Value {
    Kind kind = Kind::Null;
    union {
        int32_t integer;  // Integer, and Date: the stored day number
        uint32_t time;    // seconds of the day, 0 to 86400
        float real;
        double real8;     // Double
        Bcd money;
        struct {
            uint32_t offset, size;
        } textRef;  // the toolkit's own bookkeeping
    };
    std::string_view text;  // Text: the bytes as stored, in the database's code page

    Value() : integer(0) {}
};

struct Record {
    const Section* section = nullptr;
    uint64_t row = 0;        // 0 for the section's first record
    uint32_t position = 0;   // data-file position of the record's first field
    std::span<const Value> values;
};

// A place to come back to. Opaque to the host: the filter's two blocks and the Reader's own
// count of sections and rows.
struct Position {
    enum class Phase : uint8_t { BeforeSection, InSection, End };
    Phase phase = Phase::End;
    std::size_t sectionIndex = 0;
    uint64_t row = 0;
    std::shared_ptr<const Section> section;  // InSection
    std::vector<uint8_t> save, sectionBlock;
};

class Visitor {
public:
    enum class Next { Go, Skip, Stop };  // Skip: the rest of this section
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
    // Reads the rest of the current section without delivering it (value routines are
    // switched off meanwhile, so only the filter's decoding costs).
    void skipSection();
    // Reads everything from here to the end, or until the visitor stops.
    void stream(Visitor& visitor);

    // VwStreamTell and the two blocks; valid between calls, never inside a visitor.
    Position tell();
    void seek(const Position& position);

    // Called with the data-file position every `every` records, also while skipping.
    void onProgress(std::function<void(uint32_t position)> progress, uint32_t every = 4096);

    // Records of the current section delivered or skipped so far.
    uint64_t rowsRead() const { return row_; }
    const Connection& connection() const { return connection_; }
    const Section* currentSection() const { return current_.get(); }

private:
    friend struct ReaderRoutines;
    enum class Mode : uint8_t { Pull, Stream, Skip };

    void read(Mode mode);
    void announce();
    void useColumns();  // of current_
    void finishRecord(uint32_t position);
    void installValueRoutines(bool on);

    Position::Phase phase_ = Position::Phase::BeforeSection;
    Mode mode_ = Mode::Pull;
    std::size_t nextIndex_ = 0;  // of the section VwStreamSection announces next
    std::shared_ptr<const Section> current_;
    std::shared_ptr<Section> announcing_;
    std::vector<Kind> kinds_;  // per column of the current section
    std::vector<Value> values_;
    std::string text_;
    std::size_t column_ = 0;
    std::size_t lastText_ = 0;
    uint64_t row_ = 0;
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
    Connection connection_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_DATABASE_H
