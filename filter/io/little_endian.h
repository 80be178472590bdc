// SPDX-License-Identifier: MIT
// little_endian.h - the numbers of the database files, decoded from their bytes.
//
// Every multi-byte number in the structure and data files is little-endian, whatever the
// byte order of the machine: it is put together from its bytes, never loaded as a word, so
// the readers hold on every machine and at every alignment.
#ifndef RBS_FILTER_IO_LITTLE_ENDIAN_H
#define RBS_FILTER_IO_LITTLE_ENDIAN_H

#include <cstdint>

inline uint16_t le_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

#endif  // RBS_FILTER_IO_LITTLE_ENDIAN_H
