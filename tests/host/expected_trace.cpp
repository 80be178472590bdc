// SPDX-License-Identifier: MIT
// expected_trace.cpp - see expected_trace.h.
#include "host/expected_trace.h"

#include <cstdio>
#include <cstdlib>

namespace testhost {

// Maps a trace name to its file under RBS_TEST_DATA and reads it back in binary, so that line ends
// compare byte for byte.
std::string checked_in_path(const std::string& name) {
    return std::string(RBS_TEST_DATA) + "/" + name;
}

std::optional<std::string> checked_in_trace(const std::string& name, const std::string& actual) {
    const std::string path = checked_in_path(name);
    // Only the variable's presence counts, so even an empty value rewrites. If the file cannot be
    // opened for writing, its old content is read below.
    if (std::getenv("RBS_UPDATE_TRACES") != nullptr) {
        if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(actual.data(), 1, actual.size(), out);
            std::fclose(out);
        }
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return std::nullopt;
    std::string expected;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) expected.append(buffer, n);
    std::fclose(in);
    return expected;
}

}  // namespace testhost
