// SPDX-License-Identifier: MIT
// test_memory.h - the tests' allocator for the filter: the heap, failing on request.
#ifndef RBS_TESTS_HOST_TEST_MEMORY_H
#define RBS_TESTS_HOST_TEST_MEMORY_H

namespace testhost {

// Makes the n-th allocation from now (from 1) fail, and every one after it with always.
void fail_allocation(int nth, bool always = false);
void reset_allocation_faults();
int live_allocations();  // of the filter's, not yet freed

}  // namespace testhost

#endif  // RBS_TESTS_HOST_TEST_MEMORY_H
