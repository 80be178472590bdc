// read.cpp - the read loop, one record, and keeping and returning to a place.
//
// VwStreamRead delivers the current table's records, calling SoBreak with code 5 after each;
// a non-zero answer (its low 16 bits) ends the call. When the table is used up, the next
// user table is loaded and code 3 is reported, or code 2 when none is left, and the call
// returns whatever the host answered: the next table's records are reached through
// VwStreamSection. Once the data has ended (tableIndex at or past tableCount), every further
// call delivers nothing and reports code 2 again.
//
// The counts are unsigned and a table ends when recordsRead reaches rowCount or its chain
// has no further live record, so that every call ends however the counts or the chain are
// made. The record reader decodes at most kMaxColumns columns, whatever a restored section
// block claims.
#include "catalog/catalog.h"
#include "decode/money.h"
#include "decode/numbers.h"
#include "decode/text.h"
#include "io/char_stream.h"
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

[[gnu::always_inline]] inline void decode_field(RbsProc* proc, int16_t type, uint32_t noteBase) {
    switch (type < 0 ? -int{type} : type) {
        case 1: read_integer(proc); break;
        case 2: read_real(proc); break;
        case 4: read_date(proc); break;
        case 5: read_time(proc); break;
        case 6: read_money(proc); break;
        case 7: read_double(proc); break;
        case 8: read_note(noteBase, proc); break;
        default: read_text(proc); break;  // text, and every code no other decoder takes
    }
}

// The record's fields in column order. The dispatch on the column's type is made at eight
// places of its own, column i at place i % 8: in a table of up to eight columns each place
// then branches to the same decoder record after record, which a processor predicts, where
// a single place would branch elsewhere with every field.
constexpr int kDispatchPlaces = 8;

void decode_fields(RbsProc* proc, int columns, uint32_t noteBase) {
    for (int first = 0; first < columns; first += kDispatchPlaces) {
#pragma GCC unroll 8
        for (int place = 0; place < kDispatchPlaces; ++place) {
            const int i = first + place;
            if (i == columns) return;
            proc->work.currentColumn = static_cast<uint16_t>(i);
            decode_field(proc, proc->section.columns[i].type, noteBase);
        }
    }
}

}  // namespace

extern "C" {

void VwStreamReadRecord(CharStream* stream, uint32_t pos, RbsProc* proc) {
    RbsWork& w = proc->work;
    w.dataFile = stream;
    if (w.inRead == 0) VwCharSeek(stream, pos, VW_SEEK_SET);

    const int columns =
        proc->section.columnCount < kMaxColumns ? proc->section.columnCount : kMaxColumns;
    decode_fields(proc, columns, pos - 2);
    ++proc->save.recordsRead;

    if (w.inRead == 1 && proc->save.recordsRead < proc->section.rowCount && chain_walk(proc))
        proc->save.recordStartPos = VwCharTell(stream);
    w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_RECORD, pos));
}

int32_t VwStreamRead(CharStream* stream, RbsProc* proc) {
    RbsSave& save = proc->save;
    RbsWork& w = proc->work;
    w.dataFile = stream;
    w.inRead = 1;
    w.stopFlag = 0;
    CheckCurTable(proc);
    save.recordStartPos = VwCharTell(stream);

    if (data_ended(proc)) {
        w.stopFlag = static_cast<uint16_t>(so_break(proc, SO_BREAK_END_OF_DATA, 0));
    } else {
        while (w.stopFlag == 0 && save.recordsRead < proc->section.rowCount)
            VwStreamReadRecord(stream, save.recordStartPos, proc);
        // The table ends in the same pass as its last record, whatever that break answered.
        if (save.recordsRead >= proc->section.rowCount) {
            save.recordsRead = 0;
            ++save.tableIndex;
            int16_t code = SO_BREAK_SECTION;
            if (get_table_info(proc) != 0) {
                save.tableIndex = w.tableCount;  // the data has ended, also after a failed seek
                code = SO_BREAK_END_OF_DATA;
            }
            w.stopFlag = static_cast<uint16_t>(so_break(proc, code, 0));
        }
    }
    w.inRead = 0;
    return 0;
}

int32_t VwStreamTell(CharStream* stream, RbsProc* proc) {
    proc->save.seekPos = VwCharTell(stream);
    return 0;
}

int32_t VwStreamSeek(CharStream* stream, RbsProc* proc) {
    proc->work.dataFile = stream;
    CheckCurTable(proc);
    chain_restart(proc);
    VwCharSeek(stream, proc->save.seekPos, VW_SEEK_SET);
    return 0;
}

}  // extern "C"
