// SPDX-License-Identifier: MIT
// cells_ahead.cpp - see cells_ahead.h.
#include "cells_ahead.h"

#include <utility>

namespace rbs::python {

CellsAhead::CellsAhead(Cursor& cursor, rbs::Reading reading) : cursor_(cursor) {
    if (reading == rbs::Reading::Ahead) thread_ = std::thread(&CellsAhead::work, this);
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

const CellRows& CellsAhead::read(std::size_t rows, std::size_t& count) {
    CellRows& batch = batches_[next_];
    next_ ^= 1;
    if (thread_.joinable()) {
        std::unique_lock lock(mutex_);
        if (pending_) {
            changed_.wait(lock, [&] { return done_; });
            pending_ = done_ = false;
            if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            count = got_;
            return batch;
        }
    }
    count = cursor_.readCells(rows, batch);
    return batch;
}

void CellsAhead::ahead(std::size_t rows) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        filling_ = next_;
        asked_ = rows;
        pending_ = true;
        done_ = false;
    }
    changed_.notify_all();
}

void CellsAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || (pending_ && !done_); });
        if (quit_) return;
        CellRows& batch = batches_[filling_];
        const std::size_t rows = asked_;
        lock.unlock();
        std::size_t count = 0;
        std::exception_ptr error;
        try {
            count = cursor_.readCells(rows, batch);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        got_ = count;
        error_ = error;
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace rbs::python
