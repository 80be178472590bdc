// SPDX-License-Identifier: MIT
// concurrency_test.cpp - filter instances in eight threads at once.
//
// Each thread has its own instance record and its own test host (Session), whose files carry
// the same names in every thread; the threads share the filter's code and constant tables
// and the databases' bytes, which they only read. Every thread reads its database over and
// over while the others read theirs, and every read must give the trace of the same read
// done alone. Several threads read the same database, with the same and with different break
// answers. CI runs this under ThreadSanitizer too, where any memory that two instances share
// and one of them writes is reported.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "host/database.h"
#include "host/session.h"
#include "host/test_memory.h"
#include "rbs_writer.h"
#include "sample.h"

namespace {

using rbs::writer::Record;

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// The sample with other display settings, its tables laid out one after another.
rbs::writer::Database sample_variant() {
    rbs::writer::Database db = rbs::writer::sampleDatabase();
    db.interleave = false;
    db.settings.datePicture = "DD.MM.YYYY";
    db.settings.timePicture = "HH:MM";
    db.settings.dateOption1 = 3;
    db.settings.moneyOption = 2;
    return db;
}

rbs::writer::Value value_of(int16_t type, int row, int column) {
    const int n = row * 1000 + column;
    switch (type) {
        case rbs::writer::type::Integer: return int32_t{n};
        case rbs::writer::type::Real: return static_cast<float>(n) / 4;
        case rbs::writer::type::Date: return int32_t{2440000 + n};
        case rbs::writer::type::Time: return static_cast<uint32_t>(n * 7 % 86400);
        case rbs::writer::type::Money: return rbs::writer::Money{n * int64_t{101}};
        case rbs::writer::type::Double: return n / 3.0;
        case rbs::writer::type::Note:
            return rbs::writer::Note{std::string(n % 300, static_cast<char>('a' + n % 26))};
        default: return rbs::writer::Text{"col " + std::to_string(n)};
    }
}

// One table of 250 columns of every type in turn, more than an instance loads.
rbs::writer::Database wide_table() {
    rbs::writer::Table t = testhost::table("WIDE", {});
    for (int c = 0; c < 250; ++c)
        t.columns.push_back({"C" + std::to_string(c), static_cast<int16_t>(1 + c % 8), 12});
    for (int r = 0; r < 4; ++r) {
        Record record;
        for (int c = 0; c < 250; ++c) record.fields.push_back(value_of(t.columns[c].type, r, c));
        t.records.push_back(record);
    }
    rbs::writer::Database db;
    db.tables = {t};
    return db;
}

// A table whose chain leads from its last record back to its first, and one after it.
rbs::writer::Database looping_chain() {
    rbs::writer::Table loop = testhost::table("LOOP");
    loop.records = {Record{.fields = {int32_t{1}}}, Record{.fields = {int32_t{2}}, .status = 0},
                    Record{.fields = {int32_t{3}}}};
    loop.rowCountOverride = 65534;
    rbs::writer::Table after = testhost::table("AFTER");
    after.records = {Record{.fields = {int32_t{4}}}};
    rbs::writer::Database db;
    db.tables = {loop, after};
    db.tables[0].records.back().nextOverride =
        rbs::writer::build(db).layout.tables[0].records[0].header;
    return db;
}

struct Job {
    int database;  // index into the databases below
    bool stopAfterEveryRecord;
};

std::string read_database(const rbs::writer::Files& files, bool stopAfterEveryRecord) {
    testhost::Session s;
    s.fs.add("DB1.RBF", files.structure);
    s.fs.add("DB2.RBF", files.data);
    if (stopAfterEveryRecord) s.trace.answer = [](int16_t, uint32_t) { return 1; };
    if (s.openDatabase("DB2.RBF") != VW_OK) return "open failed\n";
    return s.readAll();
}

}  // namespace

TEST(Concurrency, InstancesInEightThreadsReadAsEachDoesAlone) {
    const std::vector<rbs::writer::Files> databases = {
        rbs::writer::build(rbs::writer::sampleDatabase()), rbs::writer::build(sample_variant()),
        rbs::writer::build(wide_table()), rbs::writer::build(looping_chain())};
    const Job jobs[kThreads] = {{0, false}, {0, false}, {0, true}, {1, false},
                                {1, true},  {2, false}, {2, true}, {3, false}};
    std::vector<std::string> alone;
    for (const Job& job : jobs)
        alone.push_back(read_database(databases[job.database], job.stopAfterEveryRecord));

    // Written by its own thread only, read after the joins.
    std::vector<int> differing(kThreads, 0);
    std::vector<int> leftAllocated(kThreads, 0);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            const Job& job = jobs[t];
            for (int round = 0; round < kRounds; ++round)
                if (read_database(databases[job.database], job.stopAfterEveryRecord) != alone[t])
                    ++differing[t];
            leftAllocated[t] = testhost::live_allocations();
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(differing[t], 0) << "thread " << t;
        EXPECT_EQ(leftAllocated[t], 0) << "thread " << t;
    }
    EXPECT_NE(alone[0], alone[3]);  // the variant is another database to the reader
    EXPECT_NE(alone[0], alone[2]);  // and stopping after every record another protocol
}

// A viewer may hand an instance to another thread between calls. An open by name from a
// thread that holds no test host files of its own fails there, and the filter finds the
// structure file beside the data file instead.
TEST(Concurrency, AnInstanceMovedToAnotherThreadStillFindsItsStructureFile) {
    const rbs::writer::Files files = rbs::writer::build(rbs::writer::sampleDatabase());
    const std::string alone = read_database(files, false);
    testhost::Session s;
    s.fs.add("DB1.RBF", files.structure);
    s.fs.add("DB2.RBF", files.data);
    ASSERT_TRUE(s.attach("DB2.RBF"));
    int32_t opened = VW_FAILED;
    std::string trace;
    std::thread([&] {
        opened = VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB2.RBF", &s.info, s.proc);
        s.open = opened == VW_OK;
        trace = s.readAll();
    }).join();
    EXPECT_EQ(opened, VW_OK);
    EXPECT_EQ(trace, alone);
    EXPECT_EQ(s.fs.log().front(), "open 9 DB1.RBF beside DB2.RBF 1");
}
