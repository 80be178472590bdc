// SPDX-License-Identifier: MIT
// position_index.h - places within one table, taken while it is read, to start later reads
// near the record they want instead of at the table's first record.
//
// A cursor that is about to read record `row` offers its place when the row is a multiple
// of the index's spacing; the index keeps it if it has none for that row. Its size is
// bounded: when it holds kMost places it keeps every other one and doubles the spacing, so a
// table of any size costs at most kMost saved places (each some 3 KB: the filter's save and
// section blocks) and a read starts at most one spacing before the record it wants.
#ifndef RBS_SQLITE_POSITION_INDEX_H
#define RBS_SQLITE_POSITION_INDEX_H

#include <cstddef>
#include <cstdint>
#include <map>

#include "database.h"

namespace rbs::sqlite {

class PositionIndex {
public:
    static constexpr std::size_t kMost = 256;

    // Whether a place before `row` would be kept (so that the caller takes it only then).
    bool wants(uint64_t row) const { return row % spacing_ == 0 && !places_.contains(row); }
    void keep(uint64_t row, rbs::Position position);
    // The kept place of the greatest row at most `row`, or null.
    const rbs::Position* atOrBefore(uint64_t row) const;

private:
    uint64_t spacing_ = 1024;
    std::map<uint64_t, rbs::Position> places_;
};

}  // namespace rbs::sqlite

#endif  // RBS_SQLITE_POSITION_INDEX_H
