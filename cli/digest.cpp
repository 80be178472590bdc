// SPDX-License-Identifier: MIT
// digest.cpp - see digest.h.
#include "digest.h"

#include "common.h"

#if RBS_WITH_SHA256
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace rbscli {

#if RBS_WITH_SHA256

bool haveSha256() { return true; }

std::string fileSha256(const std::string& path) {
    const auto unreadable = [&](int error) {
        return Failure(kExitUnreadable, path + ": cannot read: " + std::strerror(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw unreadable(errno);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        throw Failure(kExitInternal, "SHA-256 is not available from libcrypto");
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw unreadable(error);
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

#else

bool haveSha256() { return false; }

std::string fileSha256(const std::string&) { return {}; }

#endif

}  // namespace rbscli
