// SPDX-License-Identifier: MIT
// test_memory.cpp - the filter's allocator in the tests (see test_memory.h). Counters are
// per thread, so that tests running instances in several threads keep their own.
#include "host/test_memory.h"

#include <cstdlib>

#include "memory.h"

namespace {
thread_local int allocations = 0;
thread_local int failAt = 0;
thread_local bool failAlways = false;
thread_local int live = 0;
}  // namespace

void* rbs_malloc(std::size_t size) {
    ++allocations;
    if (failAt != 0 && (allocations == failAt || (failAlways && allocations > failAt)))
        return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr) ++live;
    return block;
}

void rbs_free(void* block) {
    if (block != nullptr) --live;
    std::free(block);
}

namespace testhost {

void fail_allocation(int nth, bool always) {
    failAt = allocations + nth;
    failAlways = always;
}

void reset_allocation_faults() { failAt = 0; }

int live_allocations() { return live; }

}  // namespace testhost
