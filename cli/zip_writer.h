// SPDX-License-Identifier: MIT
// zip_writer.h - a zip archive written front to back, as the xlsx export needs it: each
// member is deflated as its bytes arrive and goes straight into the file, so that a member of
// any size costs a few chunks of memory and no temporary file.
//
// A member's local header says nothing of its size (general purpose flag bit 3): its CRC-32
// and sizes follow its data in a data descriptor, and the central directory at the end has
// them too. Where a size or an offset passes 4 GiB, or the members 65,535, the archive is
// ZIP64 there: a member's descriptor gets 8-byte sizes and its central entry the ZIP64 extra
// field (as Go's archive/zip writes them, which Excel reads); the end of the central
// directory gets its ZIP64 record and locator.
//
// A member's bytes are deflated in chunks of kChunk bytes, each on its own (no dictionary
// carried over) and ended as a sync flush ends them, and the chunks' deflate blocks put one
// after another make the member's one deflate stream: so the chunks are compressed side by
// side, on up to `threads` threads, and the archive's bytes are the same whatever the number
// of threads. The chunks are compressed by rbs's own encoder (deflate.h), which writes the
// same bytes on every platform; zlib gives the CRC-32s. zlib's deflate, even at level 1, runs
// at about 165 MB/s on a worksheet's XML, more CPU than writing the rows takes; the encoder is
// about two and a half times as fast, into a few per cent fewer bytes.
#ifndef RBS_CLI_ZIP_WRITER_H
#define RBS_CLI_ZIP_WRITER_H

#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace rbs::cli {

class ZipWriter {
public:
    // Bytes of a member per deflate chunk. Each chunk starts with an empty hash table and no
    // window, and costs a hand-over between threads: a workbook of 1,000,000 rows takes 12 %
    // less time on two processors in chunks of 512 KiB than of 128 KiB (bench/README.md), for
    // at most two chunks in flight a thread.
    static constexpr std::size_t kChunk = 512 * 1024;

    // Creates (truncates) the archive at path; `target` names it in errors, and `when` is
    // every member's modification time (UTC). Failure (kExitOutputFailed) on any error.
    ZipWriter(const std::string& path, const std::string& target, std::time_t when,
              unsigned threads);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A new member, which takes the bytes appended to buffer() until end().
    void begin(const std::string& name);
    // Where the member's next bytes go: append to it, then call maybeFlush().
    std::string& buffer() { return input_; }
    void maybeFlush() {
        if (input_.size() >= kChunk) flush();
    }
    void end();
    // Writes the central directory and closes the file.
    void finish();

private:
    struct Member {
        std::string name;
        uint64_t offset = 0;  // of its local header
        uint32_t crc = 0;
        uint64_t packed = 0, size = 0;
    };
    struct Deflater;

    void flush();
    void put(const std::string& bytes);
    void putJob();
    [[noreturn]] void fail(const std::string& what) const;

    std::ofstream file_;
    std::string target_;
    uint16_t dosTime_ = 0, dosDate_ = 0;
    uint64_t written_ = 0;
    std::vector<Member> members_;
    std::string input_;
    std::unique_ptr<Deflater> deflater_;
};

}  // namespace rbs::cli

#endif  // RBS_CLI_ZIP_WRITER_H
