// SPDX-License-Identifier: MIT
// position_index.h - places within one table, taken while it is read, so that a later read
// from row N starts near it instead of at the table's first record.
//
// A cursor about to read record `row` offers its place when wants(row) says the index would
// keep it (a multiple of the spacing it has none for). The index is bounded: when it holds
// kMost places it keeps every other one and doubles the spacing, so a table of any size costs
// at most kMost saved places (each some 3 KB, the filter's save and section blocks) and a
// read starts at most one spacing before the row it wants.
#ifndef RBS_PYTHON_POSITION_INDEX_H
#define RBS_PYTHON_POSITION_INDEX_H

#include <cstddef>
#include <cstdint>
#include <map>

#include "reader.h"

namespace rbspy {

class PositionIndex {
public:
    static constexpr std::size_t kMost = 256;
    static constexpr uint64_t kLeastSpacing = 1024;  // the spacing only ever doubles

    bool wants(uint64_t row) const {
        return row > 0 && row % spacing_ == 0 && !places_.contains(row);
    }
    void keep(uint64_t row, rbs::Position position);
    // The kept place of the greatest row at most `row`, or null.
    const rbs::Position* atOrBefore(uint64_t row) const;

private:
    uint64_t spacing_ = kLeastSpacing;
    std::map<uint64_t, rbs::Position> places_;
};

}  // namespace rbspy

#endif  // RBS_PYTHON_POSITION_INDEX_H
