// SPDX-License-Identifier: MIT
// deflate.cpp - see deflate.h.
#include "deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace rbs::cli {

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kMaxMatch = 258;
constexpr unsigned kHashBits = 15;
// Input per block at most: a block's matches may run up to kMaxMatch - 1 bytes past it, and
// the whole block still fits one stored block (65,535 bytes) when it does not shrink.
constexpr std::size_t kBlockBytes = 60 * 1024;
constexpr std::size_t kMaxBlock = kBlockBytes + kMaxMatch;
constexpr std::size_t kSlack = 8;  // the bit writer stores eight bytes at a time

constexpr unsigned kLitLenSymbols = 286, kDistSymbols = 30, kCodeLenSymbols = 19;
constexpr unsigned kEndOfBlock = 256, kFirstLength = 257;
constexpr unsigned kMaxBits = 15, kMaxCodeLenBits = 7;
constexpr uint32_t kMatchFlag = 1u << 31;  // marks a match in a sequence

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code length code's lengths are sent in.
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0-28) of each match length - 3, and the distance code of each distance - 1
// below 256 and of (distance - 1) >> 7 above.
struct CodeTables {
    std::array<uint8_t, 256> length{};
    std::array<uint8_t, 512> distance{};
};
constexpr CodeTables makeCodeTables() {
    CodeTables t;
    for (unsigned c = 0; c < 29; ++c) {
        const unsigned end = c == 28 ? 259 : kLengthBase[c + 1];
        for (unsigned len = kLengthBase[c]; len < end; ++len)
            t.length[len - 3] = static_cast<uint8_t>(c);
    }
    for (unsigned c = 0; c < kDistSymbols; ++c) {
        for (unsigned d = kDistBase[c] - 1u; d < kDistBase[c] - 1u + (1u << kDistExtra[c]); ++d) {
            if (d < 256)
                t.distance[d] = static_cast<uint8_t>(c);
            else
                t.distance[256 + (d >> 7)] = static_cast<uint8_t>(c);
        }
    }
    return t;
}
constexpr CodeTables kCodes = makeCodeTables();

unsigned distanceCode(uint32_t d) {
    return d < 256 ? kCodes.distance[d] : kCodes.distance[256 + (d >> 7)];
}

// Bytes read and written as little-endian numbers on every platform: the same bits everywhere.
uint64_t fromLittle(uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
uint32_t fromLittle(uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}
uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return fromLittle(v);
}
uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return fromLittle(v);
}
void store64(unsigned char* p, uint64_t v) {
    v = fromLittle(v);  // the swap is its own inverse
    std::memcpy(p, &v, sizeof v);
}

