// SPDX-License-Identifier: MIT
// win32_codepage.cpp - system_codepage.h over Windows' code pages (MultiByteToWideChar).
//
// A page is known when Windows has its number (pageName) and the page (IsValidCodePage). A
// page whose characters are one byte converts byte by byte, and a byte it has no character
// for is refused; a page of one- and two-byte characters converts one character at a time,
// each byte of a character it refuses becoming U+FFFD, as with iconv; other pages (GB18030)
// are converted whole, with Windows' own U+FFFD for what does not convert. (UTF-8 and ASCII
// never come here: the toolkit converts them itself, codepage.cpp.)
#include <windows.h>

#include <string_view>

#include "system_codepage.h"
#include "win32_text.h"

namespace rbs {

const char* const kSystemCodepageNames =
    "CP437, CP850, CP858, 1252, ISO-8859-2, MACINTOSH, UTF-8, ASCII, SHIFT_JIS...";

namespace {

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

std::unique_ptr<SystemCodepage> SystemCodepage::open(const PageName& name) {
    const UINT page = name.windows;
    CPINFO info;
    if (page == 0 || !IsValidCodePage(page) || !GetCPInfo(page, &info)) return nullptr;
    return std::make_unique<Win32Codepage>(page, info);
}

}  // namespace rbs
