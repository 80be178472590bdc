// SPDX-License-Identifier: MIT
// trace.h - the canonical protocol trace: every output call of the filter as one text line.
//
// A Trace is a set of output routines that a host installs (routines(), with the Trace's
// address as user1). Each call becomes one line with its arguments printed as numbers and
// hex bytes, never as raw machine-order memory, so one database gives the same trace on
// every machine:
//
//   section-type 2
//   section-name "CUSTOMER"
//   begin-fields
//   field-def 60 width=10 name="ID      " storage=0 display=0 flags=0x00000000 option=0 align=1
//   end-fields
//   section-option 260455 0
//   int 513                  integer or date (storage 0)
//   time 86400               storage 1
//   real 00 00 80 3f         storage 2, the 4 bytes as delivered
//   double ...  bcd ...      storage 4 and 8, the 8 bytes as delivered
//   null                     a null fixed-size field
//   text 3 0 "ABC"           length, more-follows flag, the bytes (\xNN for the unprintable)
//   text-more 128 1 "..."
//   text null
//   break 5 1010 -> 0        code, info, and the answer the Trace gave
//
// SoField's value has no size of its own: the Trace takes it from the storage of the current
// column, counting columns from the last field definitions and restarting at every break.
// A field-def line ends in " unset=..." only when the bytes the filter leaves unset (bytes 2
// and 3, the name after its NUL) are not all zero.
#ifndef RBS_TOOLKIT_TRACE_H
#define RBS_TOOLKIT_TRACE_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "routines.h"
#include "vs_rbs.h"

namespace rbs {

class Trace {
public:
    // How breaks are answered; by default 0 for a record break and 1 for the others, so that
    // every VwStreamRead call reads one whole table.
    std::function<int32_t(int16_t code, uint32_t info)> answer;

    // The output routines to install, by id, with user1 = reinterpret_cast<uintptr_t>(this).
    static SoRoutines routines();

    const std::vector<std::string>& lines() const { return lines_; }
    std::string text() const;  // the lines, each ended by a newline
    void clear() { lines_.clear(); }
    // Appends a line of the host's own (a marker between calls, say).
    void note(std::string line) { lines_.push_back(std::move(line)); }

private:
    friend struct TraceRoutines;
    std::vector<std::string> lines_;
    std::vector<uint16_t> storage_;  // of the current section's columns
    size_t column_ = 0;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_TRACE_H
