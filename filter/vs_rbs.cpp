// SPDX-License-Identifier: MIT
// vs_rbs.cpp - the routines a host meets first: the routine table, the information answers,
// the exported tables, the instance record's life and block copies, and the output-routine
// table (installing routines, wrapping the data file's handle).
//
// None of these routines reads a database. The exported tables are constant; all state
// lives in the instance record the host passes in.
#include <cstring>

#include "io/char_stream.h"
#include "memory.h"
#include "output.h"
#include "vs_rbs.h"
#include "vs_rbs_proc.h"

extern "C" {

// Answers a host's questions about sizes and file types, hands out the entry points, and looks
// after the instance record around an open database. VwAllocProc supplies the record, VwLocalUp
// wraps the file handle in a stream and fills the output-routine table with defaults, and
// VwLocalDown and VwFreeProc undo those steps. VwSetSoRtn has to come after VwLocalUp, which
// overwrites whatever was installed before. The save and section blocks have separate get and set
// routines, so a host can restore either one alone.
const VwRbsIdEntry VwRbsId[VW_RBS_ID_ENTRIES] = {
    {RBS_FILE_RBASE, RBS_TYPE_CODE, "RBase "},
    {RBS_FILE_RBASE_5000, RBS_TYPE_CODE, "RBase 5000"},
};

// 14 names of 8 characters, each followed by its NUL; the literal's own NUL ends the last.
const char VwRbsInit[126] =
    "VIEWS   \0VIEWCOND\0COMPCOLS\0RULES   \0FORMS   \0REPORTS \0SYSCOMP \0"
    "SYSFORM \0SYSINFO \0SYSLABEL\0SYSREP  \0SYSRULES\0SYSVIEWS\0SYSLO   ";

// 4260 - 126 = 4134, a place inside the record's fileName array, so clearing the record up to 4260
// also clears this area.
const uint32_t InitDataOffset = VW_CLEARED_SIZE - VW_INIT_DATA_SIZE;

}  // extern "C"

static_assert(sizeof(VwRbsId) == 440);
static_assert(sizeof(VwRbsInit) == 126);

