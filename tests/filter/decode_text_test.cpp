// SPDX-License-Identifier: MIT
// decode_text_test.cpp - text and note fields: segmentation into 128-byte pieces, the two
// trimming rules, null markers, the width guard, note positioning and the end of the file.
#include <algorithm>
#include <string>
#include <vector>

#include "decode/text.h"
#include "decode_fixture.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A text field lies in the column at this index, so that the width is taken from it.
constexpr uint16_t kColumn = 3;

// What the trace shows for one segment; content is printable here.
std::string segment(const char* kind, const std::string& content, int more) {
    return std::string(kind) + " " + std::to_string(content.size()) + " " +
           std::to_string(more) + " \"" + content + "\"";
}
std::string first(const std::string& content, int more = 0) {
    return segment("text", content, more);
}
std::string further(const std::string& content, int more = 0) {
    return segment("text-more", content, more);
}

std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

struct TextCase {
    int16_t width;
    std::string field;  // the whole data file
    std::vector<std::string> lines;
    uint32_t consumed;
};

TEST(TextDecoding, SegmentsTrimsAndConsumesTheField) {
    const std::string blanks127(127, ' ');
    const std::vector<TextCase> cases = {
        {10, "ABC       ", {first("ABC")}, 10},
        {10, "ABCDEFGHI ", {first("ABCDEFGHI ")}, 10},  // one trailing blank stays
        {10, "          ", {first(" ")}, 10},           // byte 0 is never removed
        {10, "A B  C  DE", {first("A B  C  DE")}, 10},  // inner runs stay
        {128, "A" + blanks127, {first("A ")}, 128},     // a full segment keeps one blank
        {127, "A" + std::string(126, ' '), {first("A")}, 127},
        {300, std::string(300, ' '), {first("  ", 1), further("  ", 1), further(" ")}, 300},
        {256, letters(128) + "Y" + blanks127, {first(letters(128), 1), further("Y ")}, 256},
        {300, "A" + blanks127 + "B" + blanks127 + "C" + std::string(43, ' '),
         {first("A ", 1), further("B ", 1), further("C")}, 300},
        {129, letters(129), {first(letters(128), 1), further(letters(129).substr(128))}, 129},
        // Only the blank is cut: not a byte that differs from it in one bit, nor a NUL.
        {40, "AB" + std::string(37, ' ') + "\xa0",
         {"text 40 0 \"AB" + std::string(37, ' ') + "\\xa0\""}, 40},
        {100, "A" + std::string(98, ' ') + "`", {first("A" + std::string(98, ' ') + "`")}, 100},
        {12, "A!   0      ", {first("A!   0")}, 12},
        {70, std::string(64, ' ') + "!     ", {first(std::string(64, ' ') + "!")}, 70},
        {70, "A" + std::string(63, ' ') + std::string(1, '\0') + "     ",
         {"text 65 0 \"A" + std::string(63, ' ') + "\\x00\" nul-at=64"}, 70},
        // Narrower than 4, or a corrupt negative width: the field takes 4 bytes.
        {2, "ABCDEF", {first("ABCD")}, 4},
        {0, "AB  EF", {first("AB")}, 4},
        {-300, "ABCDEF", {first("ABCD")}, 4},
        // Null: FF FF in the first two bytes; the rest of the field is passed over.
        {200, "\xff\xff" + letters(198), {"text null 0 0"}, 200},
        {4, "\xff" "ABC", {"text 4 0 \"\\xffABC\""}, 4},
        {4, "A\xff\xff\xff", {"text 4 0 \"A\\xff\\xff\\xff\""}, 4},
        // Cut off by the end of the file: the missing bytes are FF, which no trim removes;
        // with its first two bytes missing the field is null.
        {10, "AB  ", {"text 10 0 \"AB  \\xff\\xff\\xff\\xff\\xff\\xff\""}, 10},
        {10, "", {"text null 0 0"}, 10},
        {300, "", {"text null 0 0"}, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " \"" + c.field + "\"");
        DecodeSession host(bytes(c.field));
        host.proc->section.columnCount = kColumn + 1;
        host.proc->section.columns[kColumn].width = c.width;
        host.proc->work.currentColumn = kColumn;
        EXPECT_EQ(read_text(host.proc), 0);
        EXPECT_EQ(host.lines(), c.lines);
        EXPECT_EQ(host.position(), c.consumed);
    }
}

