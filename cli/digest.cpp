// SPDX-License-Identifier: MIT
// digest.cpp - see digest.h.
#include "digest.h"

#include "common.h"

#if RBS_WITH_SHA256
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto_library.h"
#endif

namespace rbs::cli {

#if RBS_WITH_SHA256

// Hashes a file with libcrypto through the function pointers that cryptoLibrary() hands out,
// reading it in pieces so that memory use does not grow with the file. A build without SHA-256
// compiles the second set of the same three functions instead, which answer false, do nothing and
// give an empty string, so that callers need no #if of their own.
bool haveSha256() { return true; }

void openSha256() { cryptoLibrary(); }

std::string fileSha256(const std::string& path) {
    // Fetched before the file is opened, so a failure to load the library leaves no descriptor
    // open.
    const CryptoLibrary& crypto = cryptoLibrary();
    const auto unreadable = [&](int error) {
        return Failure(kExitUnreadable, path + ": cannot read: " + std::strerror(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw unreadable(errno);
    const std::unique_ptr<EVP_MD_CTX, decltype(crypto.EVP_MD_CTX_free)> context(
        crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
    // A null context stops the test before the init call could use it.
    if (!context || crypto.EVP_DigestInit_ex(context.get(), crypto.EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        throw Failure(kExitInternal, "SHA-256 is not available from libcrypto");
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A signal came before any byte was read, so the same read is simply made again.
            if (errno == EINTR) continue;
            // Kept first, because ::close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw unreadable(error);
        }
        crypto.EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto.EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half of the byte first: 0xAF becomes "af".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

#else

bool haveSha256() { return false; }

void openSha256() {}

std::string fileSha256(const std::string&) { return {}; }

#endif

}  // namespace rbs::cli
