// SPDX-License-Identifier: MIT
// memory.h - the filter's only allocations: instance records and character streams.
//
// They go through these two routines so that a test build can put an allocator in their
// place that fails on request; the library itself links memory.cpp.
#ifndef RBS_FILTER_MEMORY_H
#define RBS_FILTER_MEMORY_H

#include <cstddef>

void* rbs_malloc(std::size_t size);  // null when memory is exhausted
void rbs_free(void* block);          // null is ignored

#endif  // RBS_FILTER_MEMORY_H
