// SPDX-License-Identifier: MIT
// win32_codepage.cpp - system_codepage.h over Windows' code pages (MultiByteToWideChar).
//
// A name is what iconv would be given: CP437, IBM850, 1252, WINDOWS-1250, ISO-8859-2,
// LATIN1, UTF-8, SHIFT_JIS, GBK, BIG5, EUC-KR, KOI8-R, ASCII... in any case. It is taken to
// the number of the Windows code page, and known when Windows has that page
// (IsValidCodePage). A page whose characters are one byte converts byte by byte, and a byte
// it has no character for is refused; a page of one- and two-byte characters converts one
// character at a time, each byte of a character it refuses becoming U+FFFD, as with iconv;
// other pages (UTF-8, GB18030) are converted whole, with Windows' own U+FFFD for what does
// not convert.
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "system_codepage.h"
#include "win32_text.h"

namespace rbs {

const char* const kSystemCodepageNames =
    "a Windows code page: CP437, CP850, 1252, ISO-8859-2, UTF-8, SHIFT_JIS...";

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return out;
}

// The number in text when all of it is decimal digits, else 0.
UINT number(std::string_view text) {
    if (text.empty() || text.size() > 5) return 0;
    UINT n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<UINT>(c - '0');
    }
    return n;
}

UINT page_number(const std::string& given) {
    const std::string name = upper(given);
    struct Named {
        const char* name;
        UINT page;
    };
    static constexpr Named kNamed[] = {
        {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},         {"ASCII", 20127},   {"US-ASCII", 20127},
        {"LATIN1", 28591},  {"SHIFT_JIS", 932},        {"SHIFT-JIS", 932}, {"SJIS", 932},
        {"GBK", 936},       {"GB2312", 936},           {"GB18030", 54936}, {"BIG5", 950},
        {"BIG-5", 950},     {"EUC-KR", 51949},         {"EUC-JP", 20932},  {"KOI8-R", 20866},
        {"KOI8-U", 21866},  {"CSPC8CODEPAGE437", 437},
    };
    for (const Named& n : kNamed)
        if (name == n.name) return n.page;
    for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"})
        if (name.rfind(prefix, 0) == 0) {
            const UINT part = number(std::string_view(name).substr(prefix.size()));
            return part >= 1 && part <= 16 ? 28590 + part : 0;
        }
    for (std::string_view prefix : {"WINDOWS-", "CP", "IBM", "MS", ""})
        if (name.rfind(prefix, 0) == 0) return number(std::string_view(name).substr(prefix.size()));
    return 0;
}

void append_utf16(std::string& out, const wchar_t* text, int length) {
    out += narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
}

class Win32Codepage final : public SystemCodepage {
public:
    Win32Codepage(UINT page, const CPINFO& info) : page_(page), info_(info) {}

    Byte convertByte(unsigned char byte, std::string& utf8) override {
        if (info_.MaxCharSize > 1 && (byte >= 0x80 || page_ == CP_UTF8 || lead(byte)))
            return Byte::StartsSequence;
        wchar_t wide[4];
        const char in = static_cast<char>(byte);
        const int n = MultiByteToWideChar(page_, MB_ERR_INVALID_CHARS, &in, 1, wide, 4);
        if (n <= 0) return Byte::Refused;
        utf8.clear();
        append_utf16(utf8, wide, n);
        return utf8.empty() || utf8.size() > 4 ? Byte::Refused : Byte::Converted;
    }

    void append(std::string& out, std::string_view bytes) override {
        if (info_.MaxCharSize != 2) {
            convert(out, bytes, 0);
            return;
        }
        for (std::size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            const std::size_t size = lead(b) && i + 1 < bytes.size() ? 2 : 1;
            if (!convert(out, bytes.substr(i, size), MB_ERR_INVALID_CHARS)) {
                out += kUtf8Replacement;  // as iconv: one byte refused, the next tried anew
                ++i;
                continue;
            }
            i += size;
        }
    }

private:
    bool lead(unsigned char byte) const { return IsDBCSLeadByteEx(page_, byte) != 0; }

    bool convert(std::string& out, std::string_view bytes, DWORD flags) const {
        if (bytes.empty()) return true;
        const int size = static_cast<int>(bytes.size());
        const int n = MultiByteToWideChar(page_, flags, bytes.data(), size, nullptr, 0);
        if (n <= 0) return false;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(page_, flags, bytes.data(), size, wide.data(), n);
        append_utf16(out, wide.data(), n);
        return true;
    }

    UINT page_;
    CPINFO info_;
};

}  // namespace

std::unique_ptr<SystemCodepage> SystemCodepage::open(const std::string& name) {
    const UINT page = page_number(name);
    CPINFO info;
    if (page == 0 || !IsValidCodePage(page) || !GetCPInfo(page, &info)) return nullptr;
    return std::make_unique<Win32Codepage>(page, info);
}

}  // namespace rbs
