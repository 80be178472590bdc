// SPDX-License-Identifier: MIT
// handed_copy.h - a copy into memory that another thread, on another processor, reads next
// (the read ahead's batches, read_ahead.h).
//
// Such memory was last in the other processor's cache: an ordinary store into it waits for
// each line to come over first, only to be sent back. On x86-64 the copy is made with
// non-temporal stores, which write whole lines past this processor's cache without fetching
// them (the csv export's reading thread, 1,000,000 rows: 0.25 -> 0.21 s of CPU); elsewhere
// it is memcpy. The stores are weakly ordered: handedCopiesDone() orders them before
// whatever the thread does next, and must come before the memory is handed over (before
// the lock that hands it over is released).
#ifndef RBS_TOOLKIT_HANDED_COPY_H
#define RBS_TOOLKIT_HANDED_COPY_H

#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define RBS_HANDED_COPY_STREAMS 1
#endif

namespace rbs {

// The room a handed copy of n bytes takes: it writes whole 8-byte words, up to 7 bytes past
// the n it copies (it reads only the n).
constexpr std::size_t handedRoom(std::size_t n) { return (n + 7) / 8 * 8; }

inline void handedCopy(void* to, const void* from, std::size_t n) {
#ifdef RBS_HANDED_COPY_STREAMS
    auto* const t = static_cast<unsigned char*>(to);
    const auto* const f = static_cast<const unsigned char*>(from);
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        long long word;
        std::memcpy(&word, f + i, 8);
        _mm_stream_si64(reinterpret_cast<long long*>(t + i), word);
    }
    if (i < n) {
        long long word = 0;
        std::memcpy(&word, f + i, n - i);
        _mm_stream_si64(reinterpret_cast<long long*>(t + i), word);
    }
#else
    std::memcpy(to, from, n);
#endif
}

inline void handedCopiesDone() {
#ifdef RBS_HANDED_COPY_STREAMS
    _mm_sfence();
#endif
}

}  // namespace rbs

#endif  // RBS_TOOLKIT_HANDED_COPY_H
