// SPDX-License-Identifier: MIT
// record_positions.cpp - see record_positions.h.
#include "record_positions.h"

#include <algorithm>

namespace rbs {

namespace {

// The row of position among ascending positions, if it is one of them.
std::optional<uint64_t> find_ascending(const RecordPositions::Prefix& p, uint32_t position) {
    const auto& chunks = p.chunks;
    // Compares only the last position of each chunk, so the first chunk whose last is not below
    // position is the one that could hold it; past them all, only the tail can.
    const auto chunk = std::lower_bound(
        chunks.begin(), chunks.end(), position,
        [](const auto& c, uint32_t value) { return c->back() < value; });
    const std::vector<uint32_t>& in = chunk == chunks.end() ? p.tail : **chunk;
    const auto at = std::lower_bound(in.begin(), in.end(), position);
    if (at == in.end() || *at != position) return std::nullopt;
    // Each chunk before this one holds exactly kChunk rows: index 5 in the third chunk is row 2 *
    // 1024 + 5 = 2053.
    return static_cast<uint64_t>(chunk - chunks.begin()) * RecordPositions::kChunk +
           static_cast<uint64_t>(at - in.begin());
}

}  // namespace

void RecordPositions::restore(const Prefix& prefix) {
    prefix_ = prefix;
    prefix_.tail.reserve(kChunk);
    size_ = prefix_.chunks.size() * kChunk + prefix_.tail.size();
    // The tail is empty right after a chunk fills, so the last position may be in the newest
    // chunk. The 0 for no rows is never compared, as size_ is tested first.
    last_ = !prefix_.tail.empty()     ? prefix_.tail.back()
            : prefix_.chunks.empty() ? 0
                                     : prefix_.chunks.back()->back();
    rows_.clear();
    indexed_ = false;
}

std::optional<uint64_t> RecordPositions::rowOf(uint32_t position) {
    if (prefix_.ascending) {
        if (size_ == 0 || position > last_) return std::nullopt;
        return find_ascending(prefix_, position);
    }
    if (!indexed_) {
        uint64_t row = 0;
        // emplace leaves an existing key alone, so a repeated position keeps its first row while
        // row still counts on.
        for (const auto& chunk : prefix_.chunks)
            for (const uint32_t p : *chunk) rows_.emplace(p, row++);
        for (const uint32_t p : prefix_.tail) rows_.emplace(p, row++);
        indexed_ = true;
    }
    const auto at = rows_.find(position);
    if (at == rows_.end()) return std::nullopt;
    return at->second;
}

void RecordPositions::add(uint32_t position) {
    // Must run before last_ is overwritten. An equal position also ends the ascending state, which
    // add never sets again.
    if (prefix_.ascending && size_ > 0) prefix_.ascending = position > last_;
    // size_ is not yet incremented, so it is this position's row.
    if (indexed_) rows_.emplace(position, size_);
    prefix_.tail.push_back(position);
    last_ = position;
    ++size_;
    if (prefix_.tail.size() == kChunk) {
        prefix_.chunks.push_back(
            std::make_shared<const std::vector<uint32_t>>(std::move(prefix_.tail)));
        prefix_.tail = {};
        prefix_.tail.reserve(kChunk);
    }
}

}  // namespace rbs
