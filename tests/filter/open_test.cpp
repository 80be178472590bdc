// SPDX-License-Identifier: MIT
// open_test.cpp - opening and closing a database: the name test and edit, the results, the
// names asked of the host, and that nothing is left open after a failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/database.h"
#include "host/session.h"
#include "host/test_memory.h"
#include "vs_rbs_proc.h"

namespace {

using testhost::Op;
using testhost::Session;

// Keeps the log's order. rfind with position 0 can match only at the start of a line, so a line
// such as "close DB1.RBF" is passed over.
std::vector<std::string> opens(const testhost::MemFs& fs) {
    std::vector<std::string> out;
    for (const auto& line : fs.log())
        if (line.rfind("open ", 0) == 0) out.push_back(line);
    return out;
}

rbs::writer::Database one_table() {
    rbs::writer::Database db;
    db.tables = {testhost::table("T")};
    return db;
}

// Each case runs on a fresh session holding the same files, so the result depends only on the two
// names. A name that passes has its 2 turned into 1 to ask for the structure file; if that request
// fails, the base name is asked for beside the data file.
TEST(Open, NameTestAndStructureFileRequests) {
    struct Case {
        std::string hostName;  // the data file as the host opened it
        std::string name;      // the name handed to VwStreamOpen
        int32_t result;
        // Open lines expected in the log, in order; an empty list means the name was refused
        // before the host was asked for any file.
        std::vector<std::string> requests;
    };
    // In the dir/X2.RBF case the handed name gives C:\OLD\X1.RBF, which the file system does not
    // hold, so X1.RBF is asked for beside dir/X2.RBF and found. LONE2.RBF makes the same two
    // requests, but neither finds a file, so it ends in VW_OPEN_NO_STRUCTURE. 2ABC shows that no
    // extension is needed, while AB2 and NAME.RB2 show that a 2 in last place does not count.
    const std::vector<Case> cases = {
        {"DB2.RBF", "DB2.RBF", VW_OK, {"open 1 DB1.RBF 1"}},
        {"/data/ACCT2.RBF", "/data/ACCT2.RBF", VW_OK, {"open 1 /data/ACCT1.RBF 1"}},
        {"2ABC", "2ABC", VW_OK, {"open 1 1ABC 1"}},
        {"dir/X2.RBF",
         "C:\\OLD\\X2.RBF",
         VW_OK,
         {"open 1 C:\\OLD\\X1.RBF 1", "open 9 X1.RBF beside dir/X2.RBF 1"}},
        {"DB3.RBF", "DB3.RBF", VW_OPEN_NOT_THIS_FORMAT, {}},
        {"AB2", "AB2", VW_OPEN_NOT_THIS_FORMAT, {}},
        {"NAME.RB2", "NAME.RB2", VW_OPEN_NOT_THIS_FORMAT, {}},
        {"DB2.RBF", "", VW_OPEN_NOT_THIS_FORMAT, {}},
        {"LONE2.RBF",
         "LONE2.RBF",
         VW_OPEN_NO_STRUCTURE,
         {"open 1 LONE1.RBF 1", "open 9 LONE1.RBF beside LONE2.RBF 1"}},
    };
    for (const auto& c : cases) {
        Session s;
        testhost::add_database(s.fs, one_table(), "DB");
        testhost::add_database(s.fs, one_table(), "/data/ACCT");
        testhost::add_database(s.fs, one_table(), "dir/X");
        s.fs.add("2ABC", {});
        // The structure file needs real content because the open reads it; the empty data file
        // 2ABC is enough for the open to succeed.
        s.fs.add("1ABC", rbs::writer::build(one_table()).structure);
        s.fs.add("DB3.RBF", {});
        s.fs.add("AB2", {});
        s.fs.add("NAME.RB2", {});
        s.fs.add("LONE2.RBF", {});
        ASSERT_TRUE(s.attach(c.hostName));
        // Drops what attach logged, so that the requests compared below are those of VwStreamOpen
        // alone.
        s.fs.clearLog();
        const int32_t result =
            VwStreamOpen(s.stream, RBS_FILE_RBASE, c.name.c_str(), &s.info, s.proc);
        // VwStreamOpen is called directly here, so the session's flag has to be set by hand; the
        // handle count below relies on it too.
        s.open = result == VW_OK;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(opens(s.fs), c.requests) << c.name;
        // Checked for refused names as well: with a known file type the info is filled whatever
        // becomes of the name.
        EXPECT_EQ(s.info.typeCode, RBS_TYPE_CODE);
        EXPECT_EQ(s.info.one, 1);
        EXPECT_STREQ(s.info.name, "RBase ");
        // Two handles are the data file and the structure file; after a failure only the data
        // file, which the host opened, remains.
        EXPECT_EQ(s.fs.openHandles(), s.open ? 2 : 1) << c.name;
    }
}

// A null name in a case marks a file type that is refused. For those the info must keep every byte
// and the log must stay empty, so the type is tested before the host is asked for anything.
TEST(Open, FileTypesFillTheInfoOrLeaveItUntouched) {
    struct Case {
        uint16_t fileId;
        int32_t result;
        const char* name;
    };
    for (const Case& c : {Case{1210, VW_OK, "RBase "}, Case{1211, VW_OK, "RBase 5000"},
                          Case{1212, VW_OPEN_NOT_THIS_FORMAT, nullptr},
                          Case{0, VW_OPEN_NOT_THIS_FORMAT, nullptr}}) {
        Session s;
        testhost::add_database(s.fs, one_table());
        s.attach("DB2.RBF");
        // A fill that is neither zero nor a valid info makes any write by the open show up in the
        // byte comparison with the copy.
        std::memset(&s.info, 0x5A, sizeof s.info);
        const FilterInfo before = s.info;
        s.fs.clearLog();
        const int32_t result = VwStreamOpen(s.stream, c.fileId, "DB2.RBF", &s.info, s.proc);
        s.open = result == VW_OK;
        EXPECT_EQ(result, c.result);
        if (c.name != nullptr) {
            EXPECT_STREQ(s.info.name, c.name);
        } else {
            EXPECT_EQ(std::memcmp(&s.info, &before, sizeof before), 0);
            EXPECT_TRUE(s.fs.log().empty());
        }
    }
}

// The first VW_CLEARED_SIZE bytes of the record are zeroed by an open even when it is refused; the
// bytes after them must survive both a refused and a successful open.
TEST(Open, ClearsTheRecordButKeepsRoutinesAndUserWords) {
    Session s;
    testhost::add_database(s.fs, one_table());
    s.attach("DB2.RBF");
    VwSetUser(reinterpret_cast<uintptr_t>(&s.trace), 0xC0FFEE, s.proc);
    // Taken after attach and VwSetUser, so the copy includes the routines and user words already
    // set.
    std::vector<uint8_t> tail(reinterpret_cast<uint8_t*>(s.proc) + VW_CLEARED_SIZE,
                              reinterpret_cast<uint8_t*>(s.proc) + sizeof(RbsProc));
    // Non-zero filler, so that the zeros found afterwards can only come from the open.
    std::memset(s.proc, 0x77, VW_CLEARED_SIZE);
    EXPECT_EQ(VwStreamOpen(s.stream, 1212, "DB2.RBF", &s.info, s.proc), VW_OPEN_NOT_THIS_FORMAT);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.proc);
    for (int i = 0; i < VW_CLEARED_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(bytes + VW_CLEARED_SIZE, tail.data(), tail.size()), 0);

