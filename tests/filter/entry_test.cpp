// SPDX-License-Identifier: MIT
// entry_test.cpp - the routines a host meets first: information answers, the routine table,
// block copies, output-routine installation and the instance record's allocation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/mem_fs.h"
#include "memory.h"
#include "output.h"
#include "vs_rbs.h"
#include "vs_rbs_proc.h"

namespace {

// Calls the exported routines directly and compares raw memory. Buffers, tables and records are
// mostly filled with a known value first, so that a write past its limits shows as a difference.
// Records come from VwAllocProc and go back through VwFreeProc. The output-routine tests also need
// VwLocalUp on a file held in memory before they install anything, and VwLocalDown afterwards,
// which hands the file handle back.
std::vector<uint8_t> u16(uint16_t v) {
    std::vector<uint8_t> out(2);
    std::memcpy(out.data(), &v, 2);
    return out;
}

// The length is given, not found by a terminator, so an answer can include its closing NUL: 12 for
// "Oct 12 1995" is 11 characters and the NUL. It also lets raw integers pass through as bytes.
std::vector<uint8_t> text(const char* s, size_t n) { return {s, s + n}; }

struct InfoCase {
    uint16_t id;
    std::vector<uint8_t> expected;  // exactly the bytes written, in machine order
};

TEST(GetInfo, WritesExactlyEachAnswer) {
    uint16_t types[2] = {1210, 1211};
    uint32_t fixed = 0x12345678;
    const std::vector<InfoCase> cases = {
        {1, u16(28)},   {2, u16(4260)}, {3, u16(126)}, {4, u16(400)},
        {5, u16(440)},  {6, u16(2)},    {10, u16(0)},  {11, u16(2812)},
        {7, text(reinterpret_cast<const char*>(types), 4)},
        {8, text("Oct 12 1995", 12)},
        {9, text("17:02:02", 9)},
        {12, text(reinterpret_cast<const char*>(&fixed), 4)},
    };
    RbsProc* proc = VwAllocProc();
    for (const auto& c : cases) {
        // Each answer must be the same with a record and with null, since a host may ask before it
        // has allocated one.
        for (RbsProc* p : {proc, static_cast<RbsProc*>(nullptr)}) {
            std::array<uint8_t, 32> out;
            out.fill(0xAB);
            EXPECT_EQ(VwGetInfo(out.data(), c.id, p), 1) << c.id;
            EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin())) << c.id;
            for (size_t i = c.expected.size(); i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xAB) << "id " << c.id << " wrote byte " << i;
        }
    }
    VwFreeProc(proc);
}

// 13 is the first id past the highest one answered, 12; 0 and 65535 are the ends of the 16-bit
// range.
TEST(GetInfo, UnknownIdsWriteNothing) {
    for (uint16_t id : {0, 13, 65535}) {
        std::array<uint8_t, 16> out;
        out.fill(0xAB);
        EXPECT_EQ(VwGetInfo(out.data(), id, nullptr), 0);
        for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
    }
}

TEST(ExportedTables, HoldTheFileTypesAndSystemTables) {
    EXPECT_EQ(VwRbsId[0].fileId, 1210);
    EXPECT_EQ(VwRbsId[0].typeCode, 122);
    EXPECT_STREQ(VwRbsId[0].name, "RBase ");
    EXPECT_EQ(VwRbsId[1].fileId, 1211);
    EXPECT_STREQ(VwRbsId[1].name, "RBase 5000");
    const auto* raw = reinterpret_cast<const uint8_t*>(VwRbsId);
    // The table is 440 bytes, ten entries of 44. Two are filled, so bytes 88 to 439 must be zero.
    for (size_t i = 2 * 44; i < 440; ++i) ASSERT_EQ(raw[i], 0);
    EXPECT_EQ(InitDataOffset, 4134u);
    // Entries are 9 bytes, a name padded with blanks to 8 and a NUL. The comparison takes 18 bytes
    // to cover two entries, where a string comparison would stop at the first NUL.
    EXPECT_EQ(std::memcmp(VwRbsInit, "VIEWS   \0VIEWCOND\0", 18), 0);
    EXPECT_STREQ(VwRbsInit + 13 * 9, "SYSLO   ");
    for (int i = 0; i < 14; ++i) EXPECT_EQ(VwRbsInit[i * 9 + 8], '\0');
}

