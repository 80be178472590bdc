// SPDX-License-Identifier: MIT
// zip_writer.cpp - see zip_writer.h.
#include "zip_writer.h"

#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common.h"
#include "deflate.h"
#include "platform.h"
#include "utf8_path.h"

namespace rbs::cli {

namespace {

// Marks a 32-bit field whose real value stands in a ZIP64 structure. A value equal to it cannot be
// told from the mark, so the tests use >= and send 0xFFFFFFFF itself to ZIP64 as well.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;
constexpr uint16_t kDescriptorFlag = 1u << 3;  // sizes and CRC after the data
constexpr uint16_t kUtf8Flag = 1u << 11;       // the names are UTF-8
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kVersion = 20, kZip64Version = 45;  // "version needed to extract"
// A deflate block that ends the stream: final, fixed codes, nothing but its end code.
constexpr char kLastBlock[] = {0x03, 0x00};

// Low byte first, whatever the host's byte order: 0x04034b50 through put32 comes out as 50 4B 03
// 04.
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v & kMax32));
    put32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t low32(uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<uint32_t>(v); }

}  // namespace

// The chunks of the member being written, compressed in order of arrival, on worker
// threads or (with none) on the caller's.
struct ZipWriter::Deflater {
    struct Job {
        std::string in, out;
        uint32_t crc = 0;
        bool done = false;
    };

    explicit Deflater(unsigned threads) {
        // Workers start in the constructor's body, when the mutex, the conditions and the queues
        // they use are already constructed.
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { work(); });
        if (threads == 0) inlineScratch = std::make_unique<DeflateScratch>();
    }
    ~Deflater() {
        {
            // Set under the mutex, so that a worker between testing its condition and going to
            // sleep cannot miss the wake-up.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& worker : workers) worker.join();
    }

    static void compress(DeflateScratch& scratch, Job& job) {
        job.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(job.in.data()),
                                              static_cast<uInt>(job.in.size())));
        deflateChunk(job.in, scratch, job.out);
    }

    void work() {
        DeflateScratch scratch;
        std::unique_lock lock(mutex);
        for (;;) {
            // A worker takes the oldest waiting chunk, but chunks may finish in any order; pop()
            // restores the order by waiting for the front of inFlight. Stopping is tested first,
            // so destruction abandons chunks still waiting and lasts no longer than the ones being
            // compressed.
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) return;
            Job* job = waiting.front();
            waiting.pop_front();
            // Compression runs unlocked, or the workers would take turns. The job is this worker's
            // alone until done is set under the lock, and the pointer stays good because inFlight
            // owns the job and pop() does not release it before it is done.
            lock.unlock();
            compress(scratch, *job);
            lock.lock();
            job->done = true;
            finished.notify_all();
        }
    }

    // A chunk to compress, its bytes taken from `in` (which gets an empty buffer back).
    void push(std::string& in) {
        std::unique_ptr<Job> job;
        if (spare.empty()) {
            job = std::make_unique<Job>();
        } else {
            job = std::move(spare.back());
            spare.pop_back();
        }
        // The swap hands over the bytes without copying them; the caller gets the job's former
        // buffer, whose capacity is reused when the job is a spare.
        job->in.swap(in);
        in.clear();
        job->done = false;
        if (inlineScratch) {
            compress(*inlineScratch, *job);
            job->done = true;
            inFlight.push_back(std::move(job));
            return;
        }
        {
            const std::lock_guard lock(mutex);
            waiting.push_back(job.get());
            inFlight.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // The oldest chunk, once compressed; nullptr when none is in flight. Its buffers go back
    // to the spares with the next call.
    Job* pop() {
        // The job handed out last time stays at the front until now, because putJob() still reads
        // its buffers after pop() returns. Only the thread that calls push() and pop() touches
        // inFlight itself; workers see just the jobs.
        if (!inFlight.empty() && returned) {
            spare.push_back(std::move(inFlight.front()));
            inFlight.pop_front();
            returned = false;
        }
        if (inFlight.empty()) return nullptr;
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return inFlight.front()->done; });
        returned = true;
        return inFlight.front().get();
    }

    // A job already handed out still sits in inFlight but is not counted, otherwise the loop in
    // end() would not finish.
    std::size_t pending() const { return inFlight.size() - (returned ? 1 : 0); }
    // Two chunks a worker, one to compress and one ready to follow; 4 workers give 8. Without
    // workers the limit is 1, so each chunk is written as soon as it is pushed.
    std::size_t limit() const { return workers.empty() ? 1 : 2 * workers.size(); }

    std::mutex mutex;
    std::condition_variable wake, finished;
    bool stopping = false;
    std::deque<Job*> waiting;                   // not yet taken by a worker
    std::deque<std::unique_ptr<Job>> inFlight;  // in order of arrival
    bool returned = false;                      // inFlight.front() was handed out by pop()
    std::vector<std::unique_ptr<Job>> spare;
    std::unique_ptr<DeflateScratch> inlineScratch;
    std::vector<std::thread> workers;
};

