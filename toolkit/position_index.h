// SPDX-License-Identifier: MIT
// position_index.h - places within one table, taken while it is read, to start later reads
// near the record they want instead of at the table's first record (the SQLite module's
// cursors, the GDAL driver's layers, the Python module's rows).
//
// A cursor that is about to read record `row` offers its place when the row is a multiple
// of the index's spacing; the index keeps it if it has none for that row. Its size is
// bounded: when it holds kMost places it keeps every other one and doubles the spacing, so a
// table of any size costs at most kMost saved places (each about 150 bytes: the filter's save
// block and the index's own, and a pointer per 1024 rows before it to the record positions
// they share; the places of one table share its section block, reader.h) and a read starts
// at most one spacing before the record it wants.
//
// Places serve reads that start within a table (an offset, a row by number). A table read
// from its first row to its end, and never from within, lets its places go, so that a
// database of many tables read once in order costs no more memory than one table.
#ifndef RBS_TOOLKIT_POSITION_INDEX_H
#define RBS_TOOLKIT_POSITION_INDEX_H

#include <cstddef>
#include <cstdint>
#include <map>

#include "reader.h"

namespace rbs {

class PositionIndex {
public:
    static constexpr std::size_t kMost = 256;
    static constexpr uint64_t kLeastSpacing = 1024;  // the spacing only ever doubles

    // Whether a place before `row` would be kept (so that the caller takes it only then).
    bool wants(uint64_t row) const { return row % spacing_ == 0 && !places_.contains(row); }
    void keep(uint64_t row, rbs::Position position);
    // The kept place of the greatest row at most `row`, or null.
    const rbs::Position* atOrBefore(uint64_t row) const;
    // A read starts within the table: from now on its places are kept for good.
    void readFromWithin() { fromWithin_ = true; }
    // A read has reached the table's end: without a read from within, the places go.
    void readEnded();

private:
    uint64_t spacing_ = kLeastSpacing;
    bool fromWithin_ = false;
    std::map<uint64_t, rbs::Position> places_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_POSITION_INDEX_H
