// SPDX-License-Identifier: MIT
// driver.cpp - see driver.h.
#include "driver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/mem_fs.h"
#include "host/test_memory.h"
#include "reference_db.h"
#include "routines.h"
#include "vs_rbs.h"
#include "vs_rbs_proc.h"

namespace rbs::fuzz {

namespace {

// Plays the host of a database filter: it opens two in-memory files, calls the filter's entry
// points in an order taken from control bytes, and records the first broken promise as a fault.
// drive owns the run; the callbacks that install registers reach its Probe through the user1
// value, so that one object carries breaks, pending text and output totals from the filter back to
// the step loop. Callbacks and loop draw on the same Control, so a break answer uses up a byte
// that would otherwise be the next step. The split and join functions pack the three inputs into
// one byte string and unpack it again.
constexpr const char* kDataName = "FZ2.RBF";
// The save block and the section block lie side by side in one buffer; the section block starts at
// VW_SAVE_SIZE.
constexpr size_t kBlocksSize = VW_SAVE_SIZE + VW_SECTION_SIZE;
constexpr uint32_t kMaxTables = 65536;  // the table count is a u16
constexpr uint64_t kOutputBudget = uint64_t{1} << 20;

// The control bytes, read front to back; 0 once they are used up.
struct Control {
    std::span<const uint8_t> bytes;
    size_t at = 0;

    bool exhausted() const { return at >= bytes.size(); }
    // Reading past the end leaves at where it is, so a run can ask for bytes without limit and
    // exhausted() stays true.
    uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
    uint16_t next16() { return static_cast<uint16_t>(next() | next() << 8); }
    uint32_t next32() { return uint32_t{next16()} | uint32_t{next16()} << 16; }
};

// The host's side of the output protocol: checks each call and touches its bytes.
struct Probe {
    const RbsProc* proc = nullptr;
    Control* control = nullptr;
    Outcome* out = nullptr;
    int16_t lastBreak = 0;
    // lastBreak holds just the latest break, so a section break followed by another break in the
    // same call would be lost without this flag.
    bool sectionBreak = false;  // in the current step
    bool valuePending = false;  // a text value announced more segments
    int fieldDefs = -1;         // between SoBeginFields and SoEndFields, else -1
    // A ring of the latest record positions. recordBreakCount is the running total, not the fill
    // level: the ninth break (count 8) overwrites slot 0.
    std::array<uint32_t, 8> recordBreaks{};
    size_t recordBreakCount = 0;

