// SPDX-License-Identifier: MIT
// codepage.h - text from the database's code page to UTF-8.
//
// R:BASE for DOS stored text in the machine's DOS code page, CP437 by default. A name means
// the same page on every system (pageName, system_codepage.h), and the same bytes come out:
// a Codepage asks the system's converter (iconv; on Windows MultiByteToWideChar) once for
// each of the 256 bytes: when every byte converts on its own, the page is single-byte and
// text is converted through that table (bytes the page has no character for become U+FFFD,
// also the bytes 0x80-0x9F a Windows page leaves unassigned, which Windows itself gives as
// C1 controls); otherwise each value goes through the converter, with U+FFFD for each byte
// it refuses. Built in, the same everywhere: ASCII (U+FFFD for every byte above 0x7F),
// UTF-8 (well-formed characters as they are, U+FFFD for each byte of anything else), CP437
// where the system has no converter for it, CP858 (CP850 with the euro sign at 0xD5) where
// the system has only CP850, and the few bytes where the systems' tables of a page differ
// (Mac OS Roman's), set to the page's own.
#ifndef RBS_TOOLKIT_CODEPAGE_H
#define RBS_TOOLKIT_CODEPAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rbs {

class SystemCodepage;

class Codepage {
public:
    // Throws Error (BadEncoding) for a name the system does not know.
    explicit Codepage(const std::string& name = "CP437");
    ~Codepage();
    Codepage(const Codepage&) = delete;
    Codepage& operator=(const Codepage&) = delete;

    void appendUtf8(std::string& out, std::string_view bytes) const;
    // Whether the UTF-8 of n bytes takes at most kUtf8PerByte * n (a single-byte page, UTF-8),
    // which putUtf8 writes at `at`, returning its end. A page of several bytes a character,
    // whose converter is the system's, is appended only.
    static constexpr std::size_t kUtf8PerByte = 4;
    bool bounded() const { return singleByte_ || utf8Page_; }
    char* putUtf8(char* at, std::string_view bytes) const;
    std::string toUtf8(std::string_view bytes) const {
        std::string out;
        appendUtf8(out, bytes);
        return out;
    }
    bool singleByte() const { return singleByte_; }
    // The built-in CP437 form of one byte, as UTF-8.
    static std::string builtinCp437(unsigned char byte);
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<SystemCodepage> system_;  // for multi-byte pages only
    bool singleByte_ = true;
    bool utf8Page_ = false;  // UTF-8, which the toolkit checks itself
    bool asciiSame_ = true;  // bytes 0x00-0x7F map to themselves
    std::array<std::array<char, 4>, 256> utf8_{};
    std::array<uint8_t, 256> length_{};
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_CODEPAGE_H
