// SPDX-License-Identifier: MIT
// sample_test.cpp - the sample database that rbs-mkdb ships, read as a viewer reads it.
//
// The whole canonical trace is compared with tests/data/sample.trace. The trace shows every
// value as numbers and file bytes, so the one file is what the 64-bit, 32-bit and big-endian
// builds all expect: a byte-order or word-size fault anywhere between the files and the host
// shows up here as a differing line.
#include "sample.h"

#include <gtest/gtest.h>

#include "host/database.h"
#include "host/expected_trace.h"
#include "host/session.h"

TEST(SampleDatabase, ReadsAsTheCheckedInTraceOnEveryMachine) {
    testhost::Session s;
    testhost::add_database(s.fs, rbs::writer::sampleDatabase(), "SAMPLE");
    ASSERT_EQ(s.openDatabase("SAMPLE2.RBF"), VW_OK);
    const std::string trace = s.readAll();
    const auto expected = testhost::checked_in_trace("sample.trace", trace);
    ASSERT_TRUE(expected) << testhost::checked_in_path("sample.trace");
    EXPECT_EQ(trace, *expected);
}
