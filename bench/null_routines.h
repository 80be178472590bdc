// SPDX-License-Identifier: MIT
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

#include "routines.h"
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

// Every byte of a segment enters the checksum, eight at a time: its words are added up, the
// bytes after the last whole word taken from one more word that ends with the segment, the
// bytes already added masked off.
inline uint64_t segment_sum(const char* bytes, int length) {
    if (length < 8) {
        uint64_t sum = 0;
        for (int i = 0; i < length; ++i) sum += static_cast<uint8_t>(bytes[i]);
        return sum;
    }
    uint64_t sum = 0, word;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        std::memcpy(&word, bytes + i, sizeof word);
        sum += word;
    }
    std::memcpy(&word, bytes + length - 8, sizeof word);
    const int counted = 8 * (8 - (length - i));  // bits of the last word already added
    constexpr uint64_t kAll = ~uint64_t{0};
    return sum + (word & (std::endian::native == std::endian::little ? kAll << (counted - 1) << 1
                                                                     : kAll >> (counted - 1) >> 1));
}

inline int32_t null_text(const char* segment, int16_t length, int16_t more, uintptr_t user,
                         uintptr_t) {
    NullTotals& t = totals_of(user);
    t.fields += more == 0;
    if (segment != nullptr) t.sum += segment_sum(segment, length);
    return 0;
}

inline int32_t null_break(int16_t code, uint32_t, uintptr_t user, uintptr_t) {
    NullTotals& t = totals_of(user);
    t.lastBreak = code;
    t.records += code == SO_BREAK_RECORD;
    return code == SO_BREAK_RECORD ? 0 : 1;
}

inline const rbs::SoEntry kNullRoutines[] = {
    rbs::soEntry<SO_FIELD>(&null_field),
    rbs::soEntry<SO_TEXT>(&null_text),
    rbs::soEntry<SO_TEXT_MORE>(&null_text),
    rbs::soEntry<SO_BREAK>(&null_break),
};

}  // namespace bench

#endif  // RBS_BENCH_NULL_ROUTINES_H