TEST(RoutineTable, FillsSlotEighteenOnlyWhenRoomIsGiven) {
    void* table[20];
    // The array's own address cannot be a routine's, so a slot that still holds it was not
    // written.
    void* const sentinel = &table;
    std::fill(std::begin(table), std::end(table), sentinel);
    // The second argument is the number of slots the caller has: 18 covers slots 0 to 17 and must
    // leave slot 18 alone.
    VwGetRtns(table, 18);
    EXPECT_EQ(table[VW_RTN_STREAM_OPEN], reinterpret_cast<void*>(&VwStreamOpen));
    EXPECT_EQ(table[VW_RTN_SET_SO_RTN], reinterpret_cast<void*>(&VwSetSoRtn));
    EXPECT_EQ(table[VW_RTN_STREAM_READ_RECORD], reinterpret_cast<void*>(&VwStreamReadRecord));
    EXPECT_EQ(table[18], sentinel);
    VwGetRtns(table, 19);
    EXPECT_EQ(table[18], reinterpret_cast<void*>(&VwDoSpecial));
    EXPECT_EQ(table[19], sentinel);
    for (int slot = 0; slot < 18; ++slot) EXPECT_NE(table[slot], sentinel) << slot;
}

// A record filled with a running pattern, so that any byte a copy touches shows.
struct PatternedProc {
    RbsProc* proc = VwAllocProc();
    std::vector<uint8_t> before;
    PatternedProc() {
        auto* bytes = reinterpret_cast<uint8_t*>(proc);
        // Because 7 is odd, any 256 neighbouring bytes all differ, so data copied from a slightly
        // wrong offset cannot match by chance.
        for (size_t i = 0; i < sizeof(RbsProc); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        before.assign(bytes, bytes + sizeof(RbsProc));
    }
    ~PatternedProc() { VwFreeProc(proc); }
    // Offsets come out in ascending order, so the first and last bound the touched range. A byte
    // overwritten with the value it already had is not listed.
    std::vector<size_t> changed() const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(proc);
        std::vector<size_t> out;
        for (size_t i = 0; i < sizeof(RbsProc); ++i)
            if (bytes[i] != before[i]) out.push_back(i);
        return out;
    }
};

TEST(BlockCopies, TouchOnlyTheirOwnBytes) {
    struct Case {
        void (*get)(void*, RbsProc*);
        void (*set)(const void*, RbsProc*);
        size_t offset, size;
    };
    // The two blocks adjoin: bytes 0 to 27, then 28 to 2839.
    for (const Case& c : {Case{VwGetData, VwSetData, 0, 28},
                          Case{VwGetSectionData, VwSetSectionData, 28, 2812}}) {
        PatternedProc p;
        std::vector<uint8_t> out(c.size + 1, 0xEE);
        c.get(out.data(), p.proc);
        EXPECT_EQ(out[c.size], 0xEE);
        EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, p.before.begin() + c.offset));
        c.set(out.data(), p.proc);  // round trip: the record is unchanged
        EXPECT_TRUE(p.changed().empty());

        // Only the bounds are checked afterwards, not the count, because the pattern itself holds
        // FF at some offsets: byte 36 is 36 * 7 + 3 = 255 and does not show as changed.
        std::vector<uint8_t> ones(c.size, 0xFF);
        c.set(ones.data(), p.proc);
        const auto changed = p.changed();
        ASSERT_FALSE(changed.empty());
        EXPECT_GE(changed.front(), c.offset);
        EXPECT_LT(changed.back(), c.offset + c.size);
    }
}

