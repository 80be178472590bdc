// SPDX-License-Identifier: MIT
// fuzz_data.cpp - libFuzzer target: the input is the data file, beside the reference database's
// structure file.
#include <cstddef>
#include <cstdint>

#include "driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rbs::fuzz::abort_on_fault(rbs::fuzz::run_data_input({data, size}));
    return 0;
}
