// SPDX-License-Identifier: MIT
// read_ahead.h - a Reader's records read on a thread of their own while the caller's thread
// renders them: on two processors the filter's decoding and the reader's routines run beside
// the writing instead of taking turns with it.
//
// The reading thread streams the Reader and copies each record into a batch (each value as
// its kind and the bytes of its form, the record's texts in one piece, a section as the
// shared Section the Reader made for it); a few batches are in flight and reused, so memory
// stays flat. The caller's thread is handed the same sections, records and section ends, with the
// same values, as reading in line gives, and sees the same damage in the same order: the
// Reader notes its damage into a journal while a read ahead runs, each note goes over with
// the record, section or section end it came before, and the caller's thread puts it into
// reader.damage() when it reaches that point. A host that adds damage of its own (the
// value texts' bad money and dates) adds it between the same notes as in line. The progress
// routine (Reader::onProgress) is called on the caller's thread, at the same records.
//
// Where the caller stops early the read is still exact: a skipped section's records and
// damage read ahead are dropped (as in line, only the data's end met by the skip is noted),
// a stop drops everything read ahead. An exception on the reading thread is carried over and
// thrown again on the caller's when it reaches that point; an exception on the caller's (or
// a stop) stops the reading thread and waits for it. While a read ahead runs, the caller
// touches the Reader only through it and its damage(), which the reading thread leaves
// alone. After a stop or an exception the Reader stands wherever the reading thread
// stopped: seek() before reading on with it. The pull form notes a table's end as the
// visitor form does, at the section's end (the Reader's own cursor may note it with the
// table's last record).
#ifndef RBS_TOOLKIT_READ_AHEAD_H
#define RBS_TOOLKIT_READ_AHEAD_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "damage.h"
#include "reader.h"

namespace rbs {

enum class Reading : uint8_t { InLine, Ahead };

// Ahead where this process may run on two processors or more (system_cores.h) besides `busy`
// threads of the caller's own that work all the while, else in line: on too few processors
// the threads would only take turns.
Reading usableReading(unsigned busy = 0);

// reader.stream(visitor), in line or read ahead.
void stream(Reader& reader, Visitor& visitor, Reading reading);

// The pull form: from where the Reader stands (in a section: its rest first), as the Reader's
// own nextSection and nextRecord give it.
class ReadAhead {
public:
    explicit ReadAhead(Reader& reader);
    ~ReadAhead();  // stop()
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The section being read; null between sections.
    const Section* currentSection() const;
    // The next section, skipping what is left of the current one; null after the last.
    const Section* nextSection();
    // The current section's next record; null when the section is used up. Valid until the
    // next call.
    const Record* nextRecord();
    // Leaves the rest of the current section unread, as Reader::skipSection does.
    void skipSection();
    // Stops the reading thread and waits for it; what it read ahead is dropped. The Reader
    // has its damage and progress routine back.
    void stop();

private:
    struct Event {
        enum class Type : uint8_t { Section, Record, SectionEnd, End };
        Type type = Type::End;
        uint32_t notesEnd = 0;  // the batch's notes up to here come before the event
        uint32_t firstValue = 0, values = 0;  // Record: its values' bytes, and how many
        uint32_t textAt = 0;                   // Record: its texts in the batch's text
        uint32_t position = 0;
        uint64_t row = 0;  // Record; Section: the index into the batch's sections
    };
    // Each on cache lines of its own, as are the two threads' own members below: a line that
    // one thread writes record after record and the other reads would go back and forth
    // between their caches at every record.
    struct alignas(64) Batch {
        std::vector<Event> events;
        // Each record's values as they go over: their kinds, then their forms (a text's is
        // where it lies among the record's texts), some 9 bytes a value against a Value's
        // 32. The first valuesUsed bytes, each record's from a multiple of 8, as is each
        // record's text.
        std::vector<unsigned char> values;
        std::size_t valuesUsed = 0;
        std::vector<char> text;  // its first textUsed bytes
        std::size_t textUsed = 0;
        std::vector<Damage> notes;
        std::vector<std::shared_ptr<const Section>> sections;
        std::exception_ptr error;  // of the End event
        void clear();
    };
    class Producer;
    static constexpr std::size_t kBatches = 32;

    // The reading thread.
    void produce();
    bool makeRoom(std::size_t text = 0, std::size_t values = 0);
    Event& push(Event::Type type);  // into filling_, with the journal's notes
    bool handOver();         // filling_ to the caller's thread; false: stopped
    void finish(std::exception_ptr error);

    // The caller's thread.
    const Event* nextEvent(bool skipping);
    void dropRest();  // of a section being skipped, to its end
    void giveBack();  // the Reader's damage and progress routine

    Reader& reader_;
    std::function<void(uint32_t)> progress_;  // the Reader's, called here
    uint32_t progressEvery_ = 0, progressCount_ = 0;

    std::array<Batch, kBatches> batches_;
    std::mutex mutex_;
    std::condition_variable readyChanged_, freeChanged_;
    std::vector<Batch*> ready_, free_;  // under mutex_
    bool produced_ = false;             // under mutex_: the last batch is among ready_
    alignas(64) std::atomic<bool> stop_{false};
    std::atomic<uint64_t> skipSection_{0};  // the number (from 1) of a section to leave

    // The reading thread's own.
    alignas(64) Batch* filling_ = nullptr;
    std::vector<Damage> journal_;  // the Reader's notes since the last event
    uint64_t producedSections_ = 0;

    // The caller's own.
    alignas(64) Batch* reading_ = nullptr;
    std::size_t eventAt_ = 0, notesAt_ = 0;
    std::shared_ptr<const Section> section_;
    std::vector<Value> values_;  // of record_
    uint64_t sections_ = 0;  // sections met, the current one included
    bool inSection_ = false, ended_ = false, stopped_ = false;
    Record record_;

    alignas(64) std::thread thread_;  // last: started when everything above is made
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_READ_AHEAD_H
