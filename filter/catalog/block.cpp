// SPDX-License-Identifier: MIT
// block.cpp - the structure file's block reader.
//
// A host may deliver a block in parts: it is read on until it is whole or a read gives
// nothing (the end of the file) or fails. What the reads do not deliver is zero, never the
// bytes of an earlier block, and blockGot says how much they delivered: a directory entry
// beyond it is no entry of the file.
#include <cstring>

#include "catalog/catalog.h"
#include "io/block_file.h"
#include "io/char_stream.h"

int myread(CharStream* stream, RbsProc* proc) {
    RbsWork& w = proc->work;
    uint16_t total = 0;
    int result = 0;
    while (total < kBlockSize) {
        const auto wanted = static_cast<uint16_t>(kBlockSize - total);
        uint16_t got = 0;
        result = VwBlockRead(stream->block, w.blockBuf + total, wanted, &got);
        if (result != 0 || got == 0 || got > wanted) break;
        total = static_cast<uint16_t>(total + got);
    }
    std::memset(w.blockBuf + total, 0, kBlockSize - total);
    w.blockGot = total;
    return result;
}
