// SPDX-License-Identifier: MIT
// trace.cpp - see trace.h.
#include "trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace rbs {

namespace {

// Turns the filter's output calls into text lines held by a Trace, one line per call. The
// callbacks are static, so each gets its Trace back from user1, which must hold the address of a
// live one. Field definitions fill storage_, and column_ then walks over it as fields and texts
// arrive, which is how a field's raw pointer gets a type and a size. Definitions therefore have to
// come before the values they describe.
Trace& trace_of(uintptr_t user1) { return *reinterpret_cast<Trace*>(user1); }

// The bytes keep their order in memory, with a space between them; an empty range gives an empty
// string.
std::string hex_bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    char hex[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", bytes[i]);
        out += hex;
    }
    return out;
}

// Goes by the length and does not stop at a NUL, so one inside the range shows up as \x00. The
// backslash is itself escaped, which keeps an escape apart from the same characters in the data.
std::string quoted(const char* text, size_t length) {
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

}  // namespace

struct TraceRoutines {
    static int32_t on_break(int16_t code, uint32_t info, uintptr_t user1, uintptr_t) {
        Trace& t = trace_of(user1);
        const int32_t answer =
            t.answer ? t.answer(code, info) : (code == SO_BREAK_RECORD ? 0 : 1);
        t.lines_.push_back("break " + std::to_string(code) + " " + std::to_string(info) +
                           " -> " + std::to_string(answer));
        // The next value belongs to the first column again, whatever the answer was.
        t.column_ = 0;
        return answer;
    }

    static int32_t on_field(const void* value, uintptr_t user1, uintptr_t) {
        Trace& t = trace_of(user1);
        // Counted before the null test, because a null takes up its column too; otherwise the next
        // value would be read with the wrong type.
        const size_t column = t.column_++;
        if (value == nullptr) {
            t.lines_.push_back("null");
            return 0;
        }
        // A column beyond the definitions gets 0xFFFF and so the default case: its size is
        // unknown, and its bytes are not read.
        const uint16_t storage = column < t.storage_.size() ? t.storage_[column] : 0xFFFF;
        int32_t i32;
        uint32_t u32;
        switch (storage) {
            case FIELD_STORAGE_INT32:
                std::memcpy(&i32, value, 4);
                t.lines_.push_back("int " + std::to_string(i32));
                break;
            case FIELD_STORAGE_UINT32:
                std::memcpy(&u32, value, 4);
                t.lines_.push_back("time " + std::to_string(u32));
                break;
            case FIELD_STORAGE_REAL: t.lines_.push_back("real " + hex_bytes(value, 4)); break;
            case FIELD_STORAGE_DOUBLE: t.lines_.push_back("double " + hex_bytes(value, 8)); break;
            case FIELD_STORAGE_BCD: t.lines_.push_back("bcd " + hex_bytes(value, 8)); break;
            default: t.lines_.push_back("field ? column " + std::to_string(column)); break;
        }
        return 0;
    }

    static void text_line(const char* kind, const char* segment, int16_t length, int16_t more,
                          uintptr_t user1) {
        Trace& t = trace_of(user1);
        std::string line = kind;
        if (segment == nullptr) {
            line += " null " + std::to_string(length) + " " + std::to_string(more);
        } else {
            // A negative length is printed as it came but counts as zero bytes here; cast straight
            // to size_t it would become a huge count.
            const size_t n = length < 0 ? 0 : static_cast<size_t>(length);
            line += " " + std::to_string(length) + " " + std::to_string(more) + " " +
                    quoted(segment, n);
            // The segment must end in a NUL besides having a length. When the first NUL is
            // elsewhere the line says where: the bytes A, NUL, B with length 3 add nul-at=1.
            if (std::strlen(segment) != n) line += " nul-at=" + std::to_string(std::strlen(segment));
        }
        t.lines_.push_back(std::move(line));
    }

