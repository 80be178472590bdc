// SPDX-License-Identifier: MIT
// damage.h - what a Reader found wrong in a database, as plain records every host reports
// its own way (the command as lines on stderr and an exit code, a GDAL driver as warnings,
// Python as warnings or exceptions).
//
// One Damage per kind per table: the first occurrence in full (row, column, byte offset,
// stored number where the kind has one) and how many times the kind was met in that table.
// The kinds:
//   RecordCut        the data file ends inside a record (its fields or a note of it): the
//                    record is not delivered, since part of it would be bytes that are not
//                    in the file. offset: the record's first field.
//   NotePastEnd      a note whose characters lie past the end of the data file, in a record
//                    that is whole: the note is null. offset: the record's first field.
//   ChainLeavesFile  the table's chain of records goes on past the end of the data file.
//                    offset: the record after which it does (or none: the table's first).
//   ChainLoops       the table's chain of records comes back to a record read already: the
//                    table ends there, so that no record is delivered twice. row: the rows
//                    read; stored: the row the chain comes back to; offset: its first field.
//   ColumnsCut       the structure file ends inside the table's column entries (or before
//                    them): the columns it holds are read. stored: the stored count; column: the first not read.
//   ColumnsOver      the table's entry stores more columns than a section holds (200): the
//                    first 200 are read. stored: the stored count; column: the first not read.
//   DirectoryCut     the structure file ends inside the table directory: the tables before
//                    are read, no further one. table: the tables read (the one not there).
//   RowsMissing      fewer records were read than the table's directory entry stores (a
//                    chain that ends early, loops, or leaves the file, or cut records).
//                    stored: the stored row count; row: the records read.
//   BadMoney         a money value that is not a packed decimal (a nibble above 9).
//   DateOutOfRange   a date outside the years 1 to 9999. stored: its day number.
// Invariants: rows are 0-based as in Record::row, columns index Section::columns, and a
// record is never both delivered and reported cut.
#ifndef RBS_TOOLKIT_DAMAGE_H
#define RBS_TOOLKIT_DAMAGE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rbs {

class Codepage;

struct Damage {
    enum class Kind : uint8_t {
        RecordCut, NotePastEnd, ChainLeavesFile, ChainLoops, ColumnsCut, ColumnsOver, DirectoryCut,
        RowsMissing, BadMoney, DateOutOfRange
    };
    static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    static constexpr uint64_t kNoOffset = static_cast<uint64_t>(-1);

    Kind kind = Kind::RecordCut;
    std::size_t table = 0;    // Section::index
    std::string tableName;    // bytes as stored
    uint64_t row = 0;
    std::size_t column = kNoColumn;
    std::string columnName;   // bytes as stored; empty without a column
    uint64_t offset = kNoOffset;  // in the data file
    int64_t stored = 0;  // RowsMissing: the stored row count; ChainLoops: the row it comes
                         // back to; DateOutOfRange: the day number
    uint64_t count = 1;       // occurrences of this kind in this table
};

class DamageLog {
public:
    // Keeps d as its table's entry of its kind, or counts it in the one there. Occurrences
    // are met in row order, so one at or before the last counted (the table read again) is
    // not counted again.
    void note(const Damage& d);
    const std::vector<Damage>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // The tables with damage.
    std::size_t tables() const;

private:
    struct Last {
        uint64_t row;
        std::size_t column;
    };
    std::vector<Damage> entries_;
    std::vector<Last> last_;  // per entry: the latest occurrence counted
    std::map<std::pair<std::size_t, Damage::Kind>, std::size_t> index_;  // into entries_
};

// One sentence about d, names converted to UTF-8: "table PEOPLE: 1 of 3 stored rows read".
std::string describe(const Damage& d, const Codepage& codepage);

}  // namespace rbs

#endif  // RBS_TOOLKIT_DAMAGE_H
