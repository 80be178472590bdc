// SPDX-License-Identifier: MIT
// fuzz_regression_test.cpp - replays the fuzzers' findings and seeds through the fuzz driver.
//
// Every input that once made a fuzz target fail (a crash, a sanitizer report, a timeout, a
// broken promise to the host) is kept under data/fuzz-regressions, named after the target
// that found it: database-*, structure-*, data-* or reader-*. Each is run through that
// target's body, as are the seed corpora of fuzz/corpus (the database seeds through the
// reader's too), and must end without a fault. In a sanitizer build
// the sanitizers judge the same runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver.h"
#include "reader_driver.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

rbs::fuzz::Outcome run_as(const std::string& target, const std::vector<uint8_t>& input) {
    if (target == "structure") return rbs::fuzz::run_structure_input(input);
    if (target == "data") return rbs::fuzz::run_data_input(input);
    if (target == "reader") return rbs::fuzz::run_reader_input(input);
    return rbs::fuzz::run_database_input(input);
}

void expect_no_fault(const fs::path& path, const std::string& target) {
    const rbs::fuzz::Outcome outcome = run_as(target, read_file(path));
    EXPECT_EQ(outcome.fault, "") << target << " input " << path;
}

TEST(FuzzRegressions, EveryFindingRunsWithoutFault) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(RBS_TEST_DATA "/fuzz-regressions")) {
        const std::string name = entry.path().filename().string();
        const std::string target = name.substr(0, name.find('-'));
        ASSERT_TRUE(target == "database" || target == "structure" || target == "data" ||
                    target == "reader")
            << name;
        expect_no_fault(entry.path(), target);
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

TEST(FuzzRegressions, EverySeedRunsWithoutFault) {
    for (const char* target : {"database", "structure", "data"}) {
        int replayed = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(RBS_FUZZ_CORPUS) / target)) {
            expect_no_fault(entry.path(), target);
            if (std::string(target) == "database") expect_no_fault(entry.path(), "reader");
            ++replayed;
        }
        EXPECT_GT(replayed, 0) << target;
    }
}

}  // namespace
