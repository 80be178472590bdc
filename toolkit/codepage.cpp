// codepage.cpp - see codepage.h.
#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "error.h"

namespace rbs {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

iconv_t as_iconv(void* cd) { return static_cast<iconv_t>(cd); }

}  // namespace

Codepage::Codepage(const std::string& name) : name_(name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Error(Error::Kind::BadEncoding, "", "unknown encoding " + name);
    iconv_ = cd;
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inPtr = &in;
        char* outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const auto produced = static_cast<size_t>(outPtr - out);
        if (result == static_cast<size_t>(-1) && errno == EINVAL) {
            singleByte_ = false;  // a byte that starts a longer sequence
            break;
        }
        if (result == static_cast<size_t>(-1) || produced == 0 || produced > 4) {
            for (int i = 0; i < 3; ++i) utf8_[b][i] = kReplacement[i];
            length_[b] = 3;
        } else {
            for (size_t i = 0; i < produced; ++i) utf8_[b][i] = out[i];
            length_[b] = static_cast<uint8_t>(produced);
        }
        if (b < 0x80 && (length_[b] != 1 || utf8_[b][0] != in)) asciiSame_ = false;
    }
}

Codepage::~Codepage() { iconv_close(as_iconv(iconv_)); }

void Codepage::appendUtf8(std::string& out, std::string_view bytes) const {
    if (singleByte_) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            if (asciiSame_) {
                // ASCII runs go through whole, eight bytes tested at a time.
                const char* run = p;
                uint64_t word;
                while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080u) == 0))
                    p += 8;
                while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
                out.append(run, static_cast<std::size_t>(p - run));
                if (p == end) break;
            }
            const auto b = static_cast<unsigned char>(*p++);
            out.append(utf8_[b].data(), length_[b]);
        }
        return;
    }
    iconv_t cd = as_iconv(iconv_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            out += kReplacement;  // a byte the page does not know, or a cut-off sequence
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

}  // namespace rbs
