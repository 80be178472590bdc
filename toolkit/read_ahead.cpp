// SPDX-License-Identifier: MIT
// read_ahead.cpp - see read_ahead.h.
#include "read_ahead.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "handed_copy.h"
#include "system_cores.h"

namespace rbs {

namespace {

// A batch is handed over at this many records or bytes of text: a few hundred records take
// the two threads' hand-over (a lock) out of the per-record cost. A thread that has to wait
// for the other waits until half the batches (kBatches) are there for it: a wake-up (a
// system call and a switch, some microseconds) is then made every sixteen batches instead of
// at each, and the reading thread, the longer one, then writes batches the other has let go
// of longer ago. The text room is what 256 records of short texts take (a record with more
// ends its batch early, or grows the room of one that holds nothing yet), so that 32 batches
// cost some 1.1 MB.
constexpr std::size_t kBatchRecords = 256;
constexpr std::size_t kBatchText = 8 * 1024;

// A record's n values go over as their kinds, a byte each, and from the next multiple of 8
// their forms, 8 bytes each (the union of a Value, whichever member): each in a place of its
// own, so that packing and unpacking a value looks at no other value's kind. A multiple of 8.
constexpr std::size_t packedSize(std::size_t n) { return handedRoom(n) + 8 * n; }

}  // namespace

Reading usableReading(unsigned busy) {
    return usableCores() >= 2 + busy ? Reading::Ahead : Reading::InLine;
}

void ReadAhead::Batch::clear() {
    events.clear();
    valuesUsed = 0;
    textUsed = 0;
    notes.clear();
    sections.clear();
    error = nullptr;
}

// ---- The reading thread ----------------------------------------------------------------------

// Streams the Reader into the batches: called from inside the Reader's break routine, on the
// reading thread.
class ReadAhead::Producer final : public Visitor {
public:
    explicit Producer(ReadAhead& ahead) : ahead_(ahead) {}

    Next section(const Section&) override {
        if (ahead_.stop_.load(std::memory_order_relaxed) || !ahead_.makeRoom()) return Next::Stop;
        ++ahead_.producedSections_;
        Batch& b = *ahead_.filling_;
        b.sections.push_back(ahead_.reader_.current_);
        ahead_.push(Event::Type::Section).row = b.sections.size() - 1;
        return Next::Go;
    }

    Next record(const Record& record) override {
        if (ahead_.stop_.load(std::memory_order_relaxed)) return Next::Stop;
        if (ahead_.skipSection_.load(std::memory_order_relaxed) == ahead_.producedSections_)
            return Next::Skip;
        // The values are packed in this thread's own memory first; they and the record's
        // texts, which lie one after the other in the Reader's text store, go into the batch
        // in a handed copy each (handed_copy.h), each from a word's boundary, so that no two
        // copies write the same word. A text value goes over as its place among the texts.
        const std::size_t n = record.values.size();
        const std::size_t packed = packedSize(n);
        if (packed_.size() < packed) packed_.resize(packed);
        unsigned char* const kinds = packed_.data();
        unsigned char* const forms = kinds + handedRoom(n);
        for (std::size_t i = 0; i < n; ++i) {
            kinds[i] = static_cast<unsigned char>(record.values[i].kind);
            std::memcpy(forms + 8 * i, &record.values[i].real8, 8);  // the union, whichever
        }
        const std::size_t textSize = ahead_.reader_.textSize_;
        if (!ahead_.makeRoom(handedRoom(textSize), packed)) return Next::Stop;
        Batch* const b = ahead_.filling_;
        const auto textAt = static_cast<uint32_t>(b->textUsed);
        if (textSize > 0)
            handedCopy(b->text.data() + textAt, ahead_.reader_.text_.data(), textSize);
        b->textUsed += handedRoom(textSize);
        const std::size_t first = b->valuesUsed;
        handedCopy(b->values.data() + first, packed_.data(), packed);
        b->valuesUsed = first + packed;
        Event& event = ahead_.push(Event::Type::Record);
        event.firstValue = static_cast<uint32_t>(first);
        event.values = static_cast<uint32_t>(record.values.size());
        event.textAt = textAt;
        event.position = record.position;
        event.row = record.row;
        return Next::Go;
    }

