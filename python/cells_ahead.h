// SPDX-License-Identifier: MIT
// cells_ahead.h - a cursor's next batch of cells (Cursor::readCells) read on a thread of its
// own while Python makes the objects of the batch before it: rows() on two processors, the
// filter, the reader and the toolkit's cells beside the interpreter instead of in turn.
//
// Exact as reading in line: a batch is read ahead only once the one before it has been
// handed over and checked (strict damage, settle at the end), so the cursor's damage and
// reports are looked at only while the thread is idle and hold what the batches handed over
// hold. A batch read ahead and never asked for (the caller stopped) is never reported. An
// exception the thread met is thrown by the read that asks for its batch, as in line. Every
// call is made with the GIL released; the thread never takes it.
#ifndef RBS_PYTHON_CELLS_AHEAD_H
#define RBS_PYTHON_CELLS_AHEAD_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "cursor.h"
#include "read_ahead.h"

namespace rbs::python {

class CellsAhead {
public:
    CellsAhead(Cursor& cursor, rbs::Reading reading);
    ~CellsAhead();  // waits for a batch being read
    CellsAhead(const CellsAhead&) = delete;
    CellsAhead& operator=(const CellsAhead&) = delete;

    // Up to `rows` records as cells, as Cursor::readCells gives them, and how many: the batch
    // read ahead (ahead() asked for it, with the same count), or read now. Valid until the
    // ahead() after the next read().
    const CellRows& read(std::size_t rows, std::size_t& count);
    // Starts reading the next batch of `rows` records on the thread (in line: nothing).
    void ahead(std::size_t rows);

private:
    void work();

    Cursor& cursor_;
    std::array<CellRows, 2> batches_;
    std::size_t next_ = 0;  // the caller's: the batch read() gives next
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_: the batch asked for (which, of how many rows), whether it has been read,
    // and its count.
    std::size_t filling_ = 0, asked_ = 0, got_ = 0;
    bool pending_ = false, done_ = false, quit_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // none when reading in line
};

}  // namespace rbs::python

#endif  // RBS_PYTHON_CELLS_AHEAD_H
