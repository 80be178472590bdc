// SPDX-License-Identifier: MIT
// crypto_library.h - the functions of OpenSSL's libcrypto that digest.cpp takes SHA-256
// with, from the library opened on the first digest (late_library.h) rather than linked:
// only an archive run's manifest takes digests, and linking libcrypto cost every run of
// every command 1.5 MB of memory and 1.4 ms of start.
//
// Each function's type is that of its declaration in <openssl/evp.h>, so a call that does
// not match the library's prototype does not compile.
#ifndef RBS_CLI_CRYPTO_LIBRARY_H
#define RBS_CLI_CRYPTO_LIBRARY_H

#include <openssl/evp.h>

namespace rbs::cli {

#define RBS_CRYPTO_FUNCTIONS(F) \
    F(EVP_MD_CTX_new)           \
    F(EVP_MD_CTX_free)          \
    F(EVP_sha256)               \
    F(EVP_DigestInit_ex)        \
    F(EVP_DigestUpdate)         \
    F(EVP_DigestFinal_ex)

struct CryptoLibrary {
#define RBS_CRYPTO_SLOT(name) decltype(&::name) name = nullptr;
    RBS_CRYPTO_FUNCTIONS(RBS_CRYPTO_SLOT)
#undef RBS_CRYPTO_SLOT
};

// The functions, the library opened by the first call of the process (on whichever thread;
// the others wait for it). Failure (kExitUsage) naming the library and its package when it
// cannot be opened; a later call tries again.
const CryptoLibrary& cryptoLibrary();

}  // namespace rbs::cli

#endif  // RBS_CLI_CRYPTO_LIBRARY_H
