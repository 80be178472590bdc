// SPDX-License-Identifier: MIT
// char_stream_test.cpp - the buffered character stream: fetch, refill, tell and seek, with
// the host calls each of them costs.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "host/mem_fs.h"
#include "host/test_memory.h"
#include "io/char_stream.h"

namespace {

using testhost::MemFs;
using testhost::Op;

// Gives a pattern in which misplaced reads show. 13 is odd, so 256 neighbouring bytes starting at
// a multiple of 256 all differ, and i / 256 shifts each such run: byte 0 is 0 but byte 2048 is 8,
// so a stale buffer cannot pass for the next one.
std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
    return bytes;
}

// Holds a file, its handle and the stream laid over it. A test calls over() once, as a second call
// would drop the first stream; TearDown then converts the stream back and checks that the same
// handle comes out.
struct StreamFixture : ::testing::Test {
    MemFs fs;
    BlockFile handle = nullptr;
    CharStream* stream = nullptr;
    std::vector<uint8_t> bytes;

    void over(std::vector<uint8_t> content) {
        bytes = content;
        fs.add("DATA2.RBF", std::move(content));
        handle = fs.open("DATA2.RBF");
        stream = VwBlockToChar(handle);
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_NE(stream, nullptr);
    }
    int host_calls() const {
        return fs.calls(Op::Read) + fs.calls(Op::Seek) + fs.calls(Op::Tell);
    }
    void TearDown() override {
        if (stream != nullptr) {
            EXPECT_EQ(VwCharToBlock(stream), handle);
        }
    }
};

TEST_F(StreamFixture, FreshStreamStartsAtZeroWhereverItsHandleStands) {
    over(counting(3000));
    // Moves the handle behind the stream's back. The first refill has to notice and seek to 0
    // before its 2048-byte read.
    handle->seek(handle, VW_SEEK_SET, 1000);
    EXPECT_EQ(VwCharTell(stream), 0u);
    EXPECT_EQ(VwCharNext(stream), bytes[0]);
    EXPECT_EQ(fs.log().back(), "read DATA2.RBF 2048 -> 2048");
    EXPECT_EQ(fs.log()[fs.log().size() - 2], "seek DATA2.RBF 0 0");
    VwCharNext(stream);
    VwCharNext(stream);
    // The position counts bytes fetched, not where the handle stands, which is 2048 after the
    // refill.
    EXPECT_EQ(VwCharTell(stream), 3u);
}

TEST_F(StreamFixture, PastTheEndEveryFetchYieldsMinusOneAndStillCounts) {
    over({10, 20, 30, 40, 50});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(VwCharNext(stream), bytes[i]);
    EXPECT_EQ(VwCharNext(stream), -1);
    EXPECT_EQ(VwCharTell(stream), 6u);
    EXPECT_EQ(VwCharNext(stream), -1);
    EXPECT_EQ(VwCharTell(stream), 7u);
}

TEST_F(StreamFixture, PositionStopsGrowingAfter32768FetchesPastTheEnd) {
    over({1});
    VwCharNext(stream);
    for (int i = 0; i < 40000; ++i) ASSERT_EQ(VwCharNext(stream), -1);
    // One real byte plus the first 32768 of the 40000 fetches past the end; the rest leave the
    // position alone.
    EXPECT_EQ(VwCharTell(stream), 1u + 32768u);
    // A seek leaves the end condition.
    VwCharSeek(stream, 0, VW_SEEK_SET);
    EXPECT_EQ(VwCharNext(stream), 1);
}

TEST_F(StreamFixture, ReadsAcrossBufferBoundariesWithOneReadPerBuffer) {
    // Exactly two buffers of 2048 bytes, so the end is only discovered by a further read.
    over(counting(4096));
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(VwCharNext(stream), bytes[i]) << i;
    EXPECT_EQ(VwCharNext(stream), -1);
    EXPECT_EQ(fs.calls(Op::Read), 3);  // the third places nothing
    EXPECT_EQ(fs.calls(Op::Seek), 0);  // the handle always stood where the refill wanted it
}

