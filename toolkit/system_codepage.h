// SPDX-License-Identifier: MIT
// system_codepage.h - the system's converter from a named code page to UTF-8, under
// Codepage: iconv on POSIX systems (iconv_codepage.cpp), MultiByteToWideChar on Windows
// (win32_codepage.cpp), which has no iconv.
//
// Codepage asks it about each byte alone to build its table of a single-byte page, and
// hands it the whole value for a page with sequences of several bytes.
#ifndef RBS_TOOLKIT_SYSTEM_CODEPAGE_H
#define RBS_TOOLKIT_SYSTEM_CODEPAGE_H

#include <memory>
#include <string>
#include <string_view>

namespace rbs {

class SystemCodepage {
public:
    // The converter for `name`, or null when the system does not know it.
    static std::unique_ptr<SystemCodepage> open(const std::string& name);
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

// The names the system takes, in words for a command's help: "any iconv name".
extern const char* const kSystemCodepageNames;

constexpr char kUtf8Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace rbs

#endif  // RBS_TOOLKIT_SYSTEM_CODEPAGE_H