namespace {

// Entry points of different prototypes share one void* table, so the caller has to cast each slot
// back to its exact prototype before calling through it.
template <typename Fn>
void* routine(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

// Copies bytes instead of storing through a uint16_t pointer, so out may have any alignment.
void put_u16(void* out, uint16_t value) { std::memcpy(out, &value, sizeof value); }

}  // namespace

extern "C" {

// The table needs room for at least 18 entries whatever count says, because slots 0 to 17 are
// stored without looking at it. A count of 18 leaves slot 18 as it was.
void VwGetRtns(void** table, uint16_t count) {
    table[VW_RTN_STREAM_OPEN] = routine(&VwStreamOpen);
    table[VW_RTN_STREAM_SECTION] = routine(&VwStreamSection);
    table[VW_RTN_STREAM_READ] = routine(&VwStreamRead);
    table[VW_RTN_STREAM_TELL] = routine(&VwStreamTell);
    table[VW_RTN_STREAM_SEEK] = routine(&VwStreamSeek);
    table[VW_RTN_GET_INFO] = routine(&VwGetInfo);
    table[VW_RTN_GET_DATA] = routine(&VwGetData);
    table[VW_RTN_SET_DATA] = routine(&VwSetData);
    table[VW_RTN_LOCAL_UP] = routine(&VwLocalUp);
    table[VW_RTN_LOCAL_DOWN] = routine(&VwLocalDown);
    table[VW_RTN_ALLOC_PROC] = routine(&VwAllocProc);
    table[VW_RTN_FREE_PROC] = routine(&VwFreeProc);
    table[VW_RTN_SET_USER] = routine(&VwSetUser);
    table[VW_RTN_SET_SO_RTN] = routine(&VwSetSoRtn);
    table[VW_RTN_STREAM_CLOSE] = routine(&VwStreamClose);
    table[VW_RTN_GET_SECTION_DATA] = routine(&VwGetSectionData);
    table[VW_RTN_SET_SECTION_DATA] = routine(&VwSetSectionData);
    table[VW_RTN_STREAM_READ_RECORD] = routine(&VwStreamReadRecord);
    if (count > VW_RTN_DO_SPECIAL) table[VW_RTN_DO_SPECIAL] = routine(&VwDoSpecial);
}

// The host sizes out for the id it asks about, from 2 bytes for a single number to 12 for the
// date. An unknown id leaves out untouched.
int32_t VwGetInfo(void* out, uint16_t id, RbsProc* /*proc*/) {
    switch (id) {
        case VW_INFO_SAVE_SIZE: put_u16(out, VW_SAVE_SIZE); return 1;
        case VW_INFO_CLEARED_SIZE: put_u16(out, VW_CLEARED_SIZE); return 1;
        case VW_INFO_INIT_DATA_SIZE: put_u16(out, VW_INIT_DATA_SIZE); return 1;
        case VW_INFO_FIXED_400: put_u16(out, 400); return 1;
        case VW_INFO_ID_TABLE_SIZE: put_u16(out, sizeof VwRbsId); return 1;
        case VW_INFO_FILE_TYPE_COUNT: put_u16(out, 2); return 1;
        case VW_INFO_FILE_TYPES:
            put_u16(out, VwRbsId[0].fileId);
            put_u16(static_cast<uint8_t*>(out) + 2, VwRbsId[1].fileId);
            return 1;
        case VW_INFO_BUILD_DATE: std::memcpy(out, "Oct 12 1995", 12); return 1;
        case VW_INFO_BUILD_TIME: std::memcpy(out, "17:02:02", 9); return 1;
        case VW_INFO_FIXED_0: put_u16(out, 0); return 1;
        case VW_INFO_SECTION_SIZE: put_u16(out, VW_SECTION_SIZE); return 1;
        case VW_INFO_FIXED_12345678: {
            const uint32_t value = 0x12345678u;
            std::memcpy(out, &value, sizeof value);
            return 1;
        }
        default: return 0;
    }
}

// Cleared, so that a record on which no database was ever opened says so (database_open).
RbsProc* VwAllocProc(void) {
    auto* proc = static_cast<RbsProc*>(rbs_malloc(sizeof(RbsProc)));
    if (proc != nullptr) std::memset(static_cast<void*>(proc), 0, sizeof(RbsProc));
    return proc;
}

void VwFreeProc(RbsProc* proc) { rbs_free(proc); }

void VwGetData(void* buffer, RbsProc* proc) { std::memcpy(buffer, &proc->save, VW_SAVE_SIZE); }

// This changes the record only and does not move the stream; VwStreamSeek does that from the
// restored block.
void VwSetData(const void* buffer, RbsProc* proc) {
    std::memcpy(&proc->save, buffer, VW_SAVE_SIZE);
}

void VwGetSectionData(void* buffer, RbsProc* proc) {
    std::memcpy(buffer, &proc->section, VW_SECTION_SIZE);
}

// Replaces the table index, the counts and all 200 column slots at once: 6 + 200 * 14 + 6 reserved
// bytes = 2812.
void VwSetSectionData(const void* buffer, RbsProc* proc) {
    std::memcpy(&proc->section, buffer, VW_SECTION_SIZE);
}

void VwSetUser(uintptr_t user1, uintptr_t user2, RbsProc* proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

void VwSetSoRtn(int16_t id, SoRoutine routine, RbsProc* proc) {
    // The array has 66 entries so that an id indexes it directly: 65 is the last valid index, and
    // 0, 66 and negative ids are dropped here.
    if (id < 1 || id > SO_ROUTINE_COUNT) return;
    proc->soRoutines[id] = routine != nullptr ? routine : so_default(id);
}

// A handle that is none (null, or the failed open's value) gets no stream: VwStreamOpen then
// refuses the null stream instead of reading through it.
void VwLocalUp(BlockFile block, CharStream** streamOut, RbsProc* proc) {
    if (streamOut != nullptr)
        *streamOut = block == nullptr || block == VW_BLOCK_FAILED ? nullptr : VwBlockToChar(block);
    for (int id = 1; id <= SO_ROUTINE_COUNT; ++id) proc->soRoutines[id] = so_default(id);
}

void VwLocalDown(CharStream* stream, BlockFile* blockOut, RbsProc* /*proc*/) {
    BlockFile block = stream != nullptr ? VwCharToBlock(stream) : nullptr;
    if (blockOut != nullptr) *blockOut = block;
}

void VwDoSpecial(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void* SUAlloc(uint32_t size, uint32_t /*word*/) {
    void* block = rbs_malloc(size);
    // A failed allocation is passed on as null, since memset must not be given a null pointer.
    if (block != nullptr) std::memset(block, 0, size);
    return block;
}

}  // extern "C"
