// SPDX-License-Identifier: MIT
// money.h - the decoder of money columns and its packed-decimal conversion.
//
// On disk a money field is four signed 16-bit words, each little-endian, word 0 first. Each
// word carries four decimal digits (0 to 9999 in magnitude); the amount reads word 3, word 2,
// word 1, word 0, sixteen digits in all. A negative amount has negative words: the sign is
// that of word 0 or word 1, and of word 2 or else word 3 only when words 0 and 1 are both
// zero (-1,000,000.00 at two currency digits is the words 0, 0, -100, 0). Word 1 = 32767
// (bytes FF 7F at offset 2) marks a null field; the other words are not looked at then.
//
// Handed to the host through SoField, the 8-byte packed decimal RbsBcd:
//   byte 0     bit 7 set for a negative amount; bits 0 to 6 are 54 + n, n (0 to 16) the
//              number of significant digits
//   bytes 1-7  the first 14 significant digits, two per byte, high nibble first; a 15th and
//              16th digit are dropped, unused nibbles are 0
//
// Words outside 0 to 9999 are not refused: their digits come from the same truncating
// 8-bit and 16-bit arithmetic and go into the nibbles as they fall, a digit of 10 or more
// carrying into the high nibble of its byte. A host sees the same bytes on every machine.
#ifndef RBS_FILTER_DECODE_MONEY_H
#define RBS_FILTER_DECODE_MONEY_H

#include <cstdint>

#include "vs_rbs_proc.h"

inline constexpr int kMoneyWords = 4;
inline constexpr int kBcdSize = 8;

// Fetches the 8 bytes of a money field and delivers its RbsBcd, or null. 1 for a null field,
// 0 for a value.
int read_money(RbsProc* proc);
// Delivers the RbsBcd, or null, of the money field whose 8 bytes the caller holds; answers as
// read_money does.
int deliver_money(RbsProc* proc, const uint8_t* bytes);

// Adds the digits of words (already stripped of their sign) into out, which must be all
// zero, and sets its leading byte; negative is non-zero for a negative amount. Returns 0.
int myitoBCD(const int16_t words[kMoneyWords], uint8_t out[kBcdSize], int16_t negative,
             RbsProc* proc);

#endif  // RBS_FILTER_DECODE_MONEY_H
