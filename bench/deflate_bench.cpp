// SPDX-License-Identifier: MIT
// deflate_bench.cpp - rbs-deflate-bench FILE: the workbook's deflate encoder (cli/deflate.h)
// beside zlib's level 1 on the bytes of FILE (a worksheet unzipped from a workbook, say), cut
// into chunks as the zip writer cuts a member, each compressed on its own and ended by a sync
// flush. Prints each one's speed (the best of five passes) and size; the encoder's chunks are
// inflated back by zlib, joined into one stream, and checked.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "deflate.h"
#include "zip_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = rbs::cli::ZipWriter::kChunk;
constexpr int kPasses = 5;

// Compresses every chunk of `in` with `compress`, kPasses times: the best pass's seconds and
// the bytes written.
template <typename Compress>
std::pair<double, std::size_t> timed(const std::string& in, Compress compress) {
    double best = 1e300;
    std::size_t packed = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto start = Clock::now();
        packed = 0;
        for (std::size_t at = 0; at < in.size(); at += kChunk)
            packed += compress(std::string_view(in).substr(at, kChunk));
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return {best, packed};
}

void report(const char* name, const std::string& in, std::pair<double, std::size_t> result) {
    std::printf("%-13s %7.1f MB/s  %zu bytes (%.2f %% of %zu)\n", name,
                static_cast<double>(in.size()) / result.first / 1e6, result.second,
                100.0 * static_cast<double>(result.second) / static_cast<double>(in.size()),
                in.size());
}

bool inflatesBack(const std::string& stream, const std::string& expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::string out(expected.size() + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return result == Z_STREAM_END && out == expected;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rbs-deflate-bench FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string in{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "rbs-deflate-bench: cannot read %s\n", argv[1]);
        return 1;
    }

    rbs::cli::DeflateScratch scratch;
    std::string out;
    report("rbs deflate", in, timed(in, [&](std::string_view chunk) {
               rbs::cli::deflateChunk(chunk, scratch, out);
               return out.size();
           }));

    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    std::string zout(deflateBound(&z, kChunk) + 16, '\0');
    report("zlib level 1", in, timed(in, [&](std::string_view chunk) {
               deflateReset(&z);
               z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
               z.avail_in = static_cast<uInt>(chunk.size());
               z.next_out = reinterpret_cast<Bytef*>(zout.data());
               z.avail_out = static_cast<uInt>(zout.size());
               deflate(&z, Z_SYNC_FLUSH);
               return zout.size() - z.avail_out;
           }));
    deflateEnd(&z);

    std::string stream;
    for (std::size_t at = 0; at < in.size(); at += kChunk) {
        rbs::cli::deflateChunk(std::string_view(in).substr(at, kChunk), scratch, out);
        stream += out;
    }
    stream += std::string("\x03\x00", 2);  // the zip writer's last block
    if (!inflatesBack(stream, in)) {
        std::fprintf(stderr, "rbs-deflate-bench: the chunks do not inflate back to the file\n");
        return 1;
    }
    return 0;
}