// The end of the value is found a word at a time; every width up to a segment and every
// place the last letter can take must give the one rule's cut. The field is read with the
// stream's buffer already filled and more bytes after it, the way records are read, and
// again as the last bytes of the file.
TEST(TextDecoding, TrimsAtEveryPlaceTheValueCanEnd) {
    for (int16_t width = 4; width <= kTextSegmentMax; ++width) {
        for (int used = 0; used <= width; ++used) {
            // Blanks inside the value, and at byte 0 when there is no letter at all.
            std::string field = used == 0 ? std::string() : letters(used);
            if (used > 2) field[used / 2] = ' ';
            field.resize(static_cast<size_t>(width), ' ');
            const int blanks = width - std::max(used, 1);
            const bool keepOne = width == kTextSegmentMax;
            const std::string sent =
                blanks < 2 ? field : field.substr(0, static_cast<size_t>(width - blanks + keepOne));
            for (const bool atEnd : {false, true}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", letters " +
                             std::to_string(used) + (atEnd ? ", at the end" : ""));
                DecodeSession host(bytes("#" + field + (atEnd ? "" : std::string(300, 'Z'))));
                host.proc->section.columnCount = 1;
                host.proc->section.columns[0].width = width;
                EXPECT_EQ(host.next_byte(), '#');
                read_text(host.proc);
                EXPECT_EQ(host.lines(), std::vector<std::string>{first(sent)});
                EXPECT_EQ(host.position(), 1u + static_cast<uint32_t>(width));
            }
        }
    }
}

// A field across the end of the stream's buffer: what the buffer holds, then the rest after
// the refill, the same bytes in the same order.
TEST(TextDecoding, AFieldAcrossTheBufferEndReadsWhole) {
    const std::string value = letters(60);
    for (const int before : {1, 8, 59}) {
        SCOPED_TRACE("bytes before the buffer's end: " + std::to_string(before));
        const std::string lead(static_cast<size_t>(kStreamBufferSize - before), '#');
        DecodeSession host(bytes(lead + value + "ZZZZ"));
        host.proc->section.columnCount = 1;
        host.proc->section.columns[0].width = 60;
        EXPECT_EQ(host.next_byte(), '#');  // the buffer holds the file's first 2048 bytes
        EXPECT_EQ(VwCharSeek(host.session.stream, static_cast<uint32_t>(lead.size()), VW_SEEK_SET),
                  0);
        read_text(host.proc);
        EXPECT_EQ(host.lines(), std::vector<std::string>{first(value)});
        EXPECT_EQ(host.next_byte(), 'Z');
    }
}

TEST(TextDecoding, TheWidestColumnGoesOutIn256Segments) {
    DecodeSession host(bytes(letters(INT16_MAX)));
    host.proc->section.columnCount = 1;
    host.proc->section.columns[0].width = INT16_MAX;
    read_text(host.proc);
    ASSERT_EQ(host.lines().size(), 256u);
    EXPECT_EQ(host.lines().back(), further(letters(INT16_MAX).substr(255 * 128)));
    EXPECT_EQ(host.position(), uint32_t{INT16_MAX});
}

TEST(TextDecoding, AColumnIndexBeyondTheColumnsReadsAsTheNarrowestField) {
    DecodeSession host(bytes("ABCDEFGH"));
    host.proc->section.columnCount = UINT16_MAX;  // a corrupt section block
    host.proc->work.currentColumn = kMaxColumns;
    read_text(host.proc);
    EXPECT_EQ(host.lines(), std::vector<std::string>{first("ABCD")});
    EXPECT_EQ(host.position(), 4u);
}