    // The second round succeeds and leaves loaded data in the cleared part, so only chosen fields
    // are compared with zero instead of the whole range.
    std::memset(s.proc, 0x77, VW_CLEARED_SIZE);
    ASSERT_EQ(VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB2.RBF", &s.info, s.proc), VW_OK);
    s.open = true;
    EXPECT_EQ(std::memcmp(bytes + VW_CLEARED_SIZE, tail.data(), tail.size()), 0);
    EXPECT_EQ(s.proc->save.seekPos, 0u);
    EXPECT_EQ(s.proc->save.recordsRead, 0);
    EXPECT_EQ(s.proc->save.recordStartPos, 0u);
    EXPECT_EQ(s.proc->work.inRead, 0);
    EXPECT_EQ(s.proc->work.stopFlag, 0);
    for (uint8_t b : s.proc->workReserved) ASSERT_EQ(b, 0);
}

TEST(Open, RefusesANameThatDoesNotFitBeforeOpeningAnything) {
    const std::string fits = std::string(147 - 9, 'd') + "/DB2.RBF";
    const std::string tooLong = std::string(148 - 9, 'd') + "/DB2.RBF";
    ASSERT_EQ(fits.size(), 146u);
    for (const auto& name : {fits, tooLong}) {
        Session s;
        testhost::add_database(s.fs, one_table());
        s.attach("DB2.RBF");
        // Copied after attach has set up the record, so a difference after the open means that the
        // open wrote over the routine table.
        const std::vector<uint8_t> routines(
            reinterpret_cast<uint8_t*>(s.proc->soRoutines),
            reinterpret_cast<uint8_t*>(s.proc->soRoutines) + sizeof s.proc->soRoutines);
        s.fs.clearLog();
        const int32_t result =
            VwStreamOpen(s.stream, RBS_FILE_RBASE, name.c_str(), &s.info, s.proc);
        s.open = result == VW_OK;
        EXPECT_EQ(result, name.size() < 148 ? VW_OK : VW_OPEN_NOT_THIS_FORMAT);  // by base name
        EXPECT_EQ(opens(s.fs).empty(), name.size() >= 148);
        EXPECT_EQ(std::memcmp(routines.data(), s.proc->soRoutines, routines.size()), 0);
    }
}

// Failures are placed at successive steps of the open. In the three seek cases the structure file
// is already open and its stream allocated, so both must be released before the error is returned.
TEST(Open, NothingIsLeftOpenAfterAFailure) {
    struct Case {
        const char* what;
        Op op;  // the operation made to fail, counted from VwStreamOpen
        // Not used when memory is set, hence the 0 in that case.
        int nth;
        bool memory;  // fail the structure stream's allocation instead
        int32_t result;
    };
    // A single failed open is recovered by the second request, so the first case succeeds; only
    // when both fail is the result VW_OPEN_NO_STRUCTURE.
    for (const Case& c : {Case{"open", Op::Open, 1, false, VW_OK},  // by base name instead
                          Case{"both opens", Op::Open, 1, false, VW_OPEN_NO_STRUCTURE},
                          Case{"memory", Op::Open, 0, true, VW_OPEN_NO_STRUCTURE},
                          Case{"settings seek", Op::Seek, 1, false, VW_OPEN_NOT_THIS_FORMAT},
                          Case{"table seek", Op::Seek, 2, false, VW_OPEN_NOT_THIS_FORMAT},
                          Case{"column seek", Op::Seek, 3, false, VW_OPEN_NOT_THIS_FORMAT}}) {
        Session s;
        testhost::add_database(s.fs, one_table());
        s.attach("DB2.RBF");
        // Baseline taken after attach, since the session may already hold allocations of its own.
        const int live = testhost::live_allocations();
        // The label takes part in the logic: the text "both opens" sets the last argument of fail,
        // the only difference from the "open" case. Renaming it would change what is tested.
        if (c.memory)
            testhost::fail_allocation(1);
        else
            s.fs.fail(c.op, c.nth, std::string(c.what) == "both opens");
        const int32_t result = VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB2.RBF", &s.info, s.proc);
        testhost::reset_allocation_faults();
        s.open = result == VW_OK;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(s.fs.openHandles(), s.open ? 2 : 1) << c.what;
        // A successful open holds exactly one more allocation, the structure stream's; a failed
        // one holds none.
        EXPECT_EQ(testhost::live_allocations(), live + (s.open ? 1 : 0)) << c.what;
    }
}

// The data file belongs to the host, so closing the database must leave its handle open. Comparing
// the whole log also rules out any other file operation during the close.
TEST(Close, ClosesOnlyTheStructureFile) {
    Session s;
    testhost::add_database(s.fs, one_table());
    ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
    s.fs.clearLog();
    VwStreamClose(s.stream, s.proc);
    s.open = false;
    EXPECT_EQ(s.fs.log(), std::vector<std::string>{"close DB1.RBF"});
    EXPECT_EQ(s.fs.openHandles(), 1);
}

}  // namespace

