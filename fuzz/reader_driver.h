// SPDX-License-Identifier: MIT
// reader_driver.h - drives the toolkit's Reader and every writer of the command over one
// untrusted database, as a user's `rbs tables -v` and `rbs export` do.
//
// The input is split as fuzz_database's (driver.h): control bytes, the structure file and
// the data file. The two files are written to a folder of the process's own (in /dev/shm
// where there is one) and read there through the real file handles and the loaded filter
// library: the catalog scan (tables(), which ends each table by VwStreamNextTable), the
// counting scan of every record with its damage record and each value's text, then an export
// in every format: csv, json, jsonl, sql in each of its three dialects, sqlite, xlsx (where
// built) and html. The first control byte picks the value options (raw dates, a date pattern,
// currency digits); the rest are not used.
//
// What the file holds is never a fault: a refusal (rbs::Error) or damage is an outcome. A
// fault is any other exception, and an export whose rows differ from the counting scan's:
// every format writes each record the reader delivers once.
#ifndef RBS_FUZZ_READER_DRIVER_H
#define RBS_FUZZ_READER_DRIVER_H

#include <cstdint>
#include <span>

#include "driver.h"

namespace rbs::fuzz {

// The body of fuzz_reader.
Outcome run_reader_input(std::span<const uint8_t> input);

}  // namespace rbs::fuzz

#endif  // RBS_FUZZ_READER_DRIVER_H
