// text.cpp - see text.h.
#include "decode/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decode/field_bytes.h"
#include "output.h"

namespace {

constexpr int kMinTextWidth = 4;
constexpr int kNullNoteLength = 4;  // the one length with a null marker
constexpr uint8_t kNullByte = 0xFF;

enum class Trim { Text, Note };

// The field's length in the record: the column's width, at least 4 (a negative width from a
// corrupt catalog or a restored section block included). The record reader keeps the index
// below kMaxColumns; should a corrupt column count ever lead it further, the index is not
// used and the field reads as the narrowest one.
int text_width(const RbsProc* proc) {
    const uint16_t column = proc->work.currentColumn;
    const int width = column < kMaxColumns ? proc->section.columns[column].width : 0;
    return std::max(width, kMinTextWidth);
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

// Takes the next length bytes of the stream (at most kTextSegmentMax) into buf, which has room
// for kTextSegmentMax, and says where else they can be read. While the stream's buffer holds
// them rounded up to whole 16-byte pieces, the pieces are copied: a few wide moves, where a
// copy of the segment's own length is a string instruction and its start-up. What lies past
// length is never handed out, as the segment's NUL goes at or before it. The bytes are then
// looked at where the stream's buffer has them, long since written, rather than in buf,
// whose reads would wait for the copy's stores.
[[gnu::always_inline]] inline const char* fetch_segment(CharStream* stream, char* buf, int length) {
    constexpr int kPiece = 16;
    const int pieces = (length + kPiece - 1) / kPiece;
    if (VwCharBuffered(stream) >= pieces * kPiece) {
        const auto* bytes = reinterpret_cast<const char*>(VwCharTakeBuffered(stream, length));
        for (int i = 0; i < pieces; ++i) std::memcpy(buf + i * kPiece, bytes + i * kPiece, kPiece);
        return bytes;
    }
    fetch_bytes(stream, buf, length);
    return buf;
}

// Sends the segment of length bytes already in textBuf (and at bytes) and every segment of
// the remaining bytes after it, fetching each only once the one before has gone out.
[[gnu::always_inline]] inline void send_segments(RbsProc* proc, const char* bytes, int length,
                                                 int remaining, Trim rule) {
    char* const buf = proc->work.textBuf;
    bool first = true;
    for (;;) {
        const int16_t more = remaining > 0 ? 1 : 0;
        const auto sent = static_cast<int16_t>(trimmed_length(bytes, length, rule));
        buf[sent] = '\0';
        if (first)
            so_text(proc, buf, sent, more);
        else
            so_text_more(proc, buf, sent, more);
        if (more == 0) return;
        first = false;
        length = std::min(remaining, kTextSegmentMax);
        remaining -= length;
        bytes = fetch_segment(proc->work.dataFile, buf, length);
    }
}

void send_empty(RbsProc* proc) {
    proc->work.textBuf[0] = '\0';
    so_text(proc, proc->work.textBuf, 0, 0);
}

}  // namespace

int read_text(RbsProc* proc) {
    const int width = text_width(proc);
    const int length = std::min(width, kTextSegmentMax);
    const char* bytes = fetch_segment(proc->work.dataFile, proc->work.textBuf, length);
    if (static_cast<uint8_t>(bytes[0]) == kNullByte &&
        static_cast<uint8_t>(bytes[1]) == kNullByte) {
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
