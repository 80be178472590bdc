// SPDX-License-Identifier: MIT
// text.h - the decoders of character columns: text fields and note references.
//
// Both hand a value to the host in segments of at most 128 bytes, each built in turn in the
// instance record's textBuf and NUL-terminated there: the first through SoText, every
// further one through SoTextMore, each with a flag that is 1 while another segment of the
// same value follows. Segments are never joined, so each is trimmed on its own.
//
// A text field lies in the record, as wide as its column's width and at least 4 bytes
// (a column narrower than 4, or a corrupt negative width, still takes 4). FF FF in its first
// two bytes marks a null field, which goes out as one SoText call with a null pointer.
//
// A note field is a 4-byte reference in the record, little-endian:
//   offset 0  u16  where the characters start, in 2-byte units from the note base (two bytes
//                  before the record's first field)
//   offset 2  i16  how many bytes they run for; 0 or negative is an empty note
// A note of length 4 whose first byte is FF is null and goes out as an empty segment.
// read_note seeks to the characters and back, so the stream ends after the reference.
//
// Trailing blanks: in a segment of n bytes, t counts the blanks at its end back to byte 1
// (byte 0 always stays). Only a run of t >= 2 is cut, to n - t for text and n - t + 1 for
// notes; a full 128-byte text segment keeps one blank as a note does.
#ifndef RBS_FILTER_DECODE_TEXT_H
#define RBS_FILTER_DECODE_TEXT_H

#include <cstdint>

#include "vs_rbs_proc.h"

// A text field's length in the record for a column width: at least kMinTextWidth.
inline constexpr int kMinTextWidth = 4;
inline constexpr int text_field_width(int width) {
    return width < kMinTextWidth ? kMinTextWidth : width;
}

// How far past its start a segment of length bytes (never negative) is read where it lies:
// to whole 16-byte pieces, which are copied in a few wide moves.
inline constexpr int kTextPiece = 16;
inline constexpr int text_read_extent(int length) {
    return (length + kTextPiece - 1) & ~(kTextPiece - 1);
}

// Decodes the text field of column currentColumn. Returns 0.
int read_text(RbsProc* proc);
// Delivers the text field of width bytes (kMinTextWidth to kTextSegmentMax, one segment) that
// the caller holds at bytes, readable up to text_read_extent(width).
void deliver_text(RbsProc* proc, const char* bytes, int width);
// Decodes the note reference whose record's note base is noteBase.
void read_note(uint32_t noteBase, RbsProc* proc);

#endif  // RBS_FILTER_DECODE_TEXT_H
