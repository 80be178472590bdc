// SPDX-License-Identifier: MIT
// block.cpp - the structure file's block reader.
#include "catalog/catalog.h"
#include "io/block_file.h"
#include "io/char_stream.h"

int myread(CharStream* stream, RbsProc* proc) {
    uint16_t got = 0;  // a short read is not examined: stale bytes stay in blockBuf
    return VwBlockRead(stream->block, proc->work.blockBuf, kBlockSize, &got);
}
