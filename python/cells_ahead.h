// SPDX-License-Identifier: MIT
// cells_ahead.h - a cursor's batches of cells (Cursor::readCells) read on a thread of their
// own while Python makes the objects of the batch before them: rows() on two processors, the
// filter, the reader and the toolkit's cells beside the interpreter instead of in turn.
//
// The batches grow from `first` rows to `most` (the first row comes at once, the later ones
// in batches that stay in the processor's cache), in line and read ahead alike. A small ring
// of batches is in flight and reused, so that neither thread waits on the other's every
// batch: a thread that waits is put to sleep and woken, and a waker and a sleeper that
// alternate batch by batch are often run by the system on one processor, in turn. Each batch
// has lines of its own, as the batch being filled is written value by value while the one
// before it is read on the other processor.
//
// Exact as reading in line: the thread stops reading ahead after a batch that ends the rows
// (fewer than asked), that meets an exception, or, with strict=True, after which the cursor
// holds damage. Its damage and reports are looked at only once the batch handed over is
// such a last one (atRest()), when the thread has stopped and the cursor holds what in line
// it would hold after that batch: before it, strict found no damage, and the reports are
// made only at the end. A batch read ahead and never asked for (the caller stopped) is never
// reported. An exception the thread met is thrown by the read that asks for its batch, as
// in line. Every call is made with the GIL released; the thread never takes it.
#ifndef RBS_PYTHON_CELLS_AHEAD_H
#define RBS_PYTHON_CELLS_AHEAD_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "cursor.h"
#include "read_ahead.h"

namespace rbs::python {

class CellsAhead {
public:
    CellsAhead(Cursor& cursor, rbs::Reading reading, std::size_t first, std::size_t most);
    ~CellsAhead();  // stops the thread, waiting for a batch being read
    CellsAhead(const CellsAhead&) = delete;
    CellsAhead& operator=(const CellsAhead&) = delete;

    // The next batch of records as cells, as Cursor::readCells gives them, and how many: read
    // ahead, or (in line, or once the thread has stopped) read now. Valid until the next
    // read().
    const CellRows& read(std::size_t& count);
    // Whether the cursor may be looked at (its damage, its reports): no thread reads from it.
    bool atRest() const { return rest_; }

private:
    static constexpr std::size_t kBatches = 4;
    struct alignas(64) Batch {
        CellRows rows;
        std::size_t count = 0;
        bool last = false;  // the thread read no further
        std::exception_ptr error;
    };

    std::size_t rowsOf(uint64_t batch) const;
    void work();

    Cursor& cursor_;
    const std::size_t first_, most_;
    std::array<Batch, kBatches> batches_;
    // The caller's: the batches handed over, and whether the cursor is at rest.
    uint64_t taken_ = 0;
    bool rest_ = true;
    // Under mutex_: the batches read, those handed over (the thread fills none of the last
    // one handed over), whether the thread is to end, and who sleeps.
    alignas(64) std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t made_ = 0, handed_ = 0;
    bool quit_ = false;
    bool callerWaits_ = false, threadWaits_ = false;
    alignas(64) std::thread thread_;  // last: started when everything above is made; none in line
};

}  // namespace rbs::python

#endif  // RBS_PYTHON_CELLS_AHEAD_H
