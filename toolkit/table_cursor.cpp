// SPDX-License-Identifier: MIT
// table_cursor.cpp - see table_cursor.h.
#include "table_cursor.h"

namespace rbs {

namespace {

// The guard held for a scope, when there is one.
std::unique_lock<std::mutex> hold(std::mutex* guard) {
    // A lock without a mutex owns nothing, so callers are written alike with or without a guard.
    return guard != nullptr ? std::unique_lock(*guard) : std::unique_lock<std::mutex>();
}

}  // namespace

const Position* TableCursor::nearest(uint64_t row, Position& copy) {
    const auto held = hold(guard_);
    if (row > 0) places_.readFromWithin();
    const Position* place = places_.atOrBefore(row);
    if (place == nullptr) return nullptr;
    copy = *place;  // the index may drop it once the guard is let go
    return &copy;
}

bool TableCursor::seek(uint64_t row) {
    sought_ = true;
    // Set before any early return, so that next() gives null after a failed seek; only reaching
    // row clears it.
    ended_ = true;
    if (row >= table_.section.storedRows) {
        if (row > 0) {
            const auto held = hold(guard_);
            places_.readFromWithin();
        }
        return false;
    }
    Position copy;
    if (const Position* place = nearest(row, copy)) {
        reader_.seek(*place);
    } else {
        reader_.seek(table_.start);
        if (reader_.nextSection() == nullptr) return false;
    }
    // Rows walked over are only counted: from a place at row 4000, seeking 4100 reads 100 records
    // without values. Both ways out of the loop restore values_.
    reader_.deliverValues(false);
    while (reader_.rowsRead() < row) {
        offer();
        if (reader_.nextRecord() == nullptr) {
            reader_.deliverValues(values_);
            return false;
        }
    }
    reader_.deliverValues(values_);
    ended_ = false;
    return true;
}

const Record* TableCursor::next() {
    // The result can be ignored, since a failed seek leaves ended_ set.
    if (!sought_) seek(0);
    if (ended_) return nullptr;
    // Comes before the read, so the place kept is the one from which this row is read next.
    offer();
    const Record* record = reader_.nextRecord();
    if (record == nullptr) {
        ended_ = true;
        const auto held = hold(guard_);
        places_.readEnded();
    }
    return record;
}

void TableCursor::offer() {
    const uint64_t row = reader_.rowsRead();
    if (row % PositionIndex::kLeastSpacing != 0) return;  // never wanted: the guard stays free
    {
        const auto held = hold(guard_);
        if (!places_.wants(row)) return;
    }
    // tell() runs with the guard released, so that other cursors need not wait for it; another may
    // have kept a place for this row by the time keep is called.
    Position place = reader_.tell();
    const auto held = hold(guard_);
    places_.keep(row, std::move(place));
}

}  // namespace rbs
