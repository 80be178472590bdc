// SPDX-License-Identifier: MIT
// system_codepage.h - the system's converter from a named code page to UTF-8, under
// Codepage: iconv on POSIX systems (iconv_codepage.cpp), MultiByteToWideChar on Windows
// (win32_codepage.cpp), which has no iconv.
//
// Codepage asks it about each byte alone to build its table of a single-byte page, and
// hands it the whole value for a page with sequences of several bytes. Which page a name
// stands for is one rule for every system (pageName, in codepage.cpp); each system opens
// the page by its own name for it.
#ifndef RBS_TOOLKIT_SYSTEM_CODEPAGE_H
#define RBS_TOOLKIT_SYSTEM_CODEPAGE_H

#include <memory>
#include <string>
#include <string_view>

namespace rbs {

// A page as each system names it: iconv's name, and Windows' number (0: Windows has none).
struct PageName {
    std::string iconv;
    unsigned windows = 0;
};
// The page a name the user gives stands for, in any case: CP850, IBM850, 850, WINDOWS-1252,
// 1252, ISO-8859-2, LATIN1, MACINTOSH, SHIFT_JIS... A name the rule does not know is iconv's
// as given (Windows has no such page).
PageName pageName(const std::string& given);

class SystemCodepage {
public:
    // The converter for the page, or null when the system does not know it.
    static std::unique_ptr<SystemCodepage> open(const PageName& page);
    virtual ~SystemCodepage() = default;

    enum class Byte {
        Converted,       // its UTF-8 is in `utf8`
        Refused,         // the page has no character for it
        StartsSequence,  // it begins a character of several bytes: not a single-byte page
    };
    virtual Byte convertByte(unsigned char byte, std::string& utf8) = 0;
    // Appends the UTF-8 of bytes, with U+FFFD for each byte the page refuses.
    virtual void append(std::string& out, std::string_view bytes) = 0;
};

// The names the system takes, in words for a command's help.
extern const char* const kSystemCodepageNames;

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace rbs

#endif  // RBS_TOOLKIT_SYSTEM_CODEPAGE_H
