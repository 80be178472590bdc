// SPDX-License-Identifier: MIT
// record_positions.h - where a table's records were read from, in chain order: how a Reader
// knows that a chain comes back to a record it has read already.
//
// A table's chain may lead back to one of its own records; walking on would deliver that
// record, and every one after it, a second time. The filter bounds its walks with the few
// words of its instance record, so a loop through live records may run a while before it
// sees it; the Reader sees every record's data-file position and ends the table at the
// first one met again. Row counts are 16-bit, so a table's positions are at most 65535
// words.
//
// Places (Reader::tell) carry the positions of the rows before them, so that a read resumed
// at a place, in this Reader or another, still knows every record before it. The positions
// are kept in chunks of kChunk that never change once full, shared by every place taken
// after them: a place costs a pointer per chunk, and a chunk may be read by any thread.
// Chains are nearly always laid out ascending; while they are, a position at or below the
// last is looked for by binary search and nothing else is kept. The first time they are
// not, a hash of every position is made, once per Reader.
#ifndef RBS_TOOLKIT_RECORD_POSITIONS_H
#define RBS_TOOLKIT_RECORD_POSITIONS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rbs {

class RecordPositions {
public:
    static constexpr std::size_t kChunk = 1024;

    // The positions of the rows read so far, as a place keeps them.
    struct Prefix {
        std::vector<std::shared_ptr<const std::vector<uint32_t>>> chunks;  // full, shared
        std::vector<uint32_t> tail;  // fewer than kChunk
        bool ascending = true;       // every position above the one before it
    };

    void clear() { restore(Prefix{}); }
    void restore(const Prefix& prefix);
    const Prefix& prefix() const { return prefix_; }
    uint64_t size() const { return size_; }

    // The row read from position, if one was.
    std::optional<uint64_t> rowOf(uint32_t position);
    // Whether no row was read from position, as the chain is ascending so far and position
    // lies past its last one: the test every record makes, inline and without rowOf's
    // optional, which goes through memory (a byte stored, then read back in a wider load).
    bool pastEvery(uint32_t position) const {
        return prefix_.ascending && (size_ == 0 || position > last_);
    }
    // position is row size().
    void add(uint32_t position);

private:
    Prefix prefix_;
    uint64_t size_ = 0;
    uint32_t last_ = 0;  // the latest position added
    std::unordered_map<uint32_t, uint64_t> rows_;  // of every position, once not ascending
    bool indexed_ = false;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_RECORD_POSITIONS_H