TEST_F(StreamFixture, SeekInsideTheBufferAsksTheHostNothing) {
    over(counting(3000));
    for (int i = 0; i < 10; ++i) VwCharNext(stream);
    const int before = host_calls();
    EXPECT_EQ(VwCharSeek(stream, 100, VW_SEEK_SET), 0);
    EXPECT_EQ(host_calls(), before);
    EXPECT_EQ(VwCharTell(stream), 100u);
    EXPECT_EQ(VwCharNext(stream), bytes[100]);
}

TEST_F(StreamFixture, SeekJustPastTheBufferRefillsFromThere) {
    over(counting(3000));
    VwCharNext(stream);
    const int seeks = fs.calls(Op::Seek);
    // The buffer holds 0 to 2047, so 2048 is the first position outside it. The seek goes to the
    // host even though the read has already left the handle there.
    EXPECT_EQ(VwCharSeek(stream, 2048, VW_SEEK_SET), 0);
    EXPECT_EQ(fs.calls(Op::Seek), seeks + 1);
    EXPECT_EQ(VwCharTell(stream), 2048u);
    EXPECT_EQ(VwCharNext(stream), bytes[2048]);
}

TEST_F(StreamFixture, SeekModes) {
    struct Case {
        uint32_t position;
        int16_t mode;
        uint32_t expectedTell;
    };
    // After 10 fetches from a 5000-byte file.
    for (const Case& c : {Case{static_cast<uint32_t>(-2), VW_SEEK_CUR, 8},
                          Case{0, VW_SEEK_END, 5000}, Case{300, 3, 300},
                          Case{400, -1, 400}, Case{4999, 0, 4999}}) {
        MemFs local;
        local.add("F", counting(5000));
        CharStream* s = VwBlockToChar(local.open("F"));
        for (int i = 0; i < 10; ++i) VwCharNext(s);
        EXPECT_EQ(VwCharSeek(s, c.position, c.mode), 0);
        EXPECT_EQ(VwCharTell(s), c.expectedTell) << c.mode;
        const int expected = c.expectedTell < 5000 ? counting(5000)[c.expectedTell] : -1;
        EXPECT_EQ(VwCharNext(s), expected) << c.mode;
        VwCharToBlock(s);
    }
    // The cases use streams of their own, so this gives TearDown one over an empty file.
    over({});
}

TEST_F(StreamFixture, FailedSeekLeavesTheTargetForTheNextRefill) {
    over(counting(5000));
    // Fills the buffer with 0 to 2047, which puts 3000 outside it and forces a host seek.
    VwCharNext(stream);
    fs.fail(Op::Seek, 1);
    EXPECT_EQ(VwCharSeek(stream, 3000, VW_SEEK_SET), -1);
    EXPECT_EQ(VwCharTell(stream), 3000u);
    EXPECT_EQ(VwCharNext(stream), bytes[3000]);  // the refill seeks again
}

// On a handle whose seeks fail, the stream keeps a failed target as the place of its buffer
// and refills it from wherever the handle stands: the buffer then claims to hold the bytes
// just below 2^32. A seek to a small position lies outside that buffer, however the
// distance between the two wraps, and goes to the host.
TEST_F(StreamFixture, SeekBelowABufferNearTheTopOfTheRangeGoesToTheHost) {
    over(counting(5000));
    // The third argument keeps seeks failing, so the refill's own seek fails as well as the first
    // one.
    fs.fail(Op::Seek, 1, true);
    EXPECT_EQ(VwCharSeek(stream, 0xFFFFFFFEu, VW_SEEK_SET), -1);
    VwCharNext(stream);  // the refill's seek fails too; its read places the handle's bytes
    ASSERT_GT(stream->filled, 0u);
    ASSERT_EQ(stream->bufferPos, 0xFFFFFFFEu);
    // In 32-bit arithmetic 0 - 0xFFFFFFFE wraps to 2, which is less than the filled size, so the
    // distance alone would place 0 inside the buffer. That failed seek leaves an empty buffer at
    // 0, and 6 and 12 start from there.
    for (const uint32_t position : {0u, 6u, 12u}) {
        const int seeks = fs.calls(Op::Seek);
        EXPECT_EQ(VwCharSeek(stream, position, VW_SEEK_SET), -1) << position;
        EXPECT_EQ(fs.calls(Op::Seek), seeks + 1) << position;
        EXPECT_EQ(stream->bufferPos, position);
        EXPECT_EQ(stream->filled, 0u);
    }
}

