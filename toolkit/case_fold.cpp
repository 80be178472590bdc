// SPDX-License-Identifier: MIT
// case_fold.cpp - see case_fold.h.
#include "case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace rbs {

namespace {

// Turns UTF-8 text into a comparison key: foldCase decodes one character at a time, fold looks it
// up in a sorted table, and append_utf8 encodes the result again. Bytes that do not decode skip
// the lookup and are copied.
struct Fold {
    uint32_t from, to;
};

// Entries must ascend by from, since fold searches by halving.
constexpr Fold kFolds[] = {
#include "case_fold_table.inc"
};

uint32_t fold(uint32_t c) {
    const Fold* at = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                      [](const Fold& f, uint32_t v) { return f.from < v; });
    return at != std::end(kFolds) && at->from == c ? at->to : c;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For ü, 0xFC, this gives 0xC3 and then 0xBC.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string foldCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // The mask keeps the lead byte's payload: five, four or three bits for lengths 2, 3 and 4.
        uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // Stray continuation bytes get length 2 above but fail here, being below 0xC2. The length
        // test keeps the loop inside the text.
        bool whole = lead < 0x80 || (lead >= 0xC2 && lead < 0xF5 && i + length <= utf8.size());
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!whole) {  // not UTF-8: the byte as it is
            // Only one byte is consumed, so the next may still start a character.
            out += utf8[i++];
            continue;
        }
        append_utf8(out, fold(c));
        i += length;
    }
    return out;
}

}  // namespace rbs