// A position's hash: of its next five bytes, which find longer matches in a worksheet's XML
// than four do (and so fewer of them, sooner), read as eight.
constexpr std::size_t kHashBytes = 8;
uint32_t hashAt(const unsigned char* p) {
    return static_cast<uint32_t>(((load64(p) << 24) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

// The output's bits, least significant first; whole bytes go out at each flush(), and
// between two flushes at most 56 bits go in.
struct BitWriter {
    unsigned char* out;
    uint64_t bits = 0;
    unsigned count = 0;  // bits held, at most 7 after a flush

    void put(uint64_t value, unsigned n) {
        bits |= value << count;
        count += n;
    }
    void flush() {
        store64(out, bits);
        out += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    void align() {
        count = (count + 7) & ~7u;
        flush();
    }
};

// A block's symbol frequencies.
struct Histogram {
    std::array<uint32_t, kLitLenSymbols> litLen{};
    std::array<uint32_t, kDistSymbols> dist{};
};

// One symbol's code: its bits (reversed, as they are sent) and their count.
struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
};

// Code lengths from a sorted list of weights (in place, Moffat and Katajainen's method):
// w[i] becomes the depth of the i-th lightest leaf of a Huffman tree. n >= 2.
void huffmanDepths(uint32_t* w, int n) {
    w[0] += w[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || w[root] < w[leaf]) {
            w[next] = w[root];
            w[root++] = static_cast<uint32_t>(next);
        } else {
            w[next] = w[leaf++];
        }
        if (leaf >= n || (root < next && w[root] < w[leaf])) {
            w[next] += w[root];
            w[root++] = static_cast<uint32_t>(next);
        } else {
            w[next] += w[leaf++];
        }
    }
    w[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next) w[next] = w[w[next]] + 1;
    int available = 1, used = 0, depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && static_cast<int>(w[root]) == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            w[next--] = static_cast<uint32_t>(depth);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Lengths of at most maxBits bits for the n symbols' frequencies, 0 for a symbol that does not
// occur; the code is complete (at least two symbols must occur). A Huffman code whose deepest
// leaves are too deep is made shallower by the Kraft sum: each leaf cut to maxBits is paid for
// by moving a shallower leaf one level down.
void buildLengths(const uint32_t* freq, unsigned n, unsigned maxBits, uint8_t* lengths) {
    std::array<uint32_t, kLitLenSymbols> sorted{};  // frequency << 9 | symbol, lightest first
    std::array<uint32_t, kLitLenSymbols> depth{};
    int used = 0;
    for (unsigned s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0) sorted[used++] = freq[s] << 9 | s;
    }
    std::sort(sorted.begin(), sorted.begin() + used);
    for (int i = 0; i < used; ++i) depth[i] = sorted[i] >> 9;
    huffmanDepths(depth.data(), used);
    std::array<uint32_t, kMaxBits + 1> count{};
    for (int i = 0; i < used; ++i) ++count[std::min<uint32_t>(depth[i], maxBits)];
    uint32_t kraft = 0;
    for (unsigned len = 1; len <= maxBits; ++len) kraft += count[len] << (maxBits - len);
    for (; kraft > (1u << maxBits); --kraft) {
        --count[maxBits];
        for (unsigned len = maxBits - 1; len > 0; --len) {
            if (count[len] != 0) {
                --count[len];
                count[len + 1] += 2;
                break;
            }
        }
    }
    int i = 0;
    for (unsigned len = maxBits; len > 0; --len)
        for (uint32_t c = count[len]; c > 0; --c)
            lengths[sorted[i++] & 511] = static_cast<uint8_t>(len);
}

// The canonical codes of the lengths (RFC 1951, 3.2.2), bit-reversed for sending.
void buildCodes(const uint8_t* lengths, unsigned n, Code* codes) {
    std::array<unsigned, kMaxBits + 1> count{};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::array<unsigned, kMaxBits + 1> next{};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        codes[s] = Code{};
        if (len == 0) continue;
        unsigned c = next[len]++, reversed = 0;
        for (unsigned b = 0; b < len; ++b, c >>= 1) reversed = reversed << 1 | (c & 1);
        codes[s] = Code{static_cast<uint16_t>(reversed), static_cast<uint8_t>(len)};
    }
}

// Makes at least two of the frequencies non-zero: a code of one symbol is incomplete, which
// inflaters refuse (a code of none too, for distances).
void atLeastTwo(uint32_t* freq, unsigned n) {
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s) used += freq[s] != 0;
    for (unsigned s = 0; used < 2; ++s) {
        if (freq[s] == 0) {
            freq[s] = 1;
            ++used;
        }
    }
}

uint64_t extraBits(const Histogram& h) {
    uint64_t bits = 0;
    for (unsigned c = 0; c < 29; ++c)
        bits += uint64_t{h.litLen[kFirstLength + c]} * kLengthExtra[c];
    for (unsigned c = 0; c < kDistSymbols; ++c) bits += uint64_t{h.dist[c]} * kDistExtra[c];
    return bits;
}

uint64_t codedBits(const uint32_t* freq, const uint8_t* lengths, unsigned n) {
    uint64_t bits = 0;
    for (unsigned s = 0; s < n; ++s) bits += uint64_t{freq[s]} * lengths[s];
    return bits;
}

