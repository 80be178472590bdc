// SPDX-License-Identifier: MIT
// driver.h - drives the filter through one whole read of an untrusted database, as a viewer
// would, steered by a string of control bytes. The fuzz targets and the regression test that
// replays their findings share it.
//
// A run puts the structure file and the data file into an in-memory host (testhost::MemFs),
// opens them, and then takes one control byte per step:
//
//   op % 8  0  the viewer's next step: VwStreamSection after a section break, else VwStreamRead
//           1  VwStreamSection             2  VwStreamRead
//           3  VwStreamReadRecord at a position: one of the last record breaks', that one
//              moved by a few bytes, a 32-bit position from the control bytes, or one near the
//              end of the data file
//           4  VwStreamTell, then the save and section blocks copied out
//           5  the kept blocks copied back (the save block, the section block too unless the
//              next byte says otherwise), then VwStreamSeek unless the next byte says otherwise
//           6  one byte of the kept blocks overwritten (a 16-bit offset, then the byte)
//           7  VwStreamClose and VwStreamOpen again
//
// Break answers are control bytes too: 0 answers as a viewer that reads one table per call
// (0 to a record break, 1 to the others), 1, 2 and 3 answer 0, 1 and 65536. Past the end of
// the control bytes every byte reads as 0, so every run ends with a viewer's plain read to the
// end of the data. The first control byte sets up the host: bit 0 opens the database as file
// type 1211, bits 1-2 cut every host read short (to 1, 7 or 300 bytes), bit 3 makes one host
// operation fail (the next byte picks the kind, the one after it which call).
//
// The output routines check what the host is promised and touch every byte they are handed
// (segments up to their length and their NUL, the whole field definition, each field value
// by its type), so that the sanitizers see a hand-over that reaches outside the filter's
// buffers. After the read everything is closed; a file handle or filter allocation left over
// is a fault.
//
// Steps are bounded: a filter that makes progress needs at most one step per control byte and
// two per table, so a run that reaches the bound has found a filter that does not, and reports
// it. No filter call is ever cut short. Output is bounded too, since a small catalog can
// rightly ask for an enormous read (65535 tables that share one chain, 200 text columns of
// 32766 bytes): once the output routines have been handed 1 MiB, every break is answered 1
// and the run ends after the call in progress, which still ends by itself.
#ifndef RBS_FUZZ_DRIVER_H
#define RBS_FUZZ_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rbs::fuzz {

struct Outcome {
    std::string fault;       // empty when the filter kept every promise
    int32_t openResult = 0;  // of the first VwStreamOpen
    uint64_t checksum = 0;   // the sum of every byte the output routines were handed
    uint64_t outputBytes = 0;
    uint32_t steps = 0;
    bool volumeBound = false;  // ended early by the output budget
};

Outcome drive(std::span<const uint8_t> structure, std::span<const uint8_t> data,
              std::span<const uint8_t> control);

// The input of fuzz_database: one byte n, n control bytes, the structure file's length as a
// little-endian u16, the structure file, and the data file in the rest. A short input leaves
// the parts it does not reach empty.
struct DatabaseInput {
    std::span<const uint8_t> control, structure, data;
};
DatabaseInput split_database_input(std::span<const uint8_t> input);
std::vector<uint8_t> join_database_input(std::span<const uint8_t> control,
                                         std::span<const uint8_t> structure,
                                         std::span<const uint8_t> data);

// The three fuzz targets' bodies.
Outcome run_database_input(std::span<const uint8_t> input);
Outcome run_structure_input(std::span<const uint8_t> structure);  // the reference data file
Outcome run_data_input(std::span<const uint8_t> data);            // the reference catalog

// What a fuzz target does with an outcome: a fault is reported on stderr and aborts.
void abort_on_fault(const Outcome& outcome);

}  // namespace rbs::fuzz

#endif  // RBS_FUZZ_DRIVER_H