    void sectionEnd(const Section&) override {
        if (ahead_.makeRoom()) ahead_.push(Event::Type::SectionEnd);
    }

private:
    ReadAhead& ahead_;
    std::vector<unsigned char> packed_;  // a record's values, as they go over
};

void ReadAhead::produce() {
    std::exception_ptr error;
    try {
        Producer producer(*this);
        reader_.stream(producer);
    } catch (...) {
        error = std::current_exception();
    }
    finish(error);
}

// Room in filling_ for one more event and `text` bytes of text: a batch that has none is
// handed over first. False when the caller's thread stopped the read meanwhile.
bool ReadAhead::makeRoom(std::size_t text, std::size_t values) {
    Batch* b = filling_;
    if (b->events.size() >= kBatchRecords || b->textUsed + text > b->text.size() ||
        b->valuesUsed + values > b->values.size()) {
        if (!b->events.empty()) {
            if (!handOver()) return false;
            b = filling_;
        }
        if (b->text.size() < text) b->text.resize(text);
        if (b->values.size() < values) b->values.resize(values);
    }
    return true;
}

// Into filling_ (which makeRoom made room in), after the notes the Reader made since the
// event before; the caller fills in the rest.
ReadAhead::Event& ReadAhead::push(Event::Type type) {
    Batch& b = *filling_;
    if (!journal_.empty()) {
        for (Damage& d : journal_) b.notes.push_back(std::move(d));
        journal_.clear();
    }
    Event& event = b.events.emplace_back();
    event.type = type;
    event.notesEnd = static_cast<uint32_t>(b.notes.size());
    return event;
}

bool ReadAhead::handOver() {
    handedCopiesDone();
    std::unique_lock lock(mutex_);
    ready_.push_back(filling_);
    filling_ = nullptr;
    readyChanged_.notify_one();
    if (free_.empty())
        freeChanged_.wait(lock, [&] { return free_.size() >= kBatches / 2 || stop_.load(); });
    if (stop_.load()) return false;
    filling_ = free_.front();
    free_.erase(free_.begin());
    filling_->clear();
    return true;
}

void ReadAhead::finish(std::exception_ptr error) {
    if (filling_ == nullptr) return;  // stopped
    try {
        if (!makeRoom()) return;
        push(Event::Type::End);
    } catch (...) {
        // No room for the notes: the end goes over without them, and the error with it.
        if (!error) error = std::current_exception();
        Event& end = filling_->events.emplace_back();
        end.type = Event::Type::End;
        end.notesEnd = static_cast<uint32_t>(filling_->notes.size());
    }
    filling_->error = error;
    handedCopiesDone();
    std::lock_guard lock(mutex_);
    ready_.push_back(filling_);
    produced_ = true;
    filling_ = nullptr;
    readyChanged_.notify_one();
}

// ---- The caller's thread ---------------------------------------------------------------------

ReadAhead::ReadAhead(Reader& reader) : reader_(reader) {
    progress_ = std::exchange(reader.progress_, {});
    progressEvery_ = reader.progressEvery_;
    progressCount_ = reader.progressCount_;
    if (reader.phase_ == Position::Phase::InSection) {
        section_ = reader.current_;
        sections_ = producedSections_ = 1;
        inSection_ = true;
    }
    for (Batch& b : batches_) {
        b.events.reserve(kBatchRecords + 1);  // room for the end event, whatever happens
        b.text.resize(kBatchText);
        b.values.resize(kBatchRecords * packedSize(8));  // grows for more columns
    }
    ready_.reserve(batches_.size());  // so that handing over allocates nothing
    free_.reserve(batches_.size());
    for (std::size_t i = 1; i < batches_.size(); ++i) free_.push_back(&batches_[i]);
    filling_ = &batches_[0];
    reader.journal_ = &journal_;
    try {
        thread_ = std::thread(&ReadAhead::produce, this);
    } catch (...) {
        stopped_ = true;
        giveBack();
        throw;
    }
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    if (stopped_) return;
    stopped_ = true;
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    freeChanged_.notify_all();
    thread_.join();
    giveBack();
}

void ReadAhead::giveBack() {
    reader_.journal_ = nullptr;
    reader_.progress_ = std::move(progress_);
    reader_.progressCount_ = progressCount_;
}

// The next event, its notes put into the Reader's damage as in line: of a section being
// skipped (`skipping`) only the data's end, which a skip in line meets too. Null after the
// end; the reading thread's exception is thrown at the end it came with.
const ReadAhead::Event* ReadAhead::nextEvent(bool skipping) {
    if (ended_ || stopped_) return nullptr;
    if (reading_ == nullptr || eventAt_ == reading_->events.size()) {
        std::unique_lock lock(mutex_);
        if (reading_ != nullptr) {
            free_.push_back(reading_);
            freeChanged_.notify_one();
            reading_ = nullptr;
        }
        if (ready_.empty())
            readyChanged_.wait(lock, [&] { return ready_.size() >= kBatches / 2 || produced_; });
        reading_ = ready_.front();
        ready_.erase(ready_.begin());
        eventAt_ = notesAt_ = 0;
    }
    const Event& event = reading_->events[eventAt_++];
    for (; notesAt_ < event.notesEnd; ++notesAt_) {
        const Damage& d = reading_->notes[notesAt_];
        if (!skipping || d.kind == Damage::Kind::DirectoryCut) reader_.damage_.note(d);
    }
    if (event.type == Event::Type::End) {
        ended_ = true;
        inSection_ = false;
        if (reading_->error) {
            const std::exception_ptr error = reading_->error;
            stop();
            std::rethrow_exception(error);
        }
    }
    return &event;
}

const Section* ReadAhead::currentSection() const { return inSection_ ? section_.get() : nullptr; }

void ReadAhead::dropRest() {
    skipSection_.store(sections_, std::memory_order_relaxed);
    while (const Event* event = nextEvent(true)) {
        if (event->type != Event::Type::Record) break;
    }
    inSection_ = false;
}

void ReadAhead::skipSection() {
    if (inSection_) dropRest();
}

const Section* ReadAhead::nextSection() {
    skipSection();
    const Event* event = nextEvent(false);
    if (event == nullptr) return nullptr;
    if (event->type != Event::Type::Section) return nullptr;  // the end
    section_ = reading_->sections[event->row];
    ++sections_;
    inSection_ = true;
    return section_.get();
}

const Record* ReadAhead::nextRecord() {
    if (!inSection_) return nullptr;
    const Event* event = nextEvent(false);
    if (event == nullptr) return nullptr;
    if (event->type != Event::Type::Record) {
        inSection_ = false;
        return nullptr;
    }
    if (progress_ && ++progressCount_ >= progressEvery_) {
        progressCount_ = 0;
        progress_(event->position);
    }
    record_.section = section_.get();
    record_.row = event->row;
    record_.position = event->position;
    // Each value as the Reader had it, the text views pointed into the batch's text.
    values_.resize(event->values);
    const unsigned char* const kinds = reading_->values.data() + event->firstValue;
    const unsigned char* const forms = kinds + handedRoom(values_.size());
    const char* const text = reading_->text.data() + event->textAt;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        Value& v = values_[i];
        v.kind = static_cast<Kind>(kinds[i]);
        std::memcpy(&v.real8, forms + 8 * i, 8);
        if (v.kind == Kind::Text)
            v.text = std::string_view(text + v.textRef.offset, v.textRef.size);
    }
    record_.values = values_;
    return &record_;
}

// ---- The visitor form ------------------------------------------------------------------------

void stream(Reader& reader, Visitor& visitor, Reading reading) {
    if (reading == Reading::InLine) {
        reader.stream(visitor);
        return;
    }
    ReadAhead ahead(reader);
    // In a section already: its rest first, unannounced, as in line.
    const Section* section = ahead.currentSection();
    for (;;) {
        if (section == nullptr) {
            section = ahead.nextSection();
            if (section == nullptr) return;
            const Visitor::Next next = visitor.section(*section);
            if (next == Visitor::Next::Stop) return;
            if (next == Visitor::Next::Skip) {  // no section end, as in line
                section = nullptr;
                continue;
            }
        }
        while (const Record* record = ahead.nextRecord()) {
            const Visitor::Next next = visitor.record(*record);
            if (next == Visitor::Next::Go) continue;
            if (next == Visitor::Next::Stop) return;  // no section end, as in line
            ahead.skipSection();
            break;
        }
        visitor.sectionEnd(*section);
        section = nullptr;
    }
}

}  // namespace rbs
