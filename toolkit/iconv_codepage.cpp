// SPDX-License-Identifier: MIT
// iconv_codepage.cpp - system_codepage.h over iconv.
#include <iconv.h>

#include <cerrno>

#include "system_codepage.h"

namespace rbs {

const char* const kSystemCodepageNames =
    "CP437, CP850, CP858, 1252, ISO-8859-2, MACINTOSH, UTF-8, ASCII, SHIFT_JIS..., or any other "
    "iconv name";

namespace {

// Owns one conversion descriptor, from the page to UTF-8. The descriptor carries state between
// calls, so both methods reset it before they start, and one object must not be used by two
// threads at once.
class IconvCodepage final : public SystemCodepage {
public:
    explicit IconvCodepage(iconv_t cd) : cd_(cd) {}
    ~IconvCodepage() override { iconv_close(cd_); }

    // Tries the byte alone and sorts the outcome. In CP437, 0x82 gives the two bytes of "é" and is
    // Converted. `utf8` is written only in that case.
    Byte convertByte(unsigned char byte, std::string& utf8) override {
        char in = static_cast<char>(byte);
        char out[8];
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const size_t result = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
        const auto produced = static_cast<size_t>(outPtr - out);
        // EINVAL is iconv's word for input that ends inside a sequence: the byte is valid as a
        // beginning, as 0xC3 is in UTF-8.
        if (result == static_cast<size_t>(-1) && errno == EINVAL) return Byte::StartsSequence;
        // One UTF-8 character takes 1 to 4 bytes; no output, or more than that, is not a single
        // character.
        if (result == static_cast<size_t>(-1) || produced == 0 || produced > 4)
            return Byte::Refused;
        utf8.assign(out, produced);
        return Byte::Converted;
    }

    void append(std::string& out, std::string_view bytes) override {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = bytes.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            // E2BIG only means the buffer is full: its bytes are already appended and the loop
            // goes on from `in`. On other errors `in` stands at the offending byte, which is
            // replaced and stepped over, so the loop always ends. With a UTF-8 page, "A" then a
            // lone 0xC3 gives "A" and one replacement.
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                out += kUtf8Replacement;  // a byte the page does not know, or a cut sequence
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
    }

private:
    iconv_t cd_;
};

}  // namespace

std::unique_ptr<SystemCodepage> SystemCodepage::open(const PageName& page) {
    iconv_t cd = iconv_open("UTF-8", page.iconv.c_str());
    // iconv_open reports failure as -1, not null; a page it does not know becomes a null result
    // here.
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return std::make_unique<IconvCodepage>(cd);
}

}  // namespace rbs
