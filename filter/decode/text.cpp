// SPDX-License-Identifier: MIT
// text.cpp - see text.h.
#include "decode/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/field_bytes.h"
#include "output.h"

namespace {

constexpr int kNullNoteLength = 4;  // the one length with a null marker
constexpr uint8_t kNullByte = 0xFF;

enum class Trim { Text, Note };

// The field's length in the record: the column's width, at least 4 (a negative width from a
// corrupt catalog or a restored section block included). The record reader keeps the index
// below kMaxColumns; should a corrupt column count ever lead it further, the index is not
// used and the field reads as the narrowest one.
int text_width(const RbsProc* proc) {
    const uint16_t column = proc->work.currentColumn;
    return text_field_width(column < kMaxColumns ? proc->section.columns[column].width : 0);
}

void skip(CharStream* stream, int count) {
    for (int i = 0; i < count; ++i) VwCharNext(stream);
}

// The blanks at the end of segment[1, length), counted eight bytes at a time from the end:
// most fields are short values padded far with blanks. A word of text bytes is only compared
// with eight blanks, never read as a number, so it is copied as it lies; which end of the word
// holds its last byte is the one thing that depends on the machine.
int trailing_blanks(const char* segment, int length) {
    constexpr int kWord = 8;
    constexpr uint64_t kEightBlanks = 0x2020202020202020u;
    int end = length;
    while (end - kWord >= 1) {
        uint64_t word;
        std::memcpy(&word, segment + end - kWord, sizeof word);
        const uint64_t differing = word ^ kEightBlanks;
        if (differing != 0) {
            const int blankBits = std::endian::native == std::endian::little
                                      ? std::countl_zero(differing)
                                      : std::countr_zero(differing);
            return length - end + blankBits / 8;
        }
        end -= kWord;
    }
    while (end - 1 >= 1 && segment[end - 1] == ' ') --end;
    return length - end;
}

int trimmed_length(const char* segment, int length, Trim rule) {
    const int blanks = trailing_blanks(segment, length);
    if (blanks < 2) return length;
    const bool keepOne = rule == Trim::Note || length == kTextSegmentMax;
    return length - blanks + (keepOne ? 1 : 0);
}

// Where the next length bytes of the stream (at most kTextSegmentMax) can be read, taking
// them: in the stream's buffer while it holds them rounded up to whole 16-byte pieces, else
// in buf, which has room for kTextSegmentMax and into which they are fetched.
[[gnu::always_inline]] inline const char* fetch_segment(CharStream* stream, char* buf, int length) {
    if (VwCharBuffered(stream) >= text_read_extent(length))
        return reinterpret_cast<const char*>(VwCharTakeBuffered(stream, length));
    fetch_bytes(stream, buf, length);
    return buf;
}

// Sends a segment of length bytes read at bytes (textBuf, or a place fetch_segment gave):
// trimmed, placed in textBuf with its NUL. Bytes elsewhere are looked at where they lie and
// only what is sent is copied, in whole 16-byte pieces: a few wide moves, where a copy of the
// segment's own length is a string instruction and its start-up. What a piece copies past
// the sent bytes is never handed out, as the NUL goes right after them.
[[gnu::always_inline]] inline void send_segment(RbsProc* proc, const char* bytes, int length,
                                                int16_t more, bool first, Trim rule) {
    char* const buf = proc->work.textBuf;
    const auto sent = static_cast<int16_t>(trimmed_length(bytes, length, rule));
    if (bytes != buf)
        for (int i = 0; i < sent; i += kTextPiece) std::memcpy(buf + i, bytes + i, kTextPiece);
    buf[sent] = '\0';
    if (first)
        so_text(proc, buf, sent, more);
    else
        so_text_more(proc, buf, sent, more);
}

// Sends the segment of length bytes at bytes and every segment of the remaining bytes after
// it, fetching each only once the one before has gone out.
[[gnu::always_inline]] inline void send_segments(RbsProc* proc, const char* bytes, int length,
                                                 int remaining, Trim rule) {
    for (bool first = true;; first = false) {
        const int16_t more = remaining > 0 ? 1 : 0;
        send_segment(proc, bytes, length, more, first, rule);
        if (more == 0) return;
        length = std::min(remaining, kTextSegmentMax);
        remaining -= length;
        bytes = fetch_segment(proc->work.dataFile, proc->work.textBuf, length);
    }
}

bool is_null_text(const char* bytes) {
    return static_cast<uint8_t>(bytes[0]) == kNullByte &&
           static_cast<uint8_t>(bytes[1]) == kNullByte;
}

void send_empty(RbsProc* proc) {
    proc->work.textBuf[0] = '\0';
    so_text(proc, proc->work.textBuf, 0, 0);
}

}  // namespace

void deliver_text(RbsProc* proc, const char* bytes, int width) {
    if (is_null_text(bytes))
        so_text(proc, nullptr, 0, 0);
    else
        send_segment(proc, bytes, width, 0, true, Trim::Text);
}

int read_text(RbsProc* proc) {
    const int width = text_width(proc);
    const int length = std::min(width, kTextSegmentMax);
    const char* bytes = fetch_segment(proc->work.dataFile, proc->work.textBuf, length);
    if (is_null_text(bytes)) {
        so_text(proc, nullptr, 0, 0);
        skip(proc->work.dataFile, width - length);
        return 0;
    }
    send_segments(proc, bytes, length, width - length, Trim::Text);
    return 0;
}

void read_note(uint32_t noteBase, RbsProc* proc) {
    CharStream* const data = proc->work.dataFile;
    const uint16_t offset = fetch_word(data);
    const auto length = static_cast<int16_t>(fetch_word(data));
    const uint32_t after = VwCharTell(data);
    VwCharSeek(data, noteBase + 2 * uint32_t{offset}, VW_SEEK_SET);

    char* const buf = proc->work.textBuf;
    if (length == kNullNoteLength) {
        fetch_bytes(data, buf, 1);
        if (static_cast<uint8_t>(buf[0]) == kNullByte) {
            send_empty(proc);
        } else {
            fetch_bytes(data, buf + 1, kNullNoteLength - 1);
            buf[kNullNoteLength] = '\0';
            so_text(proc, buf, kNullNoteLength, 0);  // a note of four bytes is never trimmed
        }
    } else if (length <= 0) {
        send_empty(proc);
    } else {
        const int first = std::min<int>(length, kTextSegmentMax);
        const char* bytes = fetch_segment(data, buf, first);
        send_segments(proc, bytes, first, length - first, Trim::Note);
    }
    VwCharSeek(data, after, VW_SEEK_SET);
}
