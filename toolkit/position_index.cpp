// SPDX-License-Identifier: MIT
// position_index.cpp - see position_index.h.
#include "position_index.h"

namespace rbs {

// Holds a bounded, sorted set of places in a table. The 257th place doubles the spacing and drops
// rows off it: when 1024 becomes 2048, row 3072 goes and row 4096 stays.
void PositionIndex::keep(uint64_t row, rbs::Position position) {
    if (!wants(row)) return;
    places_.emplace(row, std::move(position));
    if (places_.size() <= kMost) return;
    spacing_ *= 2;
    std::erase_if(places_, [&](const auto& place) { return place.first % spacing_ != 0; });
}

const rbs::Position* PositionIndex::atOrBefore(uint64_t row) const {
    auto after = places_.upper_bound(row);
    // upper_bound gives the first row beyond the one asked for, so its predecessor is the answer.
    if (after == places_.begin()) return nullptr;
    return &std::prev(after)->second;
}

void PositionIndex::readEnded() {
    if (fromWithin_) return;
    places_.clear();
    spacing_ = kLeastSpacing;
}

}  // namespace rbs