TEST_F(StreamFixture, FailedEndSeekLeavesTheStreamUnchanged) {
    over(counting(5000));
    for (int i = 0; i < 10; ++i) VwCharNext(stream);
    // Finding the end takes a tell from the host. When it fails, the target is unknown, so
    // position and buffer are kept and byte 10 still comes from memory.
    fs.fail(Op::Tell, 1);
    EXPECT_EQ(VwCharSeek(stream, 0, VW_SEEK_END), -1);
    EXPECT_EQ(VwCharTell(stream), 10u);
    EXPECT_EQ(VwCharNext(stream), bytes[10]);
}

TEST_F(StreamFixture, FailedReadYieldsTheEndMarkerAndTheNextFetchAsksAgain) {
    over(counting(100));
    fs.fail(Op::Read, 1);
    EXPECT_EQ(VwCharNext(stream), -1);
    // The failed fetch is counted like one past the end, but nothing was placed and bufferPos
    // stays 0, so the next fetch returns byte 0.
    EXPECT_EQ(VwCharTell(stream), 1u);
    EXPECT_EQ(VwCharNext(stream), bytes[0]);  // refills from bufferPos 0 again
}

TEST_F(StreamFixture, ShortReadsAreServedInPieces) {
    over(counting(1000));
    fs.maxRead = 100;
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(VwCharNext(stream), bytes[i]) << i;
    EXPECT_EQ(VwCharNext(stream), -1);
    // Ten reads of 100 bytes and one that places nothing; a short read alone is not taken for the
    // end of the file.
    EXPECT_EQ(fs.calls(Op::Read), 11);
}

// A handle that claims to have placed more than it was asked for.
int32_t boastful_read(BlockFile, void*, uint16_t, uint32_t* got) {
    *got = 100000;
    return 0;
}
// Reports the handle at 0, where a fresh stream wants it, so the refill needs no seek and that
// slot can stay null.
int32_t tell_zero(BlockFile, uint32_t* position) {
    *position = 0;
    return 0;
}

TEST(CharStream, NeverServesMoreThanItsBuffer) {
    BlockFileSlots slots{};
    slots.read = &boastful_read;
    slots.tell = &tell_zero;
    CharStream* s = VwBlockToChar(&slots);
    VwCharNext(s);
    EXPECT_EQ(s->filled, static_cast<uint32_t>(kStreamBufferSize));
    // Starts at 1 because one byte is already fetched. The loop stops with the buffer just used
    // up, before a second refill would be needed.
    for (int i = 1; i < kStreamBufferSize; ++i) VwCharNext(s);
    EXPECT_EQ(VwCharTell(s), static_cast<uint32_t>(kStreamBufferSize));
    VwCharToBlock(s);
}

TEST(CharBlockOpen, OpensBesideTheParentAndFailsWithNothingLeftOpen) {
    MemFs fs;
    fs.add("db/DATA2.RBF", counting(10));
    fs.add("db/DATA1.RBF", counting(10));
    CharStream* data = VwBlockToChar(fs.open("db/DATA2.RBF"));
    // Taken after the parent stream exists, so later comparisons count only what the opens below
    // leave behind.
    const int live = testhost::live_allocations();

    // The directory in the given path is ignored: only the file name is used, and it is looked up
    // beside the parent in db/.
    CharStream* opened = VwCharBlockOpen(data, "C:\\OLD\\DATA1.RBF", 0);
    ASSERT_NE(opened, kStreamFailed);
    EXPECT_EQ(fs.nameOf(opened->block), "db/DATA1.RBF");
    EXPECT_EQ(VwCharBlockClose(opened), 0);
    EXPECT_EQ(fs.openHandles(), 1);

    EXPECT_EQ(VwCharBlockOpen(data, "NOSUCH1.RBF", 0), kStreamFailed);
    EXPECT_EQ(testhost::live_allocations(), live);

    // Lets the file open succeed but makes the next allocation fail, so the handle just opened has
    // to be given back.
    testhost::fail_allocation(1);
    EXPECT_EQ(VwCharBlockOpen(data, "DATA1.RBF", 0), kStreamFailed);
    testhost::reset_allocation_faults();
    EXPECT_EQ(fs.openHandles(), 1);  // the sibling's handle was closed again
    EXPECT_EQ(testhost::live_allocations(), live);
    VwCharToBlock(data);
}

}  // namespace