// A host that calls in the wrong order is refused, never read through: the stream routines
// need an open database, and an open needs a stream, a name and an info record. Each case
// leaves the session in its state; then every stream routine is called once.
TEST(OutOfOrder, StreamRoutinesWithoutAnOpenDatabaseDoNothing) {
    struct Case {
        const char* what;
        // ASSERT macros need a function returning void, and a failed one leaves only this
        // function, not the test body that called it.
        void (*arrange)(Session&);
    };
    const Case cases[] = {
        {"after close",
         [](Session& s) {
             ASSERT_EQ(s.openDatabase("DB2.RBF"), VW_OK);
             s.readAll(1);
             VwStreamClose(s.stream, s.proc);
             VwStreamClose(s.stream, s.proc);  // a second close finds nothing to close
             s.open = false;
         }},
        {"before any open", [](Session& s) { ASSERT_TRUE(s.attach("DB2.RBF")); }},
        {"after a failed open",
         [](Session& s) {
             ASSERT_TRUE(s.attach("DB2.RBF"));
             // Refused by the name test, with the stream still attached.
             ASSERT_EQ(VwStreamOpen(s.stream, RBS_FILE_RBASE, "DB3.RBF", &s.info, s.proc),
                       VW_OPEN_NOT_THIS_FORMAT);
         }},
        {"after an open without a structure file",
         [](Session& s) {
             ASSERT_TRUE(s.attach("DB2.RBF"));
             // This name passes the name test, but there is no NO1.RBF to find, so the open fails
             // one step later than in the case above.
             ASSERT_EQ(VwStreamOpen(s.stream, RBS_FILE_RBASE, "NO2.RBF", &s.info, s.proc),
                       VW_OPEN_NO_STRUCTURE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        testhost::add_database(s.fs, one_table());
        c.arrange(s);
        // Cleared after the arrangement, so that the empty trace and log below speak only of the
        // refused calls.
        s.trace.clear();
        s.fs.clearLog();
        // Snapshot of the working part of the record: a refused call must not even store a
        // position there.
        std::vector<uint8_t> before(VW_CLEARED_SIZE);
        std::memcpy(before.data(), s.proc, before.size());
        EXPECT_EQ(VwStreamSection(s.stream, s.proc), VW_FAILED);
        EXPECT_EQ(VwStreamRead(s.stream, s.proc), VW_FAILED);
        EXPECT_EQ(VwStreamNextTable(s.stream, s.proc), VW_FAILED);
        EXPECT_EQ(VwStreamTell(s.stream, s.proc), VW_FAILED);
        EXPECT_EQ(VwStreamSeek(s.stream, s.proc), VW_FAILED);
        VwStreamReadRecord(s.stream, 0, s.proc);
        EXPECT_EQ(s.trace.lines(), std::vector<std::string>{});
        EXPECT_EQ(s.fs.log(), std::vector<std::string>{});
        EXPECT_EQ(std::memcmp(before.data(), s.proc, before.size()), 0);
    }
}

TEST(OutOfOrder, AnOpenWithoutAStreamNameOrInfoIsRefused) {
    struct Case {
        const char* what;
        // A function and not a value, because the handle has to come from the file system made
        // afresh for each case.
        BlockFile (*handle)(testhost::MemFs&);  // what VwLocalUp is given
        bool name, info;
    };
    const auto data_file = [](testhost::MemFs& fs) { return fs.open("DB2.RBF"); };
    const Case cases[] = {
        {"null name", data_file, false, true},
        {"null info", data_file, true, false},
        {"null handle", [](testhost::MemFs&) -> BlockFile { return nullptr; }, true, true},
        {"failed handle", [](testhost::MemFs&) { return VW_BLOCK_FAILED; }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testhost::MemFs fs;
        testhost::add_database(fs, one_table());
        RbsProc* proc = VwAllocProc();
        const BlockFile handle = c.handle(fs);
        // Starts as a non-null pointer, so a null stream afterwards proves that VwLocalUp stored
        // it.
        CharStream* stream = reinterpret_cast<CharStream*>(&fs);  // overwritten by VwLocalUp
        VwLocalUp(handle, &stream, proc);
        // The stream must be null exactly when the handle is null or VW_BLOCK_FAILED.
        EXPECT_EQ(stream == nullptr, handle == nullptr || handle == VW_BLOCK_FAILED);
        FilterInfo info{};
        EXPECT_EQ(VwStreamOpen(stream, RBS_FILE_RBASE, c.name ? "DB2.RBF" : nullptr,
                               c.info ? &info : nullptr, proc),
                  VW_OPEN_NOT_THIS_FORMAT);
        EXPECT_EQ(VwStreamSection(stream, proc), VW_FAILED);
        // Closing without an open database must leave the host's data file alone, as the handle
        // count then shows.
        VwStreamClose(stream, proc);
        EXPECT_EQ(fs.openHandles(), stream != nullptr ? 1 : 0);
        BlockFile back = nullptr;
        VwLocalDown(stream, &back, proc);
        // VwLocalDown hands the same handle back to the host; without a stream the result is null,
        // also where VwLocalUp was given VW_BLOCK_FAILED.
        EXPECT_EQ(back, stream != nullptr ? handle : nullptr);
        VwFreeProc(proc);
        // The test opened the data file itself, so it closes it through the handle it got back;
        // null means that there was no file to close.
        if (back != nullptr) back->close(back);
    }
}
