// SPDX-License-Identifier: MIT
// fuzz_reader.cpp - libFuzzer target: the toolkit's reader and every writer of the command over
// one database made of the input, split as fuzz_database's is (reader_driver.h).
#include <cstddef>
#include <cstdint>

#include "reader_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rbs::fuzz::abort_on_fault(rbs::fuzz::run_reader_input({data, size}));
    return 0;
}