// A block's own codes and the header that sends them.
struct DynamicCodes {
    std::array<uint8_t, kLitLenSymbols> litLen{};
    std::array<uint8_t, kDistSymbols> dist{};
    std::array<uint8_t, kCodeLenSymbols> codeLen{};
    unsigned litLenCount = 0, distCount = 0, codeLenCount = 0;
    // The run-length coded lengths: symbol 0-18 | its extra bits' value << 8.
    std::array<uint16_t, kLitLenSymbols + kDistSymbols> runs{};
    unsigned runCount = 0;
    uint64_t headerBits = 0;
};

void planDynamic(const Histogram& h, DynamicCodes& d) {
    Histogram f = h;
    atLeastTwo(f.dist.data(), kDistSymbols);
    buildLengths(f.litLen.data(), kLitLenSymbols, kMaxBits, d.litLen.data());
    buildLengths(f.dist.data(), kDistSymbols, kMaxBits, d.dist.data());
    d.litLenCount = kLitLenSymbols;
    while (d.litLen[d.litLenCount - 1] == 0) --d.litLenCount;
    d.distCount = kDistSymbols;
    while (d.distCount > 1 && d.dist[d.distCount - 1] == 0) --d.distCount;

    std::array<uint8_t, kLitLenSymbols + kDistSymbols> all;
    std::copy_n(d.litLen.begin(), d.litLenCount, all.begin());
    std::copy_n(d.dist.begin(), d.distCount, all.begin() + d.litLenCount);
    const unsigned total = d.litLenCount + d.distCount;
    std::array<uint32_t, kCodeLenSymbols> freq{};
    d.runCount = 0;
    uint64_t runExtra = 0;
    auto emit = [&](unsigned symbol, unsigned extra) {
        d.runs[d.runCount++] = static_cast<uint16_t>(symbol | extra << 8);
        ++freq[symbol];
        runExtra += symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
    };
    for (unsigned i = 0; i < total;) {
        const unsigned value = all[i];
        unsigned run = 1;
        while (i + run < total && all[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min(run, 138u)) emit(18, std::min(run, 138u) - 11);
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(value, 0);
            --run;
            for (; run >= 3; run -= std::min(run, 6u)) emit(16, std::min(run, 6u) - 3);
        }
        for (; run > 0; --run) emit(value, 0);
    }
    atLeastTwo(freq.data(), kCodeLenSymbols);
    buildLengths(freq.data(), kCodeLenSymbols, kMaxCodeLenBits, d.codeLen.data());
    d.codeLenCount = kCodeLenSymbols;
    while (d.codeLenCount > 4 && d.codeLen[kCodeLenOrder[d.codeLenCount - 1]] == 0)
        --d.codeLenCount;
    d.headerBits = 5 + 5 + 4 + 3 * d.codeLenCount + runExtra;
    for (unsigned i = 0; i < d.runCount; ++i) d.headerBits += d.codeLen[d.runs[i] & 0xFF];
}

void putDynamicHeader(BitWriter& w, const DynamicCodes& d) {
    w.put(d.litLenCount - 257, 5);
    w.put(d.distCount - 1, 5);
    w.put(d.codeLenCount - 4, 4);
    w.flush();
    for (unsigned i = 0; i < d.codeLenCount; ++i) {
        w.put(d.codeLen[kCodeLenOrder[i]], 3);
        w.flush();
    }
    std::array<Code, kCodeLenSymbols> codes;
    buildCodes(d.codeLen.data(), kCodeLenSymbols, codes.data());
    for (unsigned i = 0; i < d.runCount; ++i) {
        const unsigned symbol = d.runs[i] & 0xFF, extra = d.runs[i] >> 8;
        w.put(codes[symbol].bits, codes[symbol].length);
        if (symbol >= 16) w.put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
        w.flush();
    }
}

