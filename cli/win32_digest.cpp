// SPDX-License-Identifier: MIT
// win32_digest.cpp - digest.h over Windows' own cryptography (CNG: BCryptHash's provider
// and hash objects), which every Windows since Vista has in bcrypt.dll, so that a manifest
// made on Windows carries the same SHA-256 digests as one made on Linux with libcrypto, and
// each verifies the other's outputs.
#include <windows.h>
// bcrypt.h uses the types windows.h declares.
#include <bcrypt.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common.h"
#include "digest.h"
#include "win32_text.h"

namespace rbs::cli {

namespace {

bool ok(NTSTATUS status) { return status >= 0; }

// One SHA-256 hash object, closed with its provider.
class Sha256 {
public:
    Sha256() {
        if (!ok(BCryptOpenAlgorithmProvider(&provider_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !ok(BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr, 0, 0)))
            throw Failure(kExitInternal, "SHA-256 is not available from Windows (bcrypt.dll)");
    }
    ~Sha256() {
        if (hash_ != nullptr) BCryptDestroyHash(hash_);
        if (provider_ != nullptr) BCryptCloseAlgorithmProvider(provider_, 0);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(unsigned char* bytes, ULONG size) { BCryptHashData(hash_, bytes, size, 0); }
    std::string hex() {
        unsigned char digest[32];
        BCryptFinishHash(hash_, digest, sizeof digest, 0);
        static const char kHex[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char b : digest) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
        return text;
    }

private:
    BCRYPT_ALG_HANDLE provider_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

bool haveSha256() { return true; }

void openSha256() { Sha256 check; }

std::string fileSha256(const std::string& path) {
    HANDLE file = CreateFileW(rbs::widenPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const auto unreadable = [&path] {
        return Failure(kExitUnreadable,
                       path + ": cannot read: " + std::strerror(rbs::errnoOf(GetLastError())));
    };
    if (file == INVALID_HANDLE_VALUE) throw unreadable();
    Sha256 sha;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            const Failure failure = unreadable();
            CloseHandle(file);
            throw failure;
        }
        if (n == 0) break;
        sha.add(buffer.data(), n);
    }
    CloseHandle(file);
    return sha.hex();
}

}  // namespace rbs::cli
