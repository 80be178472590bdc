// SPDX-License-Identifier: MIT
// cells_ahead.cpp - see cells_ahead.h.
#include "cells_ahead.h"

#include <algorithm>
#include <utility>

namespace rbs::python {

// The ring: the caller holds the batch it was handed last, the thread fills the others. A
// thread that finds no batch to fill sleeps until two are free, so that a caller slower than
// the thread wakes it every other batch, not every one.

CellsAhead::CellsAhead(Cursor& cursor, rbs::Reading reading, std::size_t first,
                       std::size_t most)
    : cursor_(cursor), first_(first), most_(most) {
    if (reading == rbs::Reading::Ahead) {
        rest_ = false;
        thread_ = std::thread(&CellsAhead::work, this);
    }
}

CellsAhead::~CellsAhead() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::size_t CellsAhead::rowsOf(uint64_t batch) const {
    std::size_t rows = first_;
    for (uint64_t i = 0; i < batch && rows < most_; ++i) rows *= 2;
    return std::min(rows, most_);
}

const CellRows& CellsAhead::read(std::size_t& count) {
    const uint64_t number = taken_++;
    Batch& batch = batches_[number % kBatches];
    if (!rest_) {
        {
            std::unique_lock lock(mutex_);
            handed_ = taken_;  // the batch held before is free
            if (threadWaits_ && made_ + 1 < handed_ + kBatches - 1) changed_.notify_all();
            if (made_ <= number) {
                callerWaits_ = true;
                changed_.wait(lock, [&] { return made_ > number; });
                callerWaits_ = false;
            }
        }
        // The thread made this batch and, if it is the last, has stopped reading.
        rest_ = batch.last;
        if (batch.error) std::rethrow_exception(std::exchange(batch.error, nullptr));
        count = batch.count;
        return batch.rows;
    }
    count = cursor_.readCells(rowsOf(number), batch.rows);
    return batch.rows;
}

void CellsAhead::work() {
    for (uint64_t number = 0;; ++number) {
        {
            std::unique_lock lock(mutex_);
            if (made_ >= handed_ + kBatches - 1) {
                threadWaits_ = true;
                changed_.wait(lock, [&] { return quit_ || made_ + 1 < handed_ + kBatches - 1; });
                threadWaits_ = false;
            }
            if (quit_) return;
        }
        Batch& batch = batches_[number % kBatches];
        const std::size_t rows = rowsOf(number);
        batch.count = 0;
        try {
            batch.count = cursor_.readCells(rows, batch.rows);
        } catch (...) {
            batch.error = std::current_exception();
        }
        batch.last = batch.error || batch.count < rows ||
                     (cursor_.options().strict && !cursor_.damage().empty());
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            made_ = number + 1;
            wake = callerWaits_;
        }
        if (wake) changed_.notify_all();
        if (batch.last) return;
    }
}

}  // namespace rbs::python
