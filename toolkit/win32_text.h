// SPDX-License-Identifier: MIT
// win32_text.h - the Windows build's bridge between the toolkit's UTF-8 and the system's
// UTF-16, and between Win32 error codes and errno.
//
// Every name the toolkit holds (paths, table names) is UTF-8; Windows takes names in UTF-16
// (the *W functions), so names cross here, in both directions, and nowhere else. Bytes that
// are not UTF-8 become U+FFFD. Failures of Win32 calls are reported as errno values, as the
// POSIX build reports them, so that hosts give the same messages on both systems.
#ifndef RBS_TOOLKIT_WIN32_TEXT_H
#define RBS_TOOLKIT_WIN32_TEXT_H

#include <string>
#include <string_view>

namespace rbs {

std::wstring widen(std::string_view utf8);
// A path for the system's file calls: widened, with '/' turned into '\', the one separator
// of a path that starts with "\\?\" (which Windows takes as it is, past MAX_PATH).
std::wstring widenPath(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The errno value for a Win32 error code (GetLastError()); EIO for one without a match.
int errnoOf(unsigned long win32Error);

}  // namespace rbs

#endif  // RBS_TOOLKIT_WIN32_TEXT_H
