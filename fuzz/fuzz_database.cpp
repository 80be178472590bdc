// SPDX-License-Identifier: MIT
// fuzz_database.cpp - libFuzzer target: one input split into a structure file, a data file and the
// control bytes that steer the read.
#include <cstddef>
#include <cstdint>

#include "driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rbs::fuzz::abort_on_fault(rbs::fuzz::run_database_input({data, size}));
    return 0;
}
