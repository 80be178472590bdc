// SPDX-License-Identifier: MIT
// crypto_library.cpp - see crypto_library.h. RBS_CRYPTO_SONAME and RBS_CRYPTO_PACKAGE come
// from the build.
#include "crypto_library.h"

#include "late_library.h"

namespace rbs::cli {

const CryptoLibrary& cryptoLibrary() {
    // A function-local static: initialised once, under the lock the language gives it.
    static const CryptoLibrary functions = [] {
        const LateLibrary library(RBS_CRYPTO_SONAME, RBS_CRYPTO_PACKAGE,
                                  "manifests take SHA-256 digests with");
        CryptoLibrary taken;
#define RBS_CRYPTO_TAKE(name) library.take(taken.name, #name);
        RBS_CRYPTO_FUNCTIONS(RBS_CRYPTO_TAKE)
#undef RBS_CRYPTO_TAKE
        return taken;
    }();
    return functions;
}

}  // namespace rbs::cli
