// SPDX-License-Identifier: MIT
// codepage.cpp - see codepage.h.
#include "codepage.h"

#include <algorithm>
#include <cstring>

#include "error.h"
#include "names.h"
#include "system_codepage.h"

namespace rbs {

namespace {

// CP437 above 0x7F, so that the default page works where iconv has no module for it.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The high bit of each of eight bytes: a word of ASCII has none of them.
constexpr uint64_t kHighBits = 0x8080808080808080u;

// How many bytes from the start are ASCII, counted eight at a time: all of them, or up to the
// word of eight in which another byte first appears (the tail shorter than a word is taken as
// the last eight bytes, or byte by byte when there are fewer).
std::size_t ascii_prefix(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    uint64_t word;
    for (; n - i >= 8; i += 8) {
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & kHighBits) != 0) return i;
    }
    if (i == n) return n;
    if (n >= 8) {
        std::memcpy(&word, bytes.data() + n - 8, 8);
        return (word & kHighBits) == 0 ? n : i;
    }
    for (std::size_t k = i; k < n; ++k)
        if (static_cast<unsigned char>(bytes[k]) >= 0x80) return i;
    return n;
}

// The number in text when all of it is decimal digits (at most five), else 0.
unsigned number(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

constexpr unsigned kUtf8Page = 65001;
constexpr unsigned kAsciiPage = 20127;
constexpr unsigned kCp437Page = 437;
constexpr unsigned kCp858Page = 858;

// Bytes the systems' tables give differently, set to the page's own table on every system:
// CP858's euro sign (where CP858 is taken as CP850, which has U+0131 there), and Apple's
// Mac OS Roman (iconv has U+0394 for the increment sign and a private character for the
// Apple logo, Windows the ohm sign for the omega and nothing for the logo).
struct Fix {
    unsigned page;
    unsigned char byte;
    uint32_t character;
};
constexpr Fix kFixes[] = {
    {kCp858Page, 0xD5, 0x20AC},
    {10000, 0xBD, 0x03A9},
    {10000, 0xC6, 0x2206},
    {10000, 0xF0, 0xF8FF},
};

std::string utf8_of(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The page of a Windows number, with iconv's name for it.
PageName numbered(unsigned page) {
    switch (page) {
        case kUtf8Page: return {"UTF-8", page};
        case kAsciiPage: return {"ASCII", page};
        case 10000: return {"MACINTOSH", page};
        case 20866: return {"KOI8-R", page};
        case 21866: return {"KOI8-U", page};
        default: break;
    }
    if (page >= 28591 && page <= 28606) return {"ISO-8859-" + std::to_string(page - 28590), page};
    return {"CP" + std::to_string(page), page};
}

// Whether the page leaves some of the bytes 0x80 to 0x9F without a character: the Windows
// pages, where Windows gives such a byte the C1 control of its number and iconv refuses it.
bool c1_unassigned(unsigned page) { return page == 874 || (page >= 1250 && page <= 1258); }

bool is_c1_control(const std::string& utf8) {
    return utf8.size() == 2 && utf8[0] == '\xC2' && static_cast<unsigned char>(utf8[1]) <= 0x9F;
}

// The length of the well-formed UTF-8 character at the start of bytes (Unicode's table of
// well-formed byte sequences: no overlong form, no surrogate, nothing above U+10FFFF), or 0.
std::size_t utf8_character(std::string_view bytes) {
    const auto at = [&bytes](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    const auto in = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    const unsigned b0 = at(0), b1 = at(1);
    if (b0 < 0x80) return 1;
    if (in(b0, 0xC2, 0xDF)) return in(b1, 0x80, 0xBF) ? 2 : 0;
    if (in(b0, 0xE0, 0xEF)) {
        const bool second = b0 == 0xE0   ? in(b1, 0xA0, 0xBF)
                            : b0 == 0xED ? in(b1, 0x80, 0x9F)
                                         : in(b1, 0x80, 0xBF);
        return second && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(b0, 0xF0, 0xF4)) {
        const bool second = b0 == 0xF0   ? in(b1, 0x90, 0xBF)
                            : b0 == 0xF4 ? in(b1, 0x80, 0x8F)
                                         : in(b1, 0x80, 0xBF);
        return second && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

}  // namespace

PageName pageName(const std::string& given) {
    const std::string name = upperAscii(given);
    struct Named {
        const char* name;
        unsigned page;
        const char* iconv;  // when it is not numbered(page)'s
    };
    static constexpr Named kNamed[] = {
        {"UTF-8", kUtf8Page, nullptr},    {"UTF8", kUtf8Page, nullptr},
        {"ASCII", kAsciiPage, nullptr},   {"US-ASCII", kAsciiPage, nullptr},
        {"ANSI_X3.4-1968", kAsciiPage, nullptr},
        {"LATIN1", 28591, nullptr},       {"CSPC8CODEPAGE437", kCp437Page, nullptr},
        {"MACINTOSH", 10000, nullptr},    {"MAC", 10000, nullptr},
        {"MACROMAN", 10000, nullptr},     {"MAC-ROMAN", 10000, nullptr},
        {"KOI8-R", 20866, nullptr},       {"KOI8-U", 21866, nullptr},
        {"SHIFT_JIS", 932, "SHIFT_JIS"},  {"SHIFT-JIS", 932, "SHIFT_JIS"},
        {"SJIS", 932, "SJIS"},            {"GBK", 936, "GBK"},
        {"GB2312", 936, "GB2312"},        {"GB18030", 54936, "GB18030"},
        {"BIG5", 950, "BIG5"},            {"BIG-5", 950, "BIG5"},
        {"EUC-KR", 51949, "EUC-KR"},      {"EUC-JP", 20932, "EUC-JP"},
    };
    for (const Named& n : kNamed)
        if (name == n.name) {
            PageName page = numbered(n.page);
            if (n.iconv) page.iconv = n.iconv;
            return page;
        }
    for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"})
        if (name.rfind(prefix, 0) == 0) {
            const unsigned part = number(std::string_view(name).substr(prefix.size()));
            if (part >= 1 && part <= 16) return numbered(28590 + part);
        }
    for (std::string_view prefix : {"WINDOWS-", "CP", "IBM", "MS", ""})
        if (name.rfind(prefix, 0) == 0) {
            const unsigned page = number(std::string_view(name).substr(prefix.size()));
            if (page != 0) return numbered(page);
        }
    return {given, 0};
}

std::string Codepage::builtinCp437(unsigned char byte) {
    return utf8_of(byte < 0x80 ? byte : kCp437High[byte - 0x80]);
}

Codepage::Codepage(const std::string& name) : name_(name) {
    const auto put = [this](int b, const std::string& utf8) {
        utf8.copy(utf8_[b].data(), utf8.size());
        length_[b] = static_cast<uint8_t>(utf8.size());
    };
    const PageName page = pageName(name);
    if (page.windows == kUtf8Page) {
        utf8Page_ = true;
        singleByte_ = false;
        return;
    }
    if (page.windows == kAsciiPage) {
        for (int b = 0; b < 256; ++b)
            put(b, b < 0x80 ? std::string(1, static_cast<char>(b)) : kUtf8Replacement);
        return;
    }
    // CP858 is CP850 with the euro sign in place of the dotless i (kFixes): where the system
    // has no CP858, its CP850.
    system_ = SystemCodepage::open(page);
    if (!system_ && page.windows == kCp858Page) system_ = SystemCodepage::open(numbered(850));
    if (!system_) {
        if (page.windows != kCp437Page)
            throw Error(Error::Kind::BadEncoding, "", "unknown encoding " + name);
        for (int b = 0; b < 256; ++b) put(b, builtinCp437(static_cast<unsigned char>(b)));
        return;
    }
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        switch (system_->convertByte(static_cast<unsigned char>(b), utf8)) {
            case SystemCodepage::Byte::StartsSequence:
                singleByte_ = false;
                return;
            case SystemCodepage::Byte::Refused:
                utf8 = kUtf8Replacement;
                break;
            case SystemCodepage::Byte::Converted:
                if (b >= 0x80 && c1_unassigned(page.windows) && is_c1_control(utf8))
                    utf8 = kUtf8Replacement;  // as iconv and Unicode's table have it
                break;
        }
        for (const Fix& fix : kFixes)
            if (fix.page == page.windows && fix.byte == b) utf8 = utf8_of(fix.character);
        put(b, utf8);
        if (b < 0x80 && (utf8.size() != 1 || utf8[0] != static_cast<char>(b))) asciiSame_ = false;
    }
    system_.reset();  // the table serves every value of a single-byte page
}

Codepage::~Codepage() = default;

char* Codepage::putUtf8(char* w, std::string_view bytes) const {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (singleByte_) {
        // Eight bytes of ASCII, as most text is, go down as they are; eight that hold any other
        // byte go through the table each, every byte's UTF-8 put down as one move of four
        // bytes (the table's entry, of which only its length counts), without a test per byte.
        // A tail shorter than eight after nothing but ASCII is the last eight bytes, moved over
        // the ones before it.
        const auto put = [this, &w](unsigned char b) {
            std::memcpy(w, utf8_[b].data(), 4);
            w += length_[b];
        };
        char* const first = w;
        for (; end - p >= 8; p += 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (asciiSame_ && (word & kHighBits) == 0) {
                std::memcpy(w, p, 8);
                w += 8;
                continue;
            }
            for (int i = 0; i < 8; ++i) put(static_cast<unsigned char>(p[i]));
        }
        if (p == end) return w;
        const auto tail = end - p;
        if (asciiSame_ && bytes.size() >= 8 && w - first == p - bytes.data()) {
            uint64_t word;
            std::memcpy(&word, end - 8, 8);
            if ((word & kHighBits) == 0) {
                std::memcpy(w + tail - 8, end - 8, 8);
                return w + tail;
            }
        }
        while (p < end) put(static_cast<unsigned char>(*p++));
        return w;
    }
    // UTF-8: well-formed characters as they are, and U+FFFD for each byte of what is not one.
    while (p < end) {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        std::size_t length = ascii_prefix(rest);
        while (length < rest.size()) {
            const std::size_t n = utf8_character(rest.substr(length));
            if (n == 0) break;
            length += n;
        }
        std::memcpy(w, p, length);
        w += length;
        p += length;
        if (p == end) break;
        std::memcpy(w, kUtf8Replacement, 3);
        w += 3;
        ++p;
    }
    return w;
}

void Codepage::appendUtf8(std::string& out, std::string_view bytes) const {
    if (!bounded()) {
        system_->append(out, bytes);
        return;
    }
    // A piece at a time into a buffer as large as the piece can become, appended in one go.
    constexpr std::size_t kPiece = 128;
    char buffer[kUtf8PerByte * kPiece];
    for (std::size_t from = 0; from < bytes.size(); from += kPiece) {
        const char* end = putUtf8(buffer, bytes.substr(from, kPiece));
        out.append(buffer, static_cast<std::size_t>(end - buffer));
    }
}

}  // namespace rbs
