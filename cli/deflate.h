// SPDX-License-Identifier: MIT
// deflate.h - a fast deflate encoder (RFC 1951) for one chunk of a zip member: the chunk is
// compressed on its own (no dictionary) into blocks that are not final and end byte-aligned
// with an empty stored block, as a sync flush ends them, so that chunks compressed apart and
// put one after another, followed by a final block, are one valid deflate stream.
//
// It is built for speed on text like a worksheet's XML: greedy matching with one probe of a
// hash of five bytes, matches extended eight bytes at a time, then a block's own Huffman
// codes (or the fixed ones, or the bytes stored, whichever is smallest). The bytes written
// depend on nothing but the input: the same on every platform and with any number of threads.
#ifndef RBS_CLI_DEFLATE_H
#define RBS_CLI_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rbs::cli {

// What one thread reuses from chunk to chunk, so that compressing allocates nothing once the
// buffers have grown.
struct DeflateScratch {
    std::vector<uint32_t> heads;      // the last position of each hash of five bytes
    std::vector<uint32_t> sequences;  // a block's runs of literals, each with its match
};

// The most bytes deflateChunk writes for `size` bytes of input: the stored form's.
std::size_t deflateChunkBound(std::size_t size);

// Replaces `out` with the compressed form of `in` (under 4 GiB: positions are 32-bit; the zip
// writer's chunks are about ZipWriter::kChunk).
void deflateChunk(std::string_view in, DeflateScratch& scratch, std::string& out);

}  // namespace rbs::cli

#endif  // RBS_CLI_DEFLATE_H
