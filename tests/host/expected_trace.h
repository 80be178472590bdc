// SPDX-License-Identifier: MIT
// expected_trace.h - checked-in traces: the expected protocol of whole database reads.
//
// A checked-in trace is the canonical trace (toolkit/trace.h) of one read, kept as a text
// file under tests/data. The trace prints values as numbers and file bytes, never as machine
// memory, so every build on every machine (64-bit, 32-bit, big-endian) compares its read
// with the same file. With RBS_UPDATE_TRACES set in the environment the file is rewritten
// from the read first: that is how a deliberate change of the protocol is recorded.
#ifndef RBS_TESTS_HOST_EXPECTED_TRACE_H
#define RBS_TESTS_HOST_EXPECTED_TRACE_H

#include <optional>
#include <string>

namespace testhost {

// The path of the checked-in trace called name.
std::string checked_in_path(const std::string& name);

// The checked-in trace called name, after rewriting it from actual when RBS_UPDATE_TRACES
// is set; nothing when it cannot be read.
std::optional<std::string> checked_in_trace(const std::string& name, const std::string& actual);

}  // namespace testhost

#endif  // RBS_TESTS_HOST_EXPECTED_TRACE_H