// Sends a block's sequences: the literals of each (the input bytes before its match), then its
// match, if any.
void putSequences(BitWriter& w, const unsigned char* bytes, const uint32_t* sequences,
                  std::size_t count, const Code* litLen, const Code* dist) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t literals = sequences[2 * i], match = sequences[2 * i + 1];
        for (const unsigned char* end = bytes + literals; bytes != end; ++bytes) {
            w.put(litLen[*bytes].bits, litLen[*bytes].length);
            w.flush();
        }
        if (match == 0) break;
        const uint32_t length = (match >> 16) & 0xFF, d = match & 0xFFFF;
        const unsigned lc = kCodes.length[length];
        w.put(litLen[kFirstLength + lc].bits, litLen[kFirstLength + lc].length);
        w.put(length + 3 - kLengthBase[lc], kLengthExtra[lc]);
        const unsigned dc = distanceCode(d);
        w.put(dist[dc].bits, dist[dc].length);
        w.put(d + 1 - kDistBase[dc], kDistExtra[dc]);
        w.flush();
        bytes += length + 3;
    }
    w.put(litLen[kEndOfBlock].bits, litLen[kEndOfBlock].length);
    w.flush();
}

void putStored(BitWriter& w, const unsigned char* bytes, std::size_t size) {
    w.put(0, 3);  // not final, stored
    w.align();
    w.put(size | (~size & 0xFFFF) << 16, 32);
    w.flush();
    std::memcpy(w.out, bytes, size);
    w.out += size;
}

// Writes one block of the `size` bytes at `bytes`, whose sequences and their histogram are
// given, in the form that takes fewest bits.
void putBlock(BitWriter& w, const unsigned char* bytes, std::size_t size, const uint32_t* sequences,
              std::size_t count, Histogram& h) {
    h.litLen[kEndOfBlock] = 1;
    DynamicCodes dynamic;
    planDynamic(h, dynamic);
    const uint64_t extra = extraBits(h);
    const uint64_t dynamicBits = 3 + dynamic.headerBits + extra +
                                 codedBits(h.litLen.data(), dynamic.litLen.data(), kLitLenSymbols) +
                                 codedBits(h.dist.data(), dynamic.dist.data(), kDistSymbols);
    std::array<uint8_t, 288> fixedLitLen;
    std::fill_n(fixedLitLen.begin(), 144, 8);
    std::fill_n(fixedLitLen.begin() + 144, 112, 9);
    std::fill_n(fixedLitLen.begin() + 256, 24, 7);
    std::fill_n(fixedLitLen.begin() + 280, 8, 8);
    std::array<uint8_t, kDistSymbols> fixedDist;
    fixedDist.fill(5);
    const uint64_t fixedBits = 3 + extra +
                               codedBits(h.litLen.data(), fixedLitLen.data(), kLitLenSymbols) +
                               codedBits(h.dist.data(), fixedDist.data(), kDistSymbols);
    const uint64_t storedBits = ((w.count + 3 + 7) & ~7u) - w.count + 32 + 8 * uint64_t{size};

    if (storedBits <= dynamicBits && storedBits <= fixedBits) {
        putStored(w, bytes, size);
        return;
    }
    std::array<Code, 288> litLen;
    std::array<Code, kDistSymbols> dist;
    if (fixedBits <= dynamicBits) {
        w.put(1 << 1, 3);  // not final, fixed codes
        buildCodes(fixedLitLen.data(), 288, litLen.data());
        buildCodes(fixedDist.data(), kDistSymbols, dist.data());
    } else {
        w.put(2 << 1, 3);  // not final, dynamic codes
        putDynamicHeader(w, dynamic);
        buildCodes(dynamic.litLen.data(), kLitLenSymbols, litLen.data());
        buildCodes(dynamic.dist.data(), kDistSymbols, dist.data());
    }
    putSequences(w, bytes, sequences, count, litLen.data(), dist.data());
}

