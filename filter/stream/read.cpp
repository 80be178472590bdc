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
// A record's fields are taken from the stream's buffer in place, as a run of its bytes lent by
// the stream, while the buffer holds each whole field: the stream's own bookkeeping is then
// done once per record rather than once per field. Every other field goes through its
// decoder's own fetches, with the run given back for it; both ways take the same bytes and
// hand the host the same values.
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
#include "catalog/catalog.h"
#include "decode/money.h"
#include "decode/numbers.h"
#include "decode/text.h"
#include "io/char_stream.h"
#include "io/little_endian.h"
#include "output.h"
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

// Decodes the current column's field through the stream, with its decoder's own fetches.
[[gnu::always_inline]] inline void read_field(RbsProc* proc, int16_t type, uint32_t noteBase) {
    switch (column_kind(type)) {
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

// One field of the record, from the run of buffered bytes while it holds the whole field and
// through the stream otherwise, with the run given back for it: at the buffer's end, past the
// end of the file, for a note (whose characters lie elsewhere) and for text of more than one
// segment.
[[gnu::always_inline]] inline void decode_field(RbsProc* proc, const RbsColumn& column,
                                                uint32_t noteBase, BufferedRun& run) {
    const int16_t type = column.type;
    switch (column_kind(type)) {
        case ColumnKind::Integer:
        case ColumnKind::Date:  // a date's null marker and number are an integer's
            if (run.left() < 4) break;
            deliver_integer(proc, le_u32(run.take(4)));
            return;
        case ColumnKind::Real:
            if (run.left() < 4) break;
            deliver_ieee(proc, run.take(4));
            return;
        case ColumnKind::Time:
            if (run.left() < 4) break;
            deliver_time(proc, le_u32(run.take(4)));
            return;
        case ColumnKind::Money:
            if (run.left() < 8) break;
            deliver_money(proc, run.take(8));
            return;
        case ColumnKind::Double:
            if (run.left() < 8) break;
            deliver_ieee(proc, run.take(8));
            return;
        case ColumnKind::Note: break;
        default: {  // text, and every code no other decoder takes
            const int width = text_field_width(column.width);
            if (width > kTextSegmentMax || run.left() < text_read_extent(width)) break;
            deliver_text(proc, reinterpret_cast<const char*>(run.take(width)), width);
            return;
        }
    }
    CharStream* const data = proc->work.dataFile;
    VwCharReturn(data, run);
    read_field(proc, type, noteBase);
    run = VwCharLend(data);
}

// The record's fields in column order. The dispatch on the column's type is made at eight
// places of its own, column i at place i % 8: in a table of up to eight columns each place
// then branches to the same decoder record after record, which a processor predicts, where
// a single place would branch elsewhere with every field.
constexpr int kDispatchPlaces = 8;

void decode_fields(RbsProc* proc, int columns, uint32_t noteBase) {
    BufferedRun run = VwCharLend(proc->work.dataFile);
    for (int first = 0; first < columns; first += kDispatchPlaces) {
#pragma GCC unroll 8
        for (int place = 0; place < kDispatchPlaces; ++place) {
            const int i = first + place;
            if (i == columns) break;
            proc->work.currentColumn = static_cast<uint16_t>(i);
            decode_field(proc, proc->section.columns[i], noteBase, run);
        }
    }
    VwCharReturn(proc->work.dataFile, run);
}

}  // namespace

extern "C" {

void VwStreamReadRecord(CharStream* stream, uint32_t pos, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return;
    RbsWork& w = proc->work;
    w.dataFile = stream;
    if (w.inRead == 0) VwCharSeek(stream, pos, VW_SEEK_SET);

    const int columns =
        proc->section.columnCount < kMaxColumns ? proc->section.columnCount : kMaxColumns;
    decode_fields(proc, columns, pos - 2);
    ++proc->save.recordsRead;

    if (w.inRead == 1 && proc->save.recordsRead < proc->section.rowCount) {
        if (chain_walk(proc))
            proc->save.recordStartPos = VwCharTell(stream);
        else
            proc->save.recordsRead = proc->section.rowCount;  // no further live record
    }
    w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_RECORD, pos));
}

int32_t VwStreamRead(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    RbsSave& save = proc->save;
    RbsWork& w = proc->work;
    w.dataFile = stream;
    w.inRead = 1;
    w.stopFlag = 0;
    CheckCurTable(proc);
    save.recordStartPos = VwCharTell(stream);
    if (w.chainEnded != 0) save.recordsRead = proc->section.rowCount;

    if (data_ended(proc)) {
        w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_END_OF_DATA, 0));
    } else {
        while (w.stopFlag == 0 && save.recordsRead < proc->section.rowCount)
            VwStreamReadRecord(stream, save.recordStartPos, proc);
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
