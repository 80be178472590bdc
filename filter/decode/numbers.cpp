// SPDX-License-Identifier: MIT
// numbers.cpp - see numbers.h.
#include "decode/numbers.h"

#include <array>

#include "decode/field_bytes.h"
#include "io/little_endian.h"
#include "output.h"

namespace {

constexpr uint32_t kNullNumber = 0x7FFFFFFF;  // FF FF FF 7F on disk
constexpr uint32_t kSecondsPerDay = 86400;    // itself a time; anything above is null

// Integer and time fields add each fetched value, shifted into its place, to a 32-bit sum.
// Past the end of the file the end marker -1 is added the same way: its shift is taken in
// unsigned arithmetic, so a missing byte k adds 0xFFFFFFFF << 8k modulo 2^32.
[[gnu::noinline]] uint32_t fetch_sum32_bytewise(CharStream* stream) {
    uint32_t sum = 0;
    for (unsigned k = 0; k < 4; ++k) sum += static_cast<uint32_t>(VwCharNext(stream)) << (8 * k);
    return sum;
}

// Inline at every field it reads; the rare field the buffer does not hold whole goes byte by
// byte out of line.
[[gnu::always_inline]] inline uint32_t fetch_sum32(CharStream* stream) {
    if (const uint8_t* b = VwCharTakeBuffered(stream, 4)) return le_u32(b);
    return fetch_sum32_bytewise(stream);
}

template <std::size_t N>
std::array<uint8_t, N> fetch_array(CharStream* stream) {
    std::array<uint8_t, N> bytes;
    fetch_bytes(stream, bytes.data(), N);
    return bytes;
}

bool starts_with_null_marker(const uint8_t* bytes) {
    return bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0x7F;
}

int deliver(const RbsProc* proc, const void* value, bool null) {
    so_field(proc, null ? nullptr : value);
    return null ? 1 : 0;
}

}  // namespace

int deliver_integer(const RbsProc* proc, uint32_t sum) {
    const auto value = static_cast<int32_t>(sum);
    return deliver(proc, &value, sum == kNullNumber);
}

int deliver_time(const RbsProc* proc, uint32_t seconds) {
    return deliver(proc, &seconds, seconds > kSecondsPerDay);
}

int deliver_ieee(const RbsProc* proc, const uint8_t* bytes) {
    return deliver(proc, bytes, starts_with_null_marker(bytes));
}

int read_integer(RbsProc* proc) { return deliver_integer(proc, fetch_sum32(proc->work.dataFile)); }

int read_date(RbsProc* proc) {
    return deliver_integer(proc, le_u32(fetch_array<4>(proc->work.dataFile).data()));
}

int read_time(RbsProc* proc) { return deliver_time(proc, fetch_sum32(proc->work.dataFile)); }

int read_real(RbsProc* proc) {
    return deliver_ieee(proc, fetch_array<4>(proc->work.dataFile).data());
}

int read_double(RbsProc* proc) {
    return deliver_ieee(proc, fetch_array<8>(proc->work.dataFile).data());
}
