// SPDX-License-Identifier: MIT
// read.cpp - the read loop, one record, and keeping and returning to a place.
//
// VwStreamRead delivers the current table's records, calling SoBreak with code 5 after each;
// a non-zero answer (its low 16 bits) ends the call. When the table is used up, the next
// user table is loaded and code 3 is reported, or code 2 when none is left, and the call
// returns whatever the host answered: the next table's records are reached through
// VwStreamSection. Once the data has ended (tableIndex at or past tableCount), every further
// call delivers nothing and reports code 2 again. VwStreamNextTable ends the current table
// by the same code (end_table) without reading what is left of it, and returns the code it
// would have reported: leaving a table costs its catalog entry alone, not its records.
//
// A record's fields are taken by the table's plan (record_plan.h), made when a read starts,
// from the stream's buffer in place, as a run of its bytes lent by the stream, while the
// buffer holds each whole field: the stream's own bookkeeping is then done once per record
// rather than once per field, and the buffer's room is tested once for the record's leading
// in-place fields when it holds them all. Every other field goes through its decoder's own
// fetches, with the run given back for it; both ways take the same bytes and hand the host
// the same values.
//
// The counts are unsigned and a table ends when recordsRead reaches rowCount or its chain
// has no further live record, so that every call ends however the counts or the chain are
// made. A walk inside the loop that meets the chain's end sets recordsRead to rowCount, so
// that a save block taken at that record's break ends the table too. The section's walk
// leaves recordsRead alone and sets chainEnded instead, which the next VwStreamRead turns
// into the table's end after CheckCurTable, whatever row count the catalog it reloads gives;
// a later section's walk, a restored position (VwStreamSeek) and the next table clear it.
// The record reader decodes at most kMaxColumns columns, whatever a restored section block
// claims. Called when no database is open (stream_usable), every routine here does nothing.
#include <algorithm>

#include "catalog/catalog.h"
#include "decode/money.h"
#include "decode/numbers.h"
#include "decode/text.h"
#include "io/char_stream.h"
#include "io/little_endian.h"
#include "output.h"
#include "stream/record_plan.h"
#include "stream/stream.h"