ZipWriter::ZipWriter(const std::string& path, const std::string& target, std::time_t when,
                     unsigned threads)
    : target_(target) {
    file_.open(rbs::utf8Path(path), std::ios::binary | std::ios::trunc);
    if (!file_) fail("cannot create the file");
    const std::tm t = platform::utcCalendar(when);
    // DOS time and date; the format starts in 1980.
    if (t.tm_year >= 80) {
        // Hours, minutes and two-second steps share 16 bits: 13:45:30 gives 13 << 11 | 45 << 5 |
        // 15 = 28079.
        dosTime_ = static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
        // Years count from 1980, and tm_mon from 0: 5 March 2024 gives 44 << 9 | 3 << 5 | 5 =
        // 22629.
        dosDate_ = static_cast<uint16_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    } else {
        // An earlier time becomes 1 January 1980, midnight; month and day count from 1, so a date
        // of 0 would not be valid.
        dosDate_ = 1 << 5 | 1;
    }
    deflater_ = std::make_unique<Deflater>(threads);
    // The quarter above kChunk leaves room for the append that crosses the limit before
    // maybeFlush() sees it.
    input_.reserve(kChunk + kChunk / 4);
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::begin(const std::string& name) {
    Member member;
    member.name = name;
    // Taken before the header is written, as the central directory must point at the header's
    // first byte.
    member.offset = written_;
    std::string header;
    put32(header, 0x04034b50);
    put16(header, kVersion);
    put16(header, kDescriptorFlag | kUtf8Flag);
    put16(header, kDeflated);
    put16(header, dosTime_);
    put16(header, dosDate_);
    put32(header, 0);  // CRC-32 and sizes: in the data descriptor
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<uint16_t>(name.size()));
    put16(header, 0);
    header += name;
    put(header);
    members_.push_back(std::move(member));
    input_.clear();
}

void ZipWriter::flush() {
    // The whole buffer goes as one chunk, even when past kChunk. Chunks are then written until
    // fewer than limit() are pending, which holds the caller back when the workers lag and so
    // bounds memory.
    if (!input_.empty()) deflater_->push(input_);
    while (deflater_->pending() >= deflater_->limit()) putJob();
}

// Writes the oldest chunk in flight into the member.
void ZipWriter::putJob() {
    Deflater::Job* job = deflater_->pop();
    if (job == nullptr) return;
    Member& member = members_.back();
    // Joins the chunks' separate checksums as if the bytes had been read in one run. It needs the
    // uncompressed length and the chunks in order; the first combines with 0, the CRC of no bytes.
    member.crc = static_cast<uint32_t>(
        crc32_combine(member.crc, job->crc, static_cast<z_off_t>(job->in.size())));
    member.size += job->in.size();
    member.packed += job->out.size();
    put(job->out);
}

