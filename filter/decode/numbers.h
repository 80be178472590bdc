// SPDX-License-Identifier: MIT
// numbers.h - the decoders of the fixed-size columns: integer, real, double, date and time.
//
// Each decoder is called with the data stream on its field's first byte, fetches exactly
// the field's bytes (4, or 8 for a double) whether it holds a value or a null, and leaves
// the stream on the next field. It then makes exactly one SoField call: with the address of
// the value, staged on its own stack and valid only during the call, or with null for a
// null field. It answers 1 for a null field and 0 for a value.
//
// On disk, least significant byte first:
//   integer  4 bytes, signed;            null FF FF FF 7F (0x7FFFFFFF)
//   date     4 bytes, a day number;      null FF FF FF 7F
//   time     4 bytes, unsigned seconds;  null any value above 86400 (the seconds of a day)
//   real     4 bytes, IEEE single;       null FF FF FF 7F
//   double   8 bytes, IEEE double;       null FF FF FF 7F in bytes 0 to 3, whatever follows
//
// Handed to the host: integer and date as int32_t and time as uint32_t in the machine's own
// byte order; real and double as their file bytes, unconverted.
//
// The deliver_ routines make that SoField call for a field whose bytes the caller already
// holds: an integer or date as the little-endian number of its 4 bytes, a time likewise, a
// real or double as its bytes (at least 4). Each answers as the decoders do.
#ifndef RBS_FILTER_DECODE_NUMBERS_H
#define RBS_FILTER_DECODE_NUMBERS_H

#include "vs_rbs_proc.h"

int deliver_integer(const RbsProc* proc, uint32_t value);  // also a date's
int deliver_time(const RbsProc* proc, uint32_t seconds);
int deliver_ieee(const RbsProc* proc, const uint8_t* bytes);  // a real's or a double's

int read_integer(RbsProc* proc);
int read_real(RbsProc* proc);
int read_double(RbsProc* proc);
int read_date(RbsProc* proc);
int read_time(RbsProc* proc);

#endif  // RBS_FILTER_DECODE_NUMBERS_H
