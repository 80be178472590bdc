// SPDX-License-Identifier: MIT
// field_bytes.h - how the field decoders take bytes and 16-bit words from the data file.
//
// Every decoder reads its field through the inline fetch of the data file's stream, one
// fetch per byte of the field, whatever the bytes hold. Past the end of the file a fetch
// yields the end marker -1; the two helpers here give it the meaning the field encodings
// rely on:
//   - a byte is the low eight bits of a fetch, so a missing byte reads as FF;
//   - a 16-bit word is low + 256 * high of two fetches, cut to 16 bits, so a missing byte
//     enters the sum as -1 (two missing bytes make FE FF, not FF FF).
#ifndef RBS_FILTER_DECODE_FIELD_BYTES_H
#define RBS_FILTER_DECODE_FIELD_BYTES_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/char_stream.h"

inline uint8_t fetch_byte(CharStream* stream) { return static_cast<uint8_t>(VwCharNext(stream)); }

// A little-endian word of the data file, low byte first.
inline uint16_t fetch_word(CharStream* stream) {
    const int low = VwCharNext(stream);
    const int high = VwCharNext(stream);
    return static_cast<uint16_t>(low + 256 * high);
}

// n bytes, each as fetch_byte takes it; a single test while the stream's buffer holds them.
// Across the buffer's end, what it holds is taken in one piece and the rest after a refill.
inline void fetch_bytes(CharStream* stream, void* dst, int n) {
    if (const uint8_t* buffered = VwCharTakeBuffered(stream, n)) {
        std::memcpy(dst, buffered, static_cast<size_t>(n));
        return;
    }
    auto* out = static_cast<uint8_t*>(dst);
    for (int i = 0; i < n;) {
        const int piece = std::min(VwCharBuffered(stream), n - i);
        if (piece > 0) {
            std::memcpy(out + i, VwCharTakeBuffered(stream, piece), static_cast<size_t>(piece));
            i += piece;
        } else {
            out[i++] = fetch_byte(stream);  // a refill, or FF past the end of the file
        }
    }
}

#endif  // RBS_FILTER_DECODE_FIELD_BYTES_H
