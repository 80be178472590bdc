// SPDX-License-Identifier: MIT
// digest.h - SHA-256 of files, for the manifest of an archive run, through OpenSSL's
// libcrypto, opened on first use (crypto_library.h). A build without it (configured with
// -DRBS_SHA256=OFF, as the -m32 and cross builds are, whose targets have no libcrypto) gives
// no digests: the manifest then records sizes only, and says so.
#ifndef RBS_CLI_DIGEST_H
#define RBS_CLI_DIGEST_H

#include <string>

namespace rbs::cli {

bool haveSha256();
// Opens libcrypto when this build takes digests, so that a run fails before it writes
// anything, not database by database, when the library is missing: Failure (kExitUsage)
// naming the library and its package.
void openSha256();
// The SHA-256 of the file's bytes in lower-case hex; empty when this build has no SHA-256.
// Throws Failure (kExitUnreadable) when the file cannot be read.
std::string fileSha256(const std::string& path);

}  // namespace rbs::cli

#endif  // RBS_CLI_DIGEST_H
