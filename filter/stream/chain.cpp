// SPDX-License-Identifier: MIT
// chain.cpp - starting a section and walking a table's record chain.
//
// Loops are found with Brent's method: the walk remembers one header (chainMark) and
// compares every header it visits with it, moving the mark forward at doubling intervals.
// A chain that comes back on itself is recognised within a few times its length, with a few
// words of state in the instance record and nothing allocated. The state spans every walk of
// one table, so a loop through live records ends the table as well; a live record may then
// be delivered once more before the loop is recognised. A chain whose end leads back to its
// first header, the commonest loop, is recognised at once: that header is remembered too.

#include "catalog/catalog.h"
#include "io/char_stream.h"
#include "io/little_endian.h"
#include "output.h"
#include "stream/stream.h"

namespace {

constexpr int kHeaderSize = 10;
constexpr uint32_t kMaxChainPower = 0x80000000u;

// True when header was seen before in this table's chain. Headers are even, so header + 1 is
// never 0, which marks a fresh state.
bool revisits(RbsWork& w, uint32_t header) {
    if (w.chainFirst == header + 1 || w.chainMark == header + 1) return true;
    if (w.chainFirst == 0) w.chainFirst = header + 1;
    if (++w.chainSteps >= w.chainPower) {
        w.chainMark = header + 1;
        w.chainPower = w.chainPower == 0               ? 2
                       : w.chainPower < kMaxChainPower ? 2 * w.chainPower
                                                       : kMaxChainPower;
        w.chainSteps = 0;
    }
    return false;
}

}  // namespace

void chain_restart(RbsProc* proc) {
    proc->work.chainFirst = 0;
    proc->work.chainMark = 0;
    proc->work.chainPower = 0;
    proc->work.chainSteps = 0;
    proc->work.chainEnded = 0;
}

void chain_resume(RbsProc* proc, uint32_t firstField) {
    chain_restart(proc);
    if (firstField >= kHeaderSize) proc->work.chainFirst = ((firstField - kHeaderSize) & ~1u) + 1;
}

bool chain_walk(RbsProc* proc) {
    CharStream* data = proc->work.dataFile;
    for (;;) {
        const uint32_t header = proc->save.nextRecordPos & ~uint32_t{1};
        if (revisits(proc->work, header)) break;
        VwCharSeek(data, header, VW_SEEK_SET);
        uint8_t fetched[kHeaderSize];
        const uint8_t* bytes = VwCharTakeBuffered(data, kHeaderSize);
        if (bytes == nullptr) {
            bool complete = true;
            for (uint8_t& byte : fetched) {
                const int c = VwCharNext(data);
                complete = complete && c >= 0;
                byte = static_cast<uint8_t>(c);
            }
            if (!complete) break;  // no header at this position: the chain has ended
            bytes = fetched;
        }
        proc->save.nextRecordPos = le_u32(bytes);
        const auto status = static_cast<int16_t>(le_u16(bytes + 8));
        if (status >= 1) return true;
    }
    return false;
}

extern "C" int32_t VwStreamSection(CharStream* stream, RbsProc* proc) {
    if (!stream_usable(stream, proc)) return VW_FAILED;
    proc->work.dataFile = stream;
    so_section_type(proc, SO_SECTION_TYPE_TABLE);
    proc->save.tableName[8] = '\0';  // a restored save block may lack it
    so_section_name(proc, proc->save.tableName);
    SetUpCellWidths(proc);
    so_section_option(proc, SO_SECTION_OPTION_VALUE, 0);
    chain_restart(proc);
    proc->work.chainEnded = chain_walk(proc) ? 0 : 1;
    return 0;
}
