// SPDX-License-Identifier: MIT
// position_index_test.cpp - the kept places of a table (the SQLite module's cursors, the GDAL
// driver's layers, the Python module's rows): a read starts at the nearest one before the
// record it wants, a table of any size keeps at most kMost of them, and a table only ever
// read from its first row keeps none once read.
#include "position_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

rbs::Position at(uint64_t row) {
    rbs::Position p;
    p.phase = rbs::Position::Phase::InSection;
    p.row = row;
    return p;
}

// What a scan of `rows` records offers, as a cursor does: a place before each record the
// index wants.
void scan(rbs::PositionIndex& index, uint64_t rows) {
    for (uint64_t row = 0; row < rows; ++row)
        if (index.wants(row)) index.keep(row, at(row));
}

TEST(PositionIndex, AReadStartsAtTheNearestPlaceBefore) {
    rbs::PositionIndex index;
    EXPECT_EQ(index.atOrBefore(5), nullptr);
    scan(index, 5000);
    EXPECT_EQ(index.atOrBefore(0)->row, 0u);
    EXPECT_EQ(index.atOrBefore(1023)->row, 0u);
    EXPECT_EQ(index.atOrBefore(1024)->row, 1024u);
    EXPECT_EQ(index.atOrBefore(4999)->row, 4096u);
    EXPECT_EQ(index.atOrBefore(1u << 30)->row, 4096u);
    // A place kept is kept once.
    EXPECT_FALSE(index.wants(1024));
}

TEST(PositionIndex, ABigTableKeepsAtMostKMostPlacesSpacedEvenly) {
    constexpr auto kMost = rbs::PositionIndex::kMost;
    rbs::PositionIndex index;
    const uint64_t rows = 1024 * kMost * 8 + 17;
    scan(index, rows);
    std::vector<uint64_t> places;  // from the last one down
    for (uint64_t row = rows;;) {
        const rbs::Position* place = index.atOrBefore(row);
        ASSERT_NE(place, nullptr);
        places.push_back(place->row);
        if (place->row == 0) break;
        row = place->row - 1;
    }
    EXPECT_LE(places.size(), kMost);
    EXPECT_GE(places.size(), kMost / 2);
    const uint64_t spacing = places[places.size() - 2];
    for (std::size_t i = 0; i + 1 < places.size(); ++i)
        EXPECT_EQ(places[i] - places[i + 1], spacing) << i;
    EXPECT_GT(places.front() + spacing, rows - 1);  // the last record within one spacing
}

TEST(PositionIndex, ATableReadOnlyFromItsFirstRowLetsItsPlacesGo) {
    rbs::PositionIndex inOrder;
    scan(inOrder, 5000);
    inOrder.readEnded();
    EXPECT_EQ(inOrder.atOrBefore(4999), nullptr);
    EXPECT_TRUE(inOrder.wants(1024));  // the next read keeps places again

    rbs::PositionIndex within;
    scan(within, 5000);
    within.readFromWithin();
    within.readEnded();
    EXPECT_EQ(within.atOrBefore(4999)->row, 4096u);
}

}  // namespace