namespace {

// Makes the section block describe save.tableIndex again after the host restored a block
// pair that does not match, keeping the restored chain position.
int CheckCurTable(RbsProc* proc) {
    const uint32_t kept = proc->save.nextRecordPos;
    if (proc->section.sectionTable != proc->save.tableIndex) get_table_info(proc);
    proc->save.nextRecordPos = kept;
    return 0;
}

bool data_ended(const RbsProc* proc) { return proc->save.tableIndex >= proc->work.tableCount; }

// Leaves the current table and loads the next user table: the break code that tells the host
// so, SO_BREAK_SECTION, or SO_BREAK_END_OF_DATA when none is left. recordStartPos is left as
// it is: every VwStreamRead sets it again from where the stream stands.
int16_t end_table(RbsProc* proc) {
    RbsSave& save = proc->save;
    save.recordsRead = 0;
    proc->work.chainEnded = 0;
    ++save.tableIndex;
    if (get_table_info(proc) == 0) return SO_BREAK_SECTION;
    save.tableIndex = proc->work.tableCount;  // the data has ended, also after a failed seek
    return SO_BREAK_END_OF_DATA;
}

// Decodes column i's field through the stream, with its decoder's own fetches.
[[gnu::always_inline]] inline void read_field(RbsProc* proc, int i, uint32_t noteBase) {
    switch (column_kind(proc->section.columns[i].type)) {
        case ColumnKind::Integer: read_integer(proc); break;
        case ColumnKind::Real: read_real(proc); break;
        case ColumnKind::Date: read_date(proc); break;
        case ColumnKind::Time: read_time(proc); break;
        case ColumnKind::Money: read_money(proc); break;
        case ColumnKind::Double: read_double(proc); break;
        case ColumnKind::Note: read_note(noteBase, proc); break;
        default: read_text(proc); break;  // text, and every code no other decoder takes
    }
}

// Whether the run holds the n bytes a step reads: always, when the caller tested the room of
// the whole run of steps it takes (Room::Tested).
enum class Room { Tested, PerField };

template <Room room>
bool holds(const BufferedRun& run, int n) {
    return room == Room::Tested || run.left() >= n;
}

// Takes column i's field by its step: from the run of buffered bytes while it holds the whole
// field, and through the stream otherwise, with the run given back for it (at the buffer's
// end, past the end of the file, for a note and for text of more than one segment). False,
// with nothing taken, at the plan's end; with Room::Tested, also at a step that is not taken
// in place, which the caller then takes with Room::PerField.
template <Room room>
[[gnu::always_inline]] inline bool decode_field(RbsProc* proc, int i, uint32_t noteBase,
                                                BufferedRun& run) {
    const RecordPlan& plan = proc->work.plan;
    proc->work.currentColumn = static_cast<uint16_t>(i);
    switch (step_at(plan, i)) {
        case RecordStep::End: return false;
        case RecordStep::Integer:
            if (!holds<room>(run, 4)) break;
            deliver_integer(proc, le_u32(run.take(4)));
            return true;
        case RecordStep::Real:
            if (!holds<room>(run, 4)) break;
            deliver_ieee(proc, run.take(4));
            return true;
        case RecordStep::Time:
            if (!holds<room>(run, 4)) break;
            deliver_time(proc, le_u32(run.take(4)));
            return true;
        case RecordStep::Money:
            if (!holds<room>(run, 8)) break;
            deliver_money(proc, run.take(8));
            return true;
        case RecordStep::Double:
            if (!holds<room>(run, 8)) break;
            deliver_ieee(proc, run.take(8));
            return true;
        case RecordStep::Text: {
            const int width = std::min<int>(plan.textWidths[i], kTextSegmentMax);
            if (!holds<room>(run, text_read_extent(width))) break;
            deliver_text(proc, reinterpret_cast<const char*>(run.take(width)), width);
            return true;
        }
        case RecordStep::Stream: break;
    }
    if (room == Room::Tested) return false;
    CharStream* const data = proc->work.dataFile;
    VwCharReturn(data, run);
    read_field(proc, i, noteBase);
    run = VwCharLend(data);
    return true;
}

// The record's fields from column i on, until decode_field answers false: the column it
// stopped at. The dispatch on the step is made at eight places of its own, column i at place
// i % 8 when i starts at 0: in a table of up to eight columns each place then branches to the
// same decoder record after record, which a processor predicts, where a single place would
// branch elsewhere with every field.
constexpr int kDispatchPlaces = 8;

template <Room room>
int decode_from(RbsProc* proc, int i, uint32_t noteBase, BufferedRun& run) {
    for (;; i += kDispatchPlaces) {
#pragma GCC unroll 8
        for (int place = 0; place < kDispatchPlaces; ++place)
            if (!decode_field<room>(proc, i + place, noteBase, run)) return i + place;
    }
}

// The record's fields in column order, by the plan: its leading in-place steps with one test
// of the buffer's room for all of them, when it holds them, and every other field with a test
// of its own.
void decode_fields(RbsProc* proc, uint32_t noteBase) {
    BufferedRun run = VwCharLend(proc->work.dataFile);
    const RecordPlan& plan = proc->work.plan;
    int i = 0;
    if (run.left() >= plan.inPlaceExtent) {
        // A run of its own, whose address no other call takes, so that it stays in registers
        // across the output calls (the run below goes to decode_from<Room::PerField>).
        BufferedRun inPlace = run;
        i = decode_from<Room::Tested>(proc, i, noteBase, inPlace);
        run = inPlace;
    }
    if (step_at(plan, i) != RecordStep::End)
        decode_from<Room::PerField>(proc, i, noteBase, run);
    VwCharReturn(proc->work.dataFile, run);
}

// The record whose first field is at pos, and its break. inRead: called by the read loop,
// where the stream already stands on pos and the plan is made, and the chain is walked on to
// the next record; otherwise the host's own call, which seeks to pos and walks no chain.
[[gnu::always_inline]] inline void read_record(CharStream* stream, uint32_t pos, RbsProc* proc,
                                               bool inRead) {
    RbsWork& w = proc->work;
    w.dataFile = stream;
    if (!inRead) {
        VwCharSeek(stream, pos, VW_SEEK_SET);
        plan_record(proc);
    }
    decode_fields(proc, pos - 2);
    ++proc->save.recordsRead;

    if (inRead && proc->save.recordsRead < proc->section.rowCount) {
        if (chain_walk(proc))
            proc->save.recordStartPos = VwCharTell(stream);
        else
            proc->save.recordsRead = proc->section.rowCount;  // no further live record
    }
    w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_RECORD, pos));
}

}  // namespace

extern "C" {

void VwStreamReadRecord(CharStream* stream, uint32_t pos, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return;
    read_record(stream, pos, proc, proc->work.inRead == 1);
}

int32_t VwStreamRead(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    RbsSave& save = proc->save;
    RbsWork& w = proc->work;
    w.dataFile = stream;
    w.inRead = 1;
    w.stopFlag = 0;
    CheckCurTable(proc);
    plan_record(proc);
    save.recordStartPos = VwCharTell(stream);
    if (w.chainEnded != 0) save.recordsRead = proc->section.rowCount;

    if (data_ended(proc)) {
        w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_END_OF_DATA, 0));
    } else {
        while (w.stopFlag == 0 && save.recordsRead < proc->section.rowCount)
            read_record(stream, save.recordStartPos, proc, true);
        // The table ends in the same pass as its last record, whatever that break answered.
        if (save.recordsRead >= proc->section.rowCount)
            w.stopFlag = static_cast<uint16_t>(so_break(proc, end_table(proc), 0));
    }
    w.inRead = 0;
    return 0;
}

int32_t VwStreamNextTable(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    proc->work.dataFile = stream;
    CheckCurTable(proc);
    if (data_ended(proc)) return SO_BREAK_END_OF_DATA;
    return end_table(proc);
}

int32_t VwStreamTell(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    proc->save.seekPos = VwCharTell(stream);
    return 0;
}

int32_t VwStreamSeek(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    proc->work.dataFile = stream;
    CheckCurTable(proc);
    chain_resume(proc, proc->save.seekPos);
    VwCharSeek(stream, proc->save.seekPos, VW_SEEK_SET);
    return 0;
}

}  // extern "C"
