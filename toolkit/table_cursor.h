// SPDX-License-Identifier: MIT
// table_cursor.h - the records of one table from any row on: the one way every host (the
// SQLite module's cursors, the GDAL driver's layers, the Python module's rows) goes to a
// record by its number and reads on from there.
//
// seek(row) stands before record `row`: from the table's kept place nearest before it
// (position_index.h), or from the table's start, it passes over the records between with
// their values off (only the filter's decoding costs), offering its places to the index on
// the way; next() gives the record and moves on, offering its place too. A row at or past
// the table's stored row count gives nothing and reads nothing (the filter reads no table
// further than its count); a table that ends sooner (damage) gives nothing from its end on.
// A seek to a row within the table marks its index as read from within; a cursor that reads
// to the end of a table never read from within lets the index's places go.
//
// The Reader is the host's: one of the cursor's own (SQLite, Python), or one that several
// cursors take turns on, each put back at its place before it reads (GDAL). The index may be
// shared by cursors of several threads: `guard` is then the mutex that guards it, held only
// while the index is asked or changed.
#ifndef RBS_TOOLKIT_TABLE_CURSOR_H
#define RBS_TOOLKIT_TABLE_CURSOR_H

#include <cstdint>
#include <mutex>

#include "position_index.h"
#include "reader.h"

namespace rbs {

class TableCursor {
public:
    // `table` and `places` outlive the cursor.
    TableCursor(Reader& reader, const TableEntry& table, PositionIndex& places,
                std::mutex* guard = nullptr)
        : reader_(reader), table_(table), places_(places), guard_(guard) {}

    // Whether the records next() gives carry their values (on unless said).
    void deliverValues(bool on) { values_ = on; }
    // Before record `row`; false when there is none (the cursor is then at its end).
    bool seek(uint64_t row);
    // The next record (from the first one when the cursor was never sought), or null at
    // the table's end.
    const Record* next();
    // Gives nothing more (a host's read failed).
    void end() { sought_ = ended_ = true; }
    bool ended() const { return ended_; }

private:
    // Keeps the reader's place before the record it reads next, where the index wants one.
    void offer();
    const Position* nearest(uint64_t row, Position& copy);

    Reader& reader_;
    const TableEntry& table_;
    PositionIndex& places_;
    std::mutex* guard_;
    bool values_ = true;
    bool sought_ = false;
    bool ended_ = false;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_TABLE_CURSOR_H
