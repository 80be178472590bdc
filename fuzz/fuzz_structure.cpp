// SPDX-License-Identifier: MIT
// fuzz_structure.cpp - libFuzzer target: the input is the structure file, beside the reference
// database's data file.
#include <cstddef>
#include <cstdint>

#include "driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rbs::fuzz::abort_on_fault(rbs::fuzz::run_structure_input({data, size}));
    return 0;
}