// Returns a value the default would not give: for code 5 the default answers 5, so 77 proves that
// this routine ran.
int32_t my_break(int16_t, uint32_t, uintptr_t, uintptr_t) { return 77; }

TEST(OutputRoutines, SetSoRtnInstallsOnlyIdsOneToSixtyFive) {
    testhost::MemFs fs;
    fs.add("D2.RBF", {});
    RbsProc* proc = VwAllocProc();
    CharStream* stream = nullptr;
    VwLocalUp(fs.open("D2.RBF"), &stream, proc);
    ASSERT_NE(stream, nullptr);
    // Taken after VwLocalUp, so the snapshot holds the default routines and a rejected id must
    // leave them, and the rest of the record, as they were.
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(proc),
                                      reinterpret_cast<uint8_t*>(proc) + sizeof(RbsProc));
    auto mine = reinterpret_cast<SoRoutine>(&my_break);
    for (int16_t id : {0, 66, -1, 32767}) VwSetSoRtn(id, mine, proc);
    EXPECT_EQ(std::memcmp(before.data(), proc, sizeof(RbsProc)), 0);

    VwSetSoRtn(SO_BREAK, mine, proc);
    VwSetSoRtn(SO_ROUTINE_COUNT, mine, proc);
    EXPECT_EQ(so_break(proc, 5, 0), 77);
    EXPECT_EQ(proc->soRoutines[SO_ROUTINE_COUNT], mine);
    VwSetSoRtn(SO_BREAK, nullptr, proc);  // null puts the default back
    EXPECT_EQ(proc->soRoutines[SO_BREAK], so_default(SO_BREAK));

    BlockFile back = nullptr;
    VwLocalDown(stream, &back, proc);
    EXPECT_EQ(fs.nameOf(back), "D2.RBF");
    VwFreeProc(proc);
}

TEST(OutputRoutines, LocalUpResetsEveryRoutineAndKeepsTheHandleOpen) {
    testhost::MemFs fs;
    fs.add("D2.RBF", {1, 2, 3});
    BlockFile handle = fs.open("D2.RBF");
    RbsProc* proc = VwAllocProc();
    CharStream* stream = nullptr;
    VwLocalUp(handle, &stream, proc);
    // Every slot is replaced first; otherwise the defaults found after the second VwLocalUp would
    // prove nothing.
    for (int id = 1; id <= SO_ROUTINE_COUNT; ++id)
        VwSetSoRtn(static_cast<int16_t>(id), reinterpret_cast<SoRoutine>(&my_break), proc);
    BlockFile back = nullptr;
    VwLocalDown(stream, &back, proc);
    // The handle remains the caller's: it comes back unclosed and serves the next VwLocalUp.
    EXPECT_EQ(back, handle);
    EXPECT_EQ(fs.openHandles(), 1);
    EXPECT_EQ(fs.calls(testhost::Op::Close), 0);

    VwLocalUp(handle, &stream, proc);
    for (int id = 1; id <= SO_ROUTINE_COUNT; ++id)
        EXPECT_EQ(proc->soRoutines[id], so_default(id)) << id;
    // The defaults answer with their first argument: a break with its own code.
    for (int16_t code : {5, 3, 2}) EXPECT_EQ(so_break(proc, code, 1234), code);
    VwLocalDown(stream, &back, proc);
    VwFreeProc(proc);
}

TEST(Allocation, SuAllocZeroesAndFreeProcIgnoresNull) {
    auto* block = static_cast<uint8_t*>(SUAlloc(16, 0xFFFFFFFF));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
    rbs_free(block);
    // Neither call has a result to check; the test passes if both return.
    VwFreeProc(nullptr);
    VwDoSpecial(1, 2, 3, 4, 5, 6);
}

}  // namespace
