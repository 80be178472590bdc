// SPDX-License-Identifier: MIT
// deflate_test.cpp - the workbook's deflate encoder: every chunk inflates (with zlib) to its
// bytes, on its own and joined with others into one stream as the zip writer joins them, and
// every platform writes the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deflate.h"
#include "zip_writer.h"

#if RBS_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

using rbs::cli::deflateChunk;
using rbs::cli::DeflateScratch;
using rbs::cli::ZipWriter;

const std::string kLastBlock("\x03\x00", 2);  // as the zip writer ends a member

// The same pseudo-random bytes on every platform.
std::string randomBytes(std::size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// Letters, as a worksheet's texts have them.
std::string letters(std::size_t size, uint32_t seed) {
    std::string out = randomBytes(size, seed);
    for (char& c : out) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    return out;
}

// Rows as a worksheet holds them: numbers, texts and dates from a fixed seed.
std::string sheetXml(std::size_t size) {
    std::string out = "<sheetData>";
    uint32_t seed = 7;
    for (unsigned row = 1; out.size() < size; ++row) {
        seed = seed * 1664525u + 1013904223u;
        out += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row) +
               "</v></c><c t=\"inlineStr\"><is><t>" + letters(1 + seed % 12, seed) +
               "</t></is></c><c s=\"4\"><v>" + std::to_string(seed % 100000) + "." +
               std::to_string(seed % 97) + "</v></c><c s=\"2\"><v>" +
               std::to_string(29000 + seed % 5000) + "</v></c></row>";
    }
    out.resize(size);
    return out;
}

std::string compressed(const std::string& in) {
    DeflateScratch scratch;
    std::string out;
    deflateChunk(in, scratch, out);
    return out;
}

// The text, then again at `distance` from where it began, with a run between.
std::string atDistance(const std::string& text, std::size_t distance) {
    return text + std::string(distance - text.size(), '-') + text;
}

struct Case {
    const char* name;
    std::string bytes;
};

std::vector<Case> cases() {
    const std::string text = letters(300, 1);
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"a few bytes", "abc"},
        {"a run of one byte (length 258, distance 1)", std::string(1000, 'a')},
        {"a chunk of one byte", std::string(ZipWriter::kChunk, '\0')},
        {"a chunk of a worksheet's XML", sheetXml(ZipWriter::kChunk)},
        {"a short worksheet", sheetXml(700)},
        {"random bytes (stored)", randomBytes(ZipWriter::kChunk, 3)},
        {"a match at the greatest distance", atDistance(text, 32768)},
        {"a repeat just beyond the window", atDistance(text, 32769)},
        {"random bytes between repeats", sheetXml(20000) + randomBytes(70000, 4) + sheetXml(20000)},
    };
}

// The encoder's chunks must be what the zip writer can join: each ends byte-aligned with an
// empty stored block, and the random bytes stay within the stored form's few bytes a block.
TEST(Deflate, ChunksEndWithASyncFlushAndNeverGrowPastTheStoredForm) {
    for (const Case& c : cases()) {
        const std::string out = compressed(c.bytes);
        ASSERT_GE(out.size(), 4u) << c.name;
        EXPECT_EQ(out.substr(out.size() - 4), std::string("\x00\x00\xFF\xFF", 4)) << c.name;
        EXPECT_LE(out.size(), rbs::cli::deflateChunkBound(c.bytes.size())) << c.name;
        // A block (60 KiB at most) grows by its stored header at most, the chunk by its flush.
        EXPECT_LE(out.size(), c.bytes.size() + 6 * (c.bytes.size() / (60 * 1024) + 1) + 8)
            << c.name;
    }
    EXPECT_LT(compressed(sheetXml(ZipWriter::kChunk)).size(), ZipWriter::kChunk / 3);
    const std::string text = letters(300, 1);
    EXPECT_LT(compressed(atDistance(text, 32768)).size() + 100,
              compressed(atDistance(text, 32769)).size())
        << "a repeat within the window is a match, one beyond it is not";
}

// The same bytes from every build (x86-64, 32-bit, big-endian, Windows): a digest of the
// compressed chunks of a fixed input that takes each kind of block.
TEST(Deflate, EveryPlatformWritesTheSameBytes) {
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    std::size_t total = 0;
    DeflateScratch scratch;  // reused, as a worker thread reuses it
    std::string out;
    for (const Case& c : cases()) {
        deflateChunk(c.bytes, scratch, out);
        total += out.size();
        for (const char b : out)
            digest = (digest ^ static_cast<unsigned char>(b)) * 1099511628211ull;
    }
    EXPECT_EQ(total, 692524u);
    EXPECT_EQ(digest, 10147991582107728450ull);
}

#if RBS_WITH_ZLIB
// Inflates a raw deflate stream that must end exactly where its final block ends.
std::string inflated(const std::string& stream, std::size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(expected + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    const bool complete = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return complete ? out : "(not a complete stream: " + std::to_string(result) + ")";
}

TEST(Deflate, EachChunkInflatesToItsBytes) {
    for (const Case& c : cases())
        EXPECT_TRUE(inflated(compressed(c.bytes) + kLastBlock, c.bytes.size()) == c.bytes)
            << c.name;
}

TEST(Deflate, ChunksJoinedAreOneStream) {
    std::string stream, bytes;
    DeflateScratch scratch;
    std::string out;
    for (const Case& c : cases()) {
        deflateChunk(c.bytes, scratch, out);
        stream += out;
        bytes += c.bytes;
    }
    stream += kLastBlock;
    EXPECT_TRUE(inflated(stream, bytes.size()) == bytes);
}
#else
TEST(Deflate, EachChunkInflatesToItsBytes) {
    GTEST_SKIP() << "this build has no zlib to inflate with (the digest test checks its bytes)";
}
#endif

}  // namespace