    void fault(const std::string& what) {
        // Later faults are dropped, so the report names the first promise broken rather than what
        // followed from it.
        if (out->fault.empty()) out->fault = what;
    }
    bool over_budget() const { return out->outputBytes > kOutputBudget; }
    // One copy of the whole range lets the sanitizers check it at once; the sum keeps the
    // copy from being optimised away.
    void touch(const void* bytes, size_t size) {
        // The range is read in pieces of up to 256 bytes: 600 bytes go as 256, 256 and 88. A size
        // of 0 never dereferences the pointer.
        const auto* p = static_cast<const uint8_t*>(bytes);
        std::array<uint8_t, 256> copy;
        for (size_t at = 0; at < size; at += copy.size()) {
            const size_t n = std::min(copy.size(), size - at);
            std::memcpy(copy.data(), p + at, n);
            for (size_t i = 0; i < n; ++i) out->checksum += copy[i];
        }
        // This total is what over_budget() compares, so bytes that bypass touch() do not count
        // towards the output limit.
        out->outputBytes += size;
    }
};

Probe& probe_of(uintptr_t user1) { return *reinterpret_cast<Probe*>(user1); }

// Checks the break against the state left by the other callbacks, notes it for the step loop, then
// picks the answer. Only a record break may carry a nonzero info, which is kept as a position for
// record_position.
int32_t on_break(int16_t code, uint32_t info, uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    if (code != SO_BREAK_RECORD && code != SO_BREAK_SECTION && code != SO_BREAK_END_OF_DATA)
        p.fault("break code " + std::to_string(code));
    if (code != SO_BREAK_RECORD && info != 0) p.fault("break " + std::to_string(code) + " info");
    if (p.valuePending) p.fault("break inside a text value");
    if (p.fieldDefs >= 0) p.fault("break inside the field definitions");
    p.lastBreak = code;
    p.sectionBreak = p.sectionBreak || code == SO_BREAK_SECTION;
    if (code == SO_BREAK_RECORD)
        p.recordBreaks[p.recordBreakCount++ % p.recordBreaks.size()] = info;

    // Tested before a control byte is taken, so breaks over the budget leave the remaining bytes
    // to the step loop.
    if (p.over_budget()) return 1;
    // Entry 0 is a placeholder, since pick 0 returns earlier with an answer that depends on the
    // code. 0x10000 has its low 16 bits clear, so it is nonzero only to code that looks at the
    // whole 32-bit answer.
    static constexpr int32_t kAnswers[] = {0, 0, 1, 0x10000};
    const uint8_t pick = p.control->next() % 4;
    if (pick == 0) return code == SO_BREAK_RECORD ? 0 : 1;
    return kAnswers[pick];
}

int32_t on_field(const void* value, uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    if (p.valuePending) p.fault("field inside a text value");
    // A null field has no bytes to touch, and its column type is not checked.
    if (value == nullptr) return 0;
    // The value's size follows from the column the filter is decoding.
    const uint16_t column = p.proc->work.currentColumn;
    // An out-of-range column becomes type 0, which ends in the default case as a fault instead of
    // indexing past the columns.
    const int16_t type = column < kMaxColumns ? p.proc->section.columns[column].type : 0;
    // Negative types are handled by their magnitude. Widening to int before negating matters for
    // -32768, which becomes 32768 and is reported rather than overflowing.
    switch (type < 0 ? -int{type} : type) {
        case 1:
        case 2:
        case 4:
        case 5: p.touch(value, 4); break;
        case 6:
        case 7: p.touch(value, 8); break;
        default: p.fault("field value for column type " + std::to_string(type)); break;
    }
    return 0;
}

// Shared by both text callbacks. A first segment needs valuePending false and a continuation needs
// it true, so the two being equal is the error in either case.
void on_segment(Probe& p, const char* segment, int16_t length, int16_t more, bool first) {
    if (first == p.valuePending)
        p.fault(first ? "text value inside another" : "text-more without a value before it");
    if (more != 0 && more != 1) p.fault("text more flag " + std::to_string(more));
    p.valuePending = more == 1;
    // Null is accepted only as a whole value: a first segment of length 0 with nothing to follow.
    if (segment == nullptr) {
        if (!first || length != 0 || more != 0) p.fault("null segment that is not a null text");
        return;
    }
    // Returns before touching anything, because a negative length converted to size_t would become
    // an enormous range.
    if (length < 0 || length > SO_TEXT_SEGMENT_MAX) {
        p.fault("segment length " + std::to_string(length));
        return;
    }
    // The extra byte is the terminator, so the check on the next line reads within the range just
    // touched.
    p.touch(segment, static_cast<size_t>(length) + 1);
    if (segment[length] != '\0') p.fault("segment without its NUL");
}

int32_t on_text(const char* segment, int16_t length, int16_t more, uintptr_t user1, uintptr_t) {
    on_segment(probe_of(user1), segment, length, more, true);
    return 0;
}

int32_t on_text_more(const char* segment, int16_t length, int16_t more, uintptr_t user1,
                     uintptr_t) {
    on_segment(probe_of(user1), segment, length, more, false);
    return 0;
}

int32_t on_begin_fields(uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    if (p.fieldDefs >= 0) p.fault("field definitions begun twice");
    p.fieldDefs = 0;
    return 0;
}

int32_t on_field_def(const FieldDef* def, uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    if (p.fieldDefs < 0) p.fault("field definition outside SoBeginFields");
    // The count starts at 0 in on_begin_fields, so the definition numbered kMaxColumns is still
    // accepted and the next one is a fault.
    if (++p.fieldDefs > kMaxColumns) p.fault("more field definitions than columns");
    FieldDef copy;
    // This copy is the read of the filter's memory; touch() then adds the local bytes to the
    // totals, and the checks below use the copy.
    std::memcpy(&copy, def, sizeof copy);
    p.touch(&copy, sizeof copy);
    if (copy.size != sizeof(FieldDef)) p.fault("field definition size");
    if (copy.storage != FIELD_STORAGE_INT32 && copy.storage != FIELD_STORAGE_UINT32 &&
        copy.storage != FIELD_STORAGE_REAL && copy.storage != FIELD_STORAGE_DOUBLE &&
        copy.storage != FIELD_STORAGE_BCD && copy.storage != FIELD_STORAGE_TEXT)
        p.fault("field storage " + std::to_string(copy.storage));
    // strnlen keeps a name without a terminator from being read beyond its array.
    if (strnlen(copy.name, sizeof copy.name) > 8) p.fault("field name longer than 8");
    return 0;
}

int32_t on_end_fields(uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    if (p.fieldDefs < 0) p.fault("SoEndFields without SoBeginFields");
    p.fieldDefs = -1;
    return 0;
}

int32_t on_section_type(int16_t type, uintptr_t user1, uintptr_t) {
    if (type != SO_SECTION_TYPE_TABLE) probe_of(user1).fault("section type");
    return 0;
}

int32_t on_section_name(const char* name, uintptr_t user1, uintptr_t) {
    Probe& p = probe_of(user1);
    // At most 9 bytes are examined: 8 characters and a NUL. An 8-character name touches 9 bytes;
    // with no NUL among the 9, length is 9 and the fault follows.
    const size_t length = strnlen(name, 9);
    p.touch(name, length < 9 ? length + 1 : 9);
    if (length > 8) p.fault("section name longer than 8");
    return 0;
}

int32_t on_section_option(uint32_t option, uint32_t zero, uintptr_t user1, uintptr_t) {
    if (option != SO_SECTION_OPTION_VALUE || zero != 0) probe_of(user1).fault("section option");
    return 0;
}

// The probe's address is stored as user1 and cast back in each callback, so the probe must outlive
// every filter call made on this proc.
void install(Probe& probe, RbsProc* proc) {
    static const rbs::SoEntry routines[] = {
        rbs::soEntry<SO_BREAK>(&on_break),
        rbs::soEntry<SO_FIELD>(&on_field),
        rbs::soEntry<SO_TEXT>(&on_text),
        rbs::soEntry<SO_TEXT_MORE>(&on_text_more),
        rbs::soEntry<SO_BEGIN_FIELDS>(&on_begin_fields),
        rbs::soEntry<SO_FIELD_DEF>(&on_field_def),
        rbs::soEntry<SO_END_FIELDS>(&on_end_fields),
        rbs::soEntry<SO_SECTION_TYPE>(&on_section_type),
        rbs::soEntry<SO_SECTION_NAME>(&on_section_name),
        rbs::soEntry<SO_SECTION_OPTION>(&on_section_option),
    };
    rbs::installRoutines(routines, &VwSetSoRtn, proc);
    VwSetUser(reinterpret_cast<uintptr_t>(&probe), 0, proc);
}

// Sets up the host's reads and faults from the first control byte.
void set_up_host(testhost::MemFs& fs, Control& control) {
    const uint8_t setup = control.next();
    static constexpr uint32_t kReadLimits[] = {UINT32_MAX, 1, 7, 300};
    fs.maxRead = kReadLimits[(setup >> 1) & 3];
    if ((setup & 8) != 0) {
        const auto op = static_cast<testhost::Op>(control.next() % 5);
        fs.fail(op, 1 + control.next(), (setup & 16) != 0);
    }
}

// The low two bits of the first byte choose the kind of position and the upper six serve as its
// operand. Results are not clamped: unsigned arithmetic wraps, so position 0 moved by -32 becomes
// 0xFFFFFFE0.
uint32_t record_position(const Probe& probe, Control& control, size_t dataSize) {
    const uint8_t how = control.next();
    const size_t known = probe.recordBreakCount < probe.recordBreaks.size()
                             ? probe.recordBreakCount
                             : probe.recordBreaks.size();
    // Picks a filled ring slot, or 0 before any record break. With 3 breaks seen and an operand of
    // 5, 5 % 3 gives slot 2.
    const uint32_t recent = known == 0 ? 0 : probe.recordBreaks[(how >> 2) % known];
    switch (how % 4) {
        case 0: return recent;
        // The same six bits that chose the slot give the shift, from -32 to 31: byte 133 has
        // operand 33 and moves the position by +1.
        case 1: return recent + static_cast<uint32_t>((how >> 2) - 32);
        case 2: return control.next32();
        default: return static_cast<uint32_t>(dataSize) - (how >> 2);
    }
}

}  // namespace

Outcome drive(std::span<const uint8_t> structure, std::span<const uint8_t> data,
              std::span<const uint8_t> controlBytes) {
    Outcome out;
    Control control{controlBytes};
    // Taken before the filter allocates anything and compared after VwFreeProc, so a difference at
    // the end is memory the run left behind.
    const int allocationsBefore = testhost::live_allocations();
    testhost::MemFs fs;
    fs.logging = false;
    fs.add("FZ1.RBF", {structure.begin(), structure.end()});
    fs.add(kDataName, {data.begin(), data.end()});
    // Only peeked at: set_up_host takes this same byte from control and uses its other bits.
    const uint8_t firstControl = controlBytes.empty() ? 0 : controlBytes[0];
    const uint16_t fileId = (firstControl & 1) != 0 ? RBS_FILE_RBASE_5000 : RBS_FILE_RBASE;
    set_up_host(fs, control);

    Probe probe;
    probe.control = &control;
    probe.out = &out;
    const BlockFile dataHandle = fs.open(kDataName);
    RbsProc* proc = VwAllocProc();
    probe.proc = proc;
    CharStream* stream = nullptr;
    VwLocalUp(dataHandle, &stream, proc);
    install(probe, proc);

    FilterInfo info{};
    auto open_database = [&] {
        const int32_t result = VwStreamOpen(stream, fileId, kDataName, &info, proc);
        if (result != VW_OK && result != VW_OPEN_NOT_THIS_FORMAT && result != VW_OPEN_NO_STRUCTURE)
            probe.fault("open result " + std::to_string(result));
        // The one handle expected here is dataHandle, which the host opened itself and keeps for
        // the whole run.
        if (result != VW_OK && fs.openHandles() != 1) probe.fault("a failed open left a file open");
        return result;
    };
    out.openResult = open_database();
    bool open = out.openResult == VW_OK;

    auto returns_zero = [&](int32_t result, const char* routine) {
        if (result != 0) probe.fault(std::string(routine) + " returned " + std::to_string(result));
    };
    std::array<uint8_t, kBlocksSize> kept{};
    bool sectionDue = true;
    // With 10 control bytes the limit is 10 + 2 * 65538 = 131086 steps; the next step is reported
    // as a fault.
    const uint64_t bound = controlBytes.size() + 2 * (kMaxTables + 2);
    // Reaching the end of the data does not stop the run while control bytes remain, so seeks,
    // record reads and reopening are also tried from there.
    while (open && !(control.exhausted() && probe.lastBreak == SO_BREAK_END_OF_DATA)) {
        if (++out.steps > bound) {
            probe.fault("no progress: the data does not end");
            break;
        }
        probe.sectionBreak = false;
        uint8_t op = control.next() % 8;
        if (op == 0) op = sectionDue ? 1 : 2;
        switch (op) {
            case 1:
                returns_zero(VwStreamSection(stream, proc), "VwStreamSection");
                // Cleared here and set again after the switch if the call itself met a section
                // break, so that check has to stay below.
                sectionDue = false;
                break;
            case 2: returns_zero(VwStreamRead(stream, proc), "VwStreamRead"); break;
            case 3:
                // The result is ignored, since the position may point anywhere and a refusal is a
                // legitimate answer.
                VwStreamReadRecord(stream, record_position(probe, control, data.size()), proc);
                break;
            case 4:
                returns_zero(VwStreamTell(stream, proc), "VwStreamTell");
                VwGetData(kept.data(), proc);
                VwGetSectionData(kept.data() + VW_SAVE_SIZE, proc);
                break;
            case 5: {
                const uint8_t how = control.next();
                VwSetData(kept.data(), proc);
                // Skipping this pairs the restored save block with whatever section state the
                // filter holds now. Past the end of the control bytes how is 0, which restores
                // both blocks and seeks.
                if ((how & 1) == 0) VwSetSectionData(kept.data() + VW_SAVE_SIZE, proc);
                if ((how & 2) == 0) returns_zero(VwStreamSeek(stream, proc), "VwStreamSeek");
                break;
            }
            case 6: {
                const uint16_t offset = control.next16();
                // The modulo keeps every 16-bit offset within the buffer, and lets it land in
                // either block.
                kept[offset % kBlocksSize] = control.next();
                break;
            }
            default:
                VwStreamClose(stream, proc);
                // A failed reopen ends the loop, and open being false then keeps the final
                // VwStreamClose from running on a stream that is not open.
                open = open_database() == VW_OK;
                sectionDue = true;
                break;
        }
        if (probe.sectionBreak) sectionDue = true;
        if (probe.over_budget()) {
            out.volumeBound = true;
            break;
        }
    }

    if (open) VwStreamClose(stream, proc);
    BlockFile back = nullptr;
    // Teardown order: the stream goes down while proc still exists, then proc is freed, and last
    // the host closes the data handle it opened. Both leak checks rely on all three being done.
    VwLocalDown(stream, &back, proc);
    if (back != dataHandle) probe.fault("VwLocalDown handed back another handle");
    VwFreeProc(proc);
    dataHandle->close(dataHandle);
    if (fs.openHandles() != 0) probe.fault("a file was left open");
    if (testhost::live_allocations() != allocationsBefore) probe.fault("filter memory was leaked");
    return out;
}

// Lengths are clamped to what is there, so any input splits: 3 followed by two bytes gives two
// control bytes and empty files. The parts are views into input, which must outlive them.
DatabaseInput split_database_input(std::span<const uint8_t> input) {
    DatabaseInput parts;
    if (input.empty()) return parts;
    const size_t controlSize = std::min<size_t>(input[0], input.size() - 1);
    parts.control = input.subspan(1, controlSize);
    std::span<const uint8_t> rest = input.subspan(1 + controlSize);
    if (rest.size() < 2) return parts;
    const size_t structureSize = std::min<size_t>(rest[0] | rest[1] << 8, rest.size() - 2);
    parts.structure = rest.subspan(2, structureSize);
    parts.data = rest.subspan(2 + structureSize);
    return parts;
}

// The inverse of split_database_input for parts within the size limits. Beyond them the casts
// would drop high bits, and 256 control bytes would be written as length 0, hence the abort.
std::vector<uint8_t> join_database_input(std::span<const uint8_t> control,
                                         std::span<const uint8_t> structure,
                                         std::span<const uint8_t> data) {
    if (control.size() > 255 || structure.size() > 65535) std::abort();  // cannot be split
    std::vector<uint8_t> input;
    input.reserve(3 + control.size() + structure.size() + data.size());
    input.push_back(static_cast<uint8_t>(control.size()));
    input.insert(input.end(), control.begin(), control.end());
    // Low byte first, as the split reads it: 700 is written as 0xBC, 0x02.
    input.push_back(static_cast<uint8_t>(structure.size()));
    input.push_back(static_cast<uint8_t>(structure.size() >> 8));
    input.insert(input.end(), structure.begin(), structure.end());
    input.insert(input.end(), data.begin(), data.end());
    return input;
}

Outcome run_database_input(std::span<const uint8_t> input) {
    const DatabaseInput parts = split_database_input(input);
    return drive(parts.structure, parts.data, parts.control);
}

// With no control bytes every read yields 0: no shortened reads, no injected failure, and plain
// viewer steps until the end-of-data break. run_data_input works the same way.
Outcome run_structure_input(std::span<const uint8_t> structure) {
    return drive(structure, reference_files().data, {});
}

Outcome run_data_input(std::span<const uint8_t> data) {
    return drive(reference_files().structure, data, {});
}

// Aborting is what makes libFuzzer treat the input as a crash and save it; an outcome without a
// fault simply returns.
void abort_on_fault(const Outcome& outcome) {
    if (outcome.fault.empty()) return;
    std::fprintf(stderr, "filter fault: %s\n", outcome.fault.c_str());
    std::abort();
}

}  // namespace rbs::fuzz