// Finds the matches of the bytes from `pos` on to at least `target` (a match may run past it),
// greedily with one probe of the hash table; returns where the block ends. Its sequences go
// to `sequences`: pairs of a count of literals and the match that follows them,
// kMatchFlag | length - 3 << 16 | distance - 1, or 0 after the block's last literals.
std::size_t findMatches(const unsigned char* in, std::size_t size, std::size_t pos,
                        std::size_t target, uint32_t* heads, uint32_t* sequences,
                        std::size_t& count, Histogram& h) {
    std::size_t n = 0;
    std::size_t literalsFrom = pos;
    unsigned misses = 0;  // probes since the last match: incompressible bytes are skipped faster
    while (pos < target && pos + kHashBytes <= size) {
        uint32_t& head = heads[hashAt(in + pos)];
        const std::size_t candidate = head;
        head = static_cast<uint32_t>(pos);
        if (candidate < pos && pos - candidate <= kWindow &&
            load32(in + candidate) == load32(in + pos)) {
            const std::size_t most = std::min(kMaxMatch, size - pos);
            std::size_t length = 4;
            for (;;) {
                if (length + 8 > most) {
                    while (length < most && in[pos + length] == in[candidate + length]) ++length;
                    break;
                }
                const uint64_t diff = load64(in + pos + length) ^ load64(in + candidate + length);
                if (diff != 0) {
                    length += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
                    break;
                }
                length += 8;
            }
            for (std::size_t i = literalsFrom; i < pos; ++i) ++h.litLen[in[i]];
            const uint32_t d = static_cast<uint32_t>(pos - candidate - 1);
            sequences[2 * n] = static_cast<uint32_t>(pos - literalsFrom);
            sequences[2 * n + 1] = kMatchFlag | static_cast<uint32_t>(length - 3) << 16 | d;
            ++n;
            ++h.litLen[kFirstLength + kCodes.length[length - 3]];
            ++h.dist[distanceCode(d)];
            pos += length;
            literalsFrom = pos;
            misses = 0;
            continue;
        }
        pos += 1 + (misses++ >> 5);
    }
    if (pos < target || pos > size) pos = target;  // the last bytes, or skipped past the end
    if (literalsFrom < pos) {
        for (std::size_t i = literalsFrom; i < pos; ++i) ++h.litLen[in[i]];
        sequences[2 * n] = static_cast<uint32_t>(pos - literalsFrom);
        sequences[2 * n + 1] = 0;
        ++n;
    }
    count = n;
    return pos;
}

}  // namespace

std::size_t deflateChunkBound(std::size_t size) {
    const std::size_t blocks = size / kBlockBytes + 1;
    // Each block at most its stored form (a header byte, a partial byte before it, LEN and
    // NLEN), then the empty stored block of the sync flush.
    return size + 6 * blocks + 8 + kSlack;
}

void deflateChunk(std::string_view in, DeflateScratch& scratch, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t size = in.size();
    scratch.heads.assign(std::size_t{1} << kHashBits, 0);
    scratch.sequences.resize(2 * (kMaxBlock / 4 + 2));
    out.resize(deflateChunkBound(size));
    BitWriter w{reinterpret_cast<unsigned char*>(out.data())};
    // Blocks of equal size, at most kBlockBytes.
    const std::size_t blocks = (size + kBlockBytes - 1) / kBlockBytes;
    const std::size_t perBlock = blocks == 0 ? 0 : (size + blocks - 1) / blocks;
    for (std::size_t pos = 0; pos < size;) {
        Histogram h;
        std::size_t count = 0;
        const std::size_t start = pos;
        pos = findMatches(bytes, size, pos, std::min(size, start + perBlock), scratch.heads.data(),
                          scratch.sequences.data(), count, h);
        putBlock(w, bytes + start, pos - start, scratch.sequences.data(), count, h);
    }
    // The sync flush's empty stored block: the output ends on a byte boundary.
    putStored(w, bytes, 0);
    out.resize(static_cast<std::size_t>(w.out - reinterpret_cast<unsigned char*>(out.data())));
}

}  // namespace rbs::cli
