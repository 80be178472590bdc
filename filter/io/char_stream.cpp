// SPDX-License-Identifier: MIT
// char_stream.cpp - see char_stream.h.
#include "io/char_stream.h"

#include "memory.h"

#include "io/block_file.h"

// Refills and repositions a buffered stream over a host file handle, and creates and frees such
// streams. A fetch that finds the buffer used up comes here, where bufferPos moves past the old
// bytes before the next block is read. A seek outside the buffer empties it and records the
// target, leaving the reading to the next fetch.
int vxfilbuf(CharStream* stream) {
    BlockFile block = stream->block;
    stream->bufferPos += stream->filled;

    uint32_t handlePos = 0;
    if (block->tell(block, &handlePos) != 0 || handlePos != stream->bufferPos)
        block->seek(block, VW_SEEK_SET, stream->bufferPos);  // the read follows regardless

    uint32_t placed = 0;
    if (block->read(block, stream->buffer, kStreamBufferSize, &placed) != 0) placed = 0;
    stream->filled = placed < kStreamBufferSize ? placed : kStreamBufferSize;
    if (stream->filled == 0) return -1;  // count keeps the negative value of the fetch

    // The first byte is returned at once, so 2048 bytes placed leave count at 2047.
    stream->count = static_cast<int16_t>(stream->filled - 1);
    stream->next = stream->buffer + 1;
    return stream->buffer[0];
}

int32_t vxseek(CharStream* stream, uint32_t position, int16_t mode) {
    BlockFile block = stream->block;
    if (mode == VW_SEEK_CUR) {
        // The sum wraps at 32 bits, so 0xFFFFFFFF steps back one byte.
        position += VwCharTell(stream);
    } else if (mode == VW_SEEK_END) {
        if (block->seek(block, VW_SEEK_END, position) != 0) return -1;
        if (block->tell(block, &position) != 0) return -1;
    }
    if (VwCharSeekBuffered(stream, position)) return 0;
    // With filled at 0, the next refill adds nothing to the new bufferPos.
    stream->filled = 0;
    stream->count = 0;
    stream->next = stream->buffer;
    stream->bufferPos = position;  // also after a failed seek: the next refill tries again
    return block->seek(block, VW_SEEK_SET, position) == 0 ? 0 : -1;
}

CharStream* VwBlockToChar(BlockFile block) {
    auto* stream = static_cast<CharStream*>(rbs_malloc(sizeof(CharStream)));
    if (stream == nullptr) return nullptr;
    // An empty buffer makes the first fetch refill, which also corrects a handle not at 0.
    stream->count = 0;
    stream->filled = 0;
    stream->bufferPos = 0;
    stream->next = stream->buffer;
    stream->block = block;
    return stream;
}

BlockFile VwCharToBlock(CharStream* stream) {
    BlockFile block = stream->block;
    rbs_free(stream);
    return block;
}

CharStream* VwCharBlockOpen(CharStream* stream, const char* name, uint16_t mode) {
    BlockFile opened = VwBlockOpen(stream->block, name, mode);
    if (opened == VW_BLOCK_FAILED) return kStreamFailed;
    CharStream* sibling = VwBlockToChar(opened);
    if (sibling == nullptr) {
        // No stream owns the handle yet, so it must be closed here.
        VwBlockClose(opened);
        return kStreamFailed;
    }
    return sibling;
}

int32_t VwCharBlockClose(CharStream* stream) {
    VwBlockClose(VwCharToBlock(stream));
    return 0;
}
