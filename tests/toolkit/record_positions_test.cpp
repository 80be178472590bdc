// SPDX-License-Identifier: MIT
// record_positions_test.cpp - where a chain comes back to a record read already: the first
// position met again and the row it was read as, for chains laid out ascending (searched in
// their chunks) and not (hashed), also after a place's positions are restored in another
// Reader.
#include "record_positions.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct LoopCase {
    const char* what;
    std::vector<uint32_t> chain;  // the positions read, in order
    std::size_t repeated;         // the index of the first one met again (chain.size(): none)
    uint64_t row;                 // the row it was read as
};

std::vector<uint32_t> ascending(uint32_t n, uint32_t from = 100) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(from + 10 * i);
    return out;
}

std::vector<uint32_t> with(std::vector<uint32_t> chain, std::vector<uint32_t> more) {
    chain.insert(chain.end(), more.begin(), more.end());
    return chain;
}

// Where the positions say the chain first comes back, and to which row.
std::pair<std::size_t, std::optional<uint64_t>> first_loop(rbs::RecordPositions& positions,
                                                           const std::vector<uint32_t>& chain,
                                                           std::size_t from = 0) {
    for (std::size_t i = from; i < chain.size(); ++i) {
        if (const auto row = positions.rowOf(chain[i])) return {i, row};
        positions.add(chain[i]);
    }
    return {chain.size(), std::nullopt};
}

TEST(RecordPositions, FindTheFirstRecordMetAgain) {
    const uint32_t n = 3 * rbs::RecordPositions::kChunk + 5;  // chunks and a tail
    const std::vector<LoopCase> cases = {
        {"ascending, no loop", ascending(n), n, 0},
        {"back to the first", with(ascending(n), {100}), n, 0},
        {"back into a full chunk", with(ascending(n), {100 + 10 * 1500}), n, 1500},
        {"back into the tail", with(ascending(n), {100 + 10 * (n - 2)}), n, n - 2},
        {"to itself", {500, 500}, 1, 0},
        {"between two records", with(ascending(n), {105, 100 + 10 * 7}), n + 1, 7},
        {"descending", {900, 800, 700, 800}, 3, 1},
        {"out of order, then back", with({50, 40000, 60}, ascending(n)), 3 + n, 0},
        {"out of order, no loop", {7000, 20, 9000, 30, 8000}, 5, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        rbs::RecordPositions positions;
        const auto [at, row] = first_loop(positions, c.chain);
        EXPECT_EQ(at, c.repeated);
        EXPECT_EQ(row.value_or(0), c.row);
        EXPECT_EQ(positions.size(), c.repeated);
    }
}

// A place keeps the positions of the rows before it; a Reader that resumes there, with its
// own lookup, still finds a loop back to a row before the place.
TEST(RecordPositions, APlacesPositionsFindLoopsBeforeIt) {
    for (const bool ordered : {true, false}) {
        SCOPED_TRACE(ordered ? "ascending" : "not ascending");
        std::vector<uint32_t> chain = ascending(3000);
        if (!ordered) std::swap(chain[10], chain[11]);
        chain.push_back(chain[999]);
        rbs::RecordPositions first;
        for (std::size_t i = 0; i < 2048; ++i) first.add(chain[i]);
        const rbs::RecordPositions::Prefix place = first.prefix();
        EXPECT_EQ(place.chunks.size(), 2u);
        EXPECT_TRUE(place.tail.empty());

        rbs::RecordPositions resumed;
        resumed.restore(place);
        const auto [at, row] = first_loop(resumed, chain, 2048);
        EXPECT_EQ(at, 3000u);
        EXPECT_EQ(row, std::optional<uint64_t>{999});
        // The chunks are shared, not copied, and the place is as it was.
        EXPECT_EQ(resumed.prefix().chunks[0], place.chunks[0]);
        EXPECT_EQ(place.tail.size(), 0u);
    }
}

}  // namespace
