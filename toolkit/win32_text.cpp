// SPDX-License-Identifier: MIT
// win32_text.cpp - see win32_text.h.
#include "win32_text.h"

#include <windows.h>

#include <cerrno>
#include <climits>

namespace rbs {

std::wstring widen(std::string_view utf8) {
    // A zero length makes MultiByteToWideChar fail, so empty text returns before the call.
    if (utf8.empty()) return {};
    // The API counts in int, so longer input is converted only up to its first INT_MAX bytes.
    const int size = static_cast<int>(utf8.size() > INT_MAX ? INT_MAX : utf8.size());
    // This call only measures. As the length is explicit, n counts no terminator: the two bytes C3
    // A9 give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::wstring widenPath(std::string_view utf8) {
    std::wstring path = widen(utf8);
    // Swapping after widening works on whole UTF-16 units, so the length stays the same.
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size() > INT_MAX ? INT_MAX : utf16.size());
    // Both trailing pointers must be null for CP_UTF8, or the call fails; with flags 0, an
    // unpaired surrogate becomes U+FFFD.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

int errnoOf(unsigned long win32Error) {
    switch (win32Error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        // A name Windows cannot parse cannot name an existing file, so it counts as not found.
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_ACCESS_DENIED:
        // A file held open elsewhere without compatible sharing reads as a refusal, like missing
        // rights.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_INVALID_PARAMETER: return EINVAL;
        default: return EIO;
    }
}

}  // namespace rbs
