// null_routines.h - the null host's output routines: each folds what the filter hands it into
// a checksum, so that no value can be skipped or optimised away, and does nothing else.
//
// A record break is answered with 0 (read on), a table or data end with 1, so one
// VwStreamRead call reads one whole table; lastBreak tells which end it reached.
#ifndef RBS_BENCH_NULL_ROUTINES_H
#define RBS_BENCH_NULL_ROUTINES_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "vs_rbs.h"

namespace bench {

struct NullTotals {
    uint64_t sum = 0;
    uint64_t fields = 0;
    uint64_t records = 0;
    int16_t lastBreak = 0;
};

inline NullTotals& totals_of(uintptr_t user) { return *reinterpret_cast<NullTotals*>(user); }

inline int32_t null_field(const void* value, uintptr_t user, uintptr_t) {
    NullTotals& t = totals_of(user);
    ++t.fields;
    if (value != nullptr) {
        uint32_t first;
        std::memcpy(&first, value, 4);
        t.sum += first;
    }
    return 0;
}

// Every byte of a segment enters the sum, eight at a time: each word is split into its four
// even and four odd bytes, added up in 16-bit lanes (a segment of 128 bytes cannot carry out
// of one), and the lanes are folded at the end. The bytes after the last whole word come from
// one more word ending at the segment's end, the bytes already counted masked off.
inline uint64_t byte_sum(const char* bytes, int length) {
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFu;
    constexpr uint64_t kAll = ~uint64_t{0};
    if (length < 8) {
        uint64_t sum = 0;
        for (int i = 0; i < length; ++i) sum += static_cast<uint8_t>(bytes[i]);
        return sum;
    }
    uint64_t lanes = 0;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        lanes += (word & kLowBytes) + (word >> 8 & kLowBytes);
    }
    uint64_t last;
    std::memcpy(&last, bytes + length - 8, sizeof last);
    const int counted = 8 * (8 - (length - i));  // bits of the last word already in lanes
    last &= std::endian::native == std::endian::little ? kAll << (counted - 1) << 1
                                                       : kAll >> (counted - 1) >> 1;
    lanes += (last & kLowBytes) + (last >> 8 & kLowBytes);
    return (lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48);
}

inline int32_t null_text(const char* segment, int16_t length, int16_t more, uintptr_t user,
                         uintptr_t) {
    NullTotals& t = totals_of(user);
    t.fields += more == 0;
    if (segment != nullptr) t.sum += byte_sum(segment, length);
    return 0;
}

inline int32_t null_break(int16_t code, uint32_t, uintptr_t user, uintptr_t) {
    NullTotals& t = totals_of(user);
    t.lastBreak = code;
    t.records += code == SO_BREAK_RECORD;
    return code == SO_BREAK_RECORD ? 0 : 1;
}

inline const std::pair<int16_t, SoRoutine> kNullRoutines[] = {
    {SO_FIELD, reinterpret_cast<SoRoutine>(&null_field)},
    {SO_TEXT, reinterpret_cast<SoRoutine>(&null_text)},
    {SO_TEXT_MORE, reinterpret_cast<SoRoutine>(&null_text)},
    {SO_BREAK, reinterpret_cast<SoRoutine>(&null_break)},
};

}  // namespace bench

#endif  // RBS_BENCH_NULL_ROUTINES_H