// The data file of a note test: the record's first field at 10, so that the note base is 8;
// the 4-byte reference there and the next field's byte after it; the characters at
// 8 + 2 * offset.
constexpr uint32_t kNoteBase = 8;
constexpr uint32_t kReferencePos = 10;
constexpr uint8_t kNextField = 'Q';

struct NoteCase {
    uint16_t offset;
    int16_t length;
    std::string characters;  // placed at kNoteBase + 2 * offset, the end of the file
    std::vector<std::string> lines;
};

TEST(NoteDecoding, DeliversTheCharactersAndContinuesAfterTheReference) {
    const std::vector<NoteCase> cases = {
        {16, 5, "HELLO", {first("HELLO")}},                  // reference 10 00 05 00
        {16, 6, "AB    ", {first("AB ")}},                   // one blank stays
        {16, 10, "ABC       ", {first("ABC ")}},
        {16, 3, "A  ", {first("A ")}},
        {16, 2, "A ", {first("A ")}},
        {16, 1, " ", {first(" ")}},
        {16, 4, "AB  ", {first("AB  ")}},                    // four bytes are never trimmed
        {16, 4, "\xff" "ABC", {first("")}},                  // null
        {16, 4, "A\xff\xff\xff", {"text 4 0 \"A\\xff\\xff\\xff\""}},
        {16, 6, "\xff" "ABCD ", {"text 6 0 \"\\xffABCD \""}},  // no marker at other lengths
        {16, 300, letters(300),
         {first(letters(128), 1), further(letters(256).substr(128), 1),
          further(letters(300).substr(256))}},
        {16, 256, std::string(256, ' '), {first("  ", 1), further("  ")}},
        {16, 0, "ABC", {first("")}},
        {16, -1, "ABC", {first("")}},                        // stored FF FF
        {16, INT16_MIN, "ABC", {first("")}},                 // stored 00 80
        // Characters beyond the end of the file: FF at the recorded length; a length-4 note
        // whose first byte is missing is null.
        {300, 6, "", {"text 6 0 \"\\xff\\xff\\xff\\xff\\xff\\xff\""}},
        {300, 4, "", {first("")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " +
                     std::to_string(c.length));
        const uint32_t at = kNoteBase + 2 * uint32_t{c.offset};
        std::vector<uint8_t> file(at, '.');
        const auto length = static_cast<uint16_t>(c.length);
        file[kReferencePos + 0] = static_cast<uint8_t>(c.offset & 0xFF);
        file[kReferencePos + 1] = static_cast<uint8_t>(c.offset >> 8);
        file[kReferencePos + 2] = static_cast<uint8_t>(length & 0xFF);
        file[kReferencePos + 3] = static_cast<uint8_t>(length >> 8);
        file[kReferencePos + 4] = kNextField;
        file.insert(file.end(), c.characters.begin(), c.characters.end());

        DecodeSession host(file);
        VwCharSeek(host.session.stream, kReferencePos, VW_SEEK_SET);
        read_note(kNoteBase, host.proc);
        EXPECT_EQ(host.lines(), c.lines);
        EXPECT_EQ(host.position(), kReferencePos + 4);
        EXPECT_EQ(host.next_byte(), kNextField);
    }
}

TEST(NoteDecoding, AReferenceCutOffByTheEndIsAnEmptyNote) {
    // Both words of a missing reference read as FE FF: a negative length.
    DecodeSession host(bytes("0123456789"));
    VwCharSeek(host.session.stream, kReferencePos, VW_SEEK_SET);
    read_note(kNoteBase, host.proc);
    EXPECT_EQ(host.lines(), std::vector<std::string>{first("")});
    EXPECT_EQ(host.position(), kReferencePos + 4);
}

}  // namespace