void ZipWriter::end() {
    if (!input_.empty()) deflater_->push(input_);
    while (deflater_->pending() > 0) putJob();
    deflater_->pop();  // the last one's buffers back to the spares
    Member& member = members_.back();
    // No chunk ends the deflate stream, so this block must. An empty member consists of it alone:
    // packed 2, size 0, CRC 0.
    put(std::string(kLastBlock, sizeof kLastBlock));
    member.packed += sizeof kLastBlock;
    std::string descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, member.crc);
    // Only the sizes decide the descriptor's width; an offset past 4 GiB changes the central entry
    // but not this.
    if (member.packed >= kMax32 || member.size >= kMax32) {
        put64(descriptor, member.packed);
        put64(descriptor, member.size);
    } else {
        put32(descriptor, static_cast<uint32_t>(member.packed));
        put32(descriptor, static_cast<uint32_t>(member.size));
    }
    put(descriptor);
}

void ZipWriter::finish() {
    const uint64_t start = written_;
    std::string out;
    for (const Member& m : members_) {
        // One value too large moves all three to the extra field, so its length is constant: 4
        // bytes of tag and length plus 3 × 8 bytes make 28.
        const bool zip64 = m.packed >= kMax32 || m.size >= kMax32 || m.offset >= kMax32;
        put32(out, 0x02014b50);
        put16(out, kZip64Version);  // made by: the version of the features it may use
        put16(out, zip64 ? kZip64Version : kVersion);
        put16(out, kDescriptorFlag | kUtf8Flag);
        put16(out, kDeflated);
        put16(out, dosTime_);
        put16(out, dosDate_);
        put32(out, m.crc);
        put32(out, zip64 ? kMax32 : static_cast<uint32_t>(m.packed));
        put32(out, zip64 ? kMax32 : static_cast<uint32_t>(m.size));
        put16(out, static_cast<uint16_t>(m.name.size()));
        put16(out, zip64 ? 28 : 0);  // extra field
        put16(out, 0);               // comment
        put16(out, 0);               // disk
        put16(out, 0);               // internal attributes
        put32(out, 0);               // external attributes
        put32(out, zip64 ? kMax32 : static_cast<uint32_t>(m.offset));
        out += m.name;
        if (zip64) {
            put16(out, 0x0001);
            put16(out, 24);
            // The uncompressed size comes first here, the reverse of the order in the entry above.
            put64(out, m.size);
            put64(out, m.packed);
            put64(out, m.offset);
        }
        // Written out in pieces, so that a directory of many members need not be held whole.
        if (out.size() >= kChunk) {
            put(out);
            out.clear();
        }
    }
    put(out);
    out.clear();
    // Measured after the last piece is written and before the end records, which are not part of
    // the directory's size.
    const uint64_t size = written_ - start;
    const uint64_t count = members_.size();
    if (count >= kMax16 || size >= kMax32 || start >= kMax32) {
        const uint64_t record = written_;
        put32(out, 0x06064b50);
        // 56 bytes in all, less the 12 of the signature and this field.
        put64(out, 44);  // the record's size after this field
        put16(out, kZip64Version);
        put16(out, kZip64Version);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, size);
        put64(out, start);
        put32(out, 0x07064b50);  // the locator
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
    put16(out, count >= kMax16 ? kMax16 : static_cast<uint16_t>(count));
    put32(out, low32(size));
    put32(out, low32(start));
    put16(out, 0);
    put(out);
    // Closing writes out what the stream still buffers, so a full disk may show only here.
    file_.close();
    if (file_.fail()) fail("cannot write the file");
}

void ZipWriter::put(const std::string& bytes) {
    file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file_) fail("cannot write the file");
    // Counts only bytes the stream accepted; member offsets and the directory's position all come
    // from this count.
    written_ += bytes.size();
}

void ZipWriter::fail(const std::string& what) const {
    throw Failure(kExitOutputFailed, target_ + ": " + what);
}

}  // namespace rbs::cli
