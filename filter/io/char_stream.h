// SPDX-License-Identifier: MIT
// char_stream.h - the buffered character stream through which the data file is read.
//
// A CharStream lays a 2048-byte buffer over a host BlockFile. Every byte the filter takes
// from the data file comes through VwCharNext, which costs no call while the buffer holds
// bytes and yields the end marker -1 when the file has no byte at the stream's position.
//
// Invariants:
//   - the stream's position is bufferPos + filled - count (32-bit, count signed); it grows by
//     one with every fetch, also past the end of the file, until count reaches -32768;
//   - while count >= 0, buffer holds the file's bytes [bufferPos, bufferPos + filled) and
//     next points at the byte of the stream's position;
//   - filled never exceeds the buffer, whatever the host reports;
//   - the stream never trusts its handle's position: before every refill it asks the
//     handle's tell and seeks only when the two differ.
//
// The structure file's stream only carries its handle: the catalog reader reads that handle
// in whole blocks and never fetches from the stream.
#ifndef RBS_FILTER_IO_CHAR_STREAM_H
#define RBS_FILTER_IO_CHAR_STREAM_H

#include <cstddef>
#include <cstdint>

#include "vs_rbs.h"

inline constexpr int kStreamBufferSize = 2048;

struct CharStream {
    int16_t count;       // bytes left at next; below 0 after fetches that found no byte
    uint32_t filled;     // bytes the last refill placed, 0 to kStreamBufferSize
    uint32_t bufferPos;  // file position of buffer[0]
    uint8_t buffer[kStreamBufferSize];
    uint8_t* next;
    BlockFile block;
};

// The failure value of VwCharBlockOpen: every bit set, never null.
inline CharStream* const kStreamFailed = reinterpret_cast<CharStream*>(~uintptr_t{0});

// Refills the buffer and yields its first byte, or -1. Called only by VwCharNext.
int vxfilbuf(CharStream* stream);

// The next-byte fetch: the byte at the stream's position (0 to 255), or -1.
inline int VwCharNext(CharStream* stream) {
    if (stream->count > 0) {
        --stream->count;
        return *stream->next++;
    }
    if (stream->count != INT16_MIN) --stream->count;
    return vxfilbuf(stream);
}

// The next n bytes straight from the buffer when it holds them all, taken exactly as n
// fetches would take them; null, with nothing taken, when it does not (the caller then
// fetches byte by byte). Lets a reader of a fixed-size field pay one test for the field.
inline const uint8_t* VwCharTakeBuffered(CharStream* stream, int n) {
    if (stream->count < n) return nullptr;
    const uint8_t* bytes = stream->next;
    stream->next += n;
    stream->count = static_cast<int16_t>(stream->count - n);
    return bytes;
}

// How many bytes the buffer holds from the stream's position on: the most VwCharTakeBuffered
// can take now.
inline int VwCharBuffered(const CharStream* stream) {
    return stream->count > 0 ? stream->count : 0;
}

// The bytes the buffer holds from the stream's position on, lent to a reader that takes them
// in place, several fields at a time, without the stream's bookkeeping for each. While a run
// is out the stream itself is not used; VwCharReturn gives the run back, and the stream then
// stands right after the bytes taken from it, as if they had been fetched.
struct BufferedRun {
    uint8_t* next;
    uint8_t* end;

    std::ptrdiff_t left() const { return end - next; }
    const uint8_t* take(int n) {
        const uint8_t* bytes = next;
        next += n;
        return bytes;
    }
};

inline BufferedRun VwCharLend(const CharStream* stream) {
    return {stream->next, stream->next + VwCharBuffered(stream)};
}

inline void VwCharReturn(CharStream* stream, BufferedRun run) {
    if (run.next == stream->next) return;  // nothing taken: count may be below 0
    stream->count = static_cast<int16_t>(run.left());
    stream->next = run.next;
}

inline uint32_t VwCharTell(const CharStream* stream) {
    return stream->bufferPos + stream->filled - static_cast<uint32_t>(int32_t{stream->count});
}

// Moves the stream to an absolute position the buffer holds, with no host call: true. False,
// with nothing changed, for a position outside it. The buffer holds bufferPos <= position <
// bufferPos + filled, both bounds compared without wrapping: a buffer that a failed seek left
// just below 2^32 does not hold the small positions its end would wrap to.
inline bool VwCharSeekBuffered(CharStream* stream, uint32_t position) {
    const uint32_t offset = position - stream->bufferPos;
    if (position < stream->bufferPos || offset >= stream->filled) return false;
    stream->count = static_cast<int16_t>(stream->filled - offset);
    stream->next = stream->buffer + offset;
    return true;
}

// Every seek that VwCharSeek does not settle inside the buffer. Called only by VwCharSeek.
int32_t vxseek(CharStream* stream, uint32_t position, int16_t mode);

// mode 1 counts position from the current position, 2 from the end of the file, any other
// value makes it absolute. 0, or -1 when a host operation failed. An absolute position inside
// the buffer, the chain walk's usual step, costs no call.
inline int32_t VwCharSeek(CharStream* stream, uint32_t position, int16_t mode) {
    if (mode != VW_SEEK_CUR && mode != VW_SEEK_END && VwCharSeekBuffered(stream, position))
        return 0;
    return vxseek(stream, position, mode);
}

// A new stream over block standing at position 0, or null when memory is exhausted.
CharStream* VwBlockToChar(BlockFile block);
// Frees stream and hands back its block, still open.
BlockFile VwCharToBlock(CharStream* stream);
// Opens name as a sibling of stream's file: a new stream, or kStreamFailed with nothing left
// open. mode is handed to VwBlockOpen.
CharStream* VwCharBlockOpen(CharStream* stream, const char* name, uint16_t mode);
// Frees stream and closes its block. Returns 0.
int32_t VwCharBlockClose(CharStream* stream);

#endif  // RBS_FILTER_IO_CHAR_STREAM_H
