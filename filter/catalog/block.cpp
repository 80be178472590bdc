// SPDX-License-Identifier: MIT
// block.cpp - the structure file's block reader.
//
// What a read does not deliver is zero, never the bytes of an earlier block, and blockGot
// says how much it delivered: a directory entry beyond it is no entry of the file.
#include <cstring>

#include "catalog/catalog.h"
#include "io/block_file.h"
#include "io/char_stream.h"

int myread(CharStream* stream, RbsProc* proc) {
    RbsWork& w = proc->work;
    uint16_t got = 0;
    const int result = VwBlockRead(stream->block, w.blockBuf, kBlockSize, &got);
    if (result != 0 || got > kBlockSize) got = 0;
    std::memset(w.blockBuf + got, 0, kBlockSize - got);
    w.blockGot = got;
    return result;
}
