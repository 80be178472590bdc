// SPDX-License-Identifier: MIT
// codepage.h - text from the database's code page to UTF-8.
//
// R:BASE for DOS stored text in the machine's DOS code page, CP437 by default. A Codepage
// asks the system's converter (iconv; on Windows MultiByteToWideChar: system_codepage.h)
// once for each of the 256 bytes: when every byte converts on its own, the page is
// single-byte and text is converted through that table (bytes the system cannot convert
// become U+FFFD); otherwise each value goes through the converter, with U+FFFD for each
// byte it refuses. CP437 is also built in, for systems that have no converter for it.
#ifndef RBS_TOOLKIT_CODEPAGE_H
#define RBS_TOOLKIT_CODEPAGE_H

#include <array>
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
    bool asciiSame_ = true;  // bytes 0x00-0x7F map to themselves
    std::array<std::array<char, 4>, 256> utf8_{};
    std::array<uint8_t, 256> length_{};
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_CODEPAGE_H
