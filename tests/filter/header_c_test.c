// SPDX-License-Identifier: MIT
/* header_c_test.c - the public header is plain C, and its contract links and answers. */
#include "vs_rbs.h"

#include <stdio.h>

// Builds the public header as C, checking structure sizes at compile time and a few exported
// routines at run time. Each failed step in main returns its own nonzero status, so the exit code
// tells which one broke.
_Static_assert(sizeof(FieldDef) == 60, "FieldDef is 60 bytes");
_Static_assert(sizeof(VwRbsIdEntry) == 44, "VwRbsId entries are 44 bytes");
_Static_assert(sizeof(BlockFileSlots) == 7 * sizeof(void*), "seven slots");

static int32_t on_break(int16_t code, uint32_t info, uintptr_t user1, uintptr_t user2) {
    (void)info; (void)user1; (void)user2;
    return code;
}

int main(void) {
    void* table[VW_RTN_COUNT] = {0};
    uint16_t size = 0;
    RbsProc* proc;
    VwGetRtns(table, VW_RTN_COUNT);
    if (table[VW_RTN_DO_SPECIAL] != (void*)&VwDoSpecial) return 1;
    // Starting from 0, size also catches an answer that reports success without writing.
    if (VwGetInfo(&size, VW_INFO_SECTION_SIZE, NULL) != 1 || size != VW_SECTION_SIZE) return 2;
    proc = VwAllocProc();
    if (proc == NULL) return 3;
    VwSetSoRtn(SO_BREAK, (SoRoutine)&on_break, proc);
    VwFreeProc(proc);
    if (InitDataOffset != 4134 || VwRbsId[1].fileId != RBS_FILE_RBASE_5000) return 4;
    puts("header ok");
    return 0;
}