    static int32_t on_text(const char* segment, int16_t length, int16_t more, uintptr_t user1,
                           uintptr_t) {
        text_line("text", segment, length, more, user1);
        // Only this routine moves on to the next column. Continuations through on_text_more do
        // not, so a text in three segments still counts as one column.
        ++trace_of(user1).column_;
        return 0;
    }

    static int32_t on_text_more(const char* segment, int16_t length, int16_t more,
                                uintptr_t user1, uintptr_t) {
        text_line("text-more", segment, length, more, user1);
        return 0;
    }

    static int32_t on_begin_fields(uintptr_t user1, uintptr_t) {
        Trace& t = trace_of(user1);
        t.lines_.push_back("begin-fields");
        // Without this the new definitions would land behind the previous section's, and column 0
        // would keep its old type.
        t.storage_.clear();
        t.column_ = 0;
        return 0;
    }

    static int32_t on_field_def(const FieldDef* def, uintptr_t user1, uintptr_t) {
        Trace& t = trace_of(user1);
        // Bounded by the array, since a name that fills it has no NUL.
        const size_t nameLength = strnlen(def->name, sizeof def->name);
        char line[256];
        std::snprintf(line, sizeof line,
                      "field-def %u width=%" PRId32 " name=%s storage=%u display=%u "
                      "flags=0x%08" PRIx32 " option=%u align=%u",
                      def->size, def->width, quoted(def->name, nameLength).c_str(),
                      def->storage, def->display, def->displayFlags, def->option,
                      def->alignment);
        std::string text = line;
        bool unsetZero = def->unused2 == 0;
        for (size_t i = nameLength; i < sizeof def->name; ++i)
            unsetZero = unsetZero && def->name[i] == 0;
        if (!unsetZero) {
            text += " unset=" + hex_bytes(&def->unused2, 2) + "/" +
                    hex_bytes(def->name + nameLength, sizeof def->name - nameLength);
        }
        t.lines_.push_back(std::move(text));
        // The position in storage_ is the column number, so definitions have to arrive in column
        // order.
        t.storage_.push_back(def->storage);
        return 0;
    }

    static int32_t on_end_fields(uintptr_t user1, uintptr_t) {
        trace_of(user1).lines_.push_back("end-fields");
        return 0;
    }

    static int32_t on_section_type(int16_t type, uintptr_t user1, uintptr_t) {
        trace_of(user1).lines_.push_back("section-type " + std::to_string(type));
        return 0;
    }

    static int32_t on_section_name(const char* name, uintptr_t user1, uintptr_t) {
        trace_of(user1).lines_.push_back("section-name " + quoted(name, std::strlen(name)));
        return 0;
    }

    static int32_t on_section_option(uint32_t option, uint32_t zero, uintptr_t user1, uintptr_t) {
        trace_of(user1).lines_.push_back("section-option " + std::to_string(option) + " " +
                                         std::to_string(zero));
        return 0;
    }
};

SoRoutines Trace::routines() {
    // The table names no Trace: the callbacks find theirs through user1, so one table serves them
    // all. A new callback needs an entry here under its id.
    static const SoEntry table[] = {
        soEntry<SO_BREAK>(&TraceRoutines::on_break),
        soEntry<SO_FIELD>(&TraceRoutines::on_field),
        soEntry<SO_TEXT>(&TraceRoutines::on_text),
        soEntry<SO_TEXT_MORE>(&TraceRoutines::on_text_more),
        soEntry<SO_BEGIN_FIELDS>(&TraceRoutines::on_begin_fields),
        soEntry<SO_FIELD_DEF>(&TraceRoutines::on_field_def),
        soEntry<SO_END_FIELDS>(&TraceRoutines::on_end_fields),
        soEntry<SO_SECTION_TYPE>(&TraceRoutines::on_section_type),
        soEntry<SO_SECTION_NAME>(&TraceRoutines::on_section_name),
        soEntry<SO_SECTION_OPTION>(&TraceRoutines::on_section_option),
    };
    return table;
}

std::string Trace::text() const {
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
}

}  // namespace rbs
