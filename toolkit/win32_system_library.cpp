// SPDX-License-Identifier: MIT
// win32_system_library.cpp - system_library.h over LoadLibraryExW.
//
// A path is made whole (GetFullPathNameW: a relative one is the current folder's, as the user
// meant it) and loaded with the safe search flags, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR and
// LOAD_LIBRARY_SEARCH_SYSTEM32: the DLL from that path alone, and what it needs from its own
// folder and System32 (the filter needs only system DLLs), never from the current folder or
// the PATH.
#include <windows.h>

#include <vector>

#include "system_library.h"
#include "win32_text.h"

namespace rbs::system_library {

const char* const kFilterFileName = "vs_rbs.dll";
const char kFolderSeparator = '\\';
const bool kFilterBeyondProgramFolder = false;

namespace {

// The reason in words: the common ones in the toolkit's own, others as Windows says them,
// without the inserts (%1) that its texts hold for a name.
std::string reason(DWORD error) {
    switch (error) {
        case ERROR_MOD_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "no such file";
        case ERROR_BAD_EXE_FORMAT: return "not a DLL this Windows can load (64-bit for rbs.exe)";
        default: break;
    }
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string why = text != nullptr ? narrow(text) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
        why.pop_back();
    if (why.empty() || why.find('%') != std::string::npos)
        why = "cannot be loaded (Windows error " + std::to_string(error) + ")";
    return why;
}

}  // namespace

void* open(const std::string& path, std::string& why) {
    std::wstring wide = widenPath(path);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size != 0) {
        std::wstring full(size, L'\0');
        const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
        if (n != 0 && n < size) wide.assign(full.data(), n);
    }
    // No error box for a DLL that cannot be loaded: the host reports it.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD error = GetLastError();
    SetErrorMode(oldMode);
    if (library == nullptr) why = reason(error);
    return library;
}

void* symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {

// The folder of a module's file (null: the program's), or empty.
std::string folder_of_module(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            const auto sep = path.find_last_of(L"\\/");
            return sep == std::wstring::npos ? std::string() : narrow(path.substr(0, sep));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string executableDirectory() { return folder_of_module(nullptr); }

std::string moduleDirectory() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&moduleDirectory), &self) ||
        self == GetModuleHandleW(nullptr))
        return {};
    return folder_of_module(self);
}

bool hasFolder(const std::string& path) {
    return path.find_first_of("/\\") != std::string::npos || (path.size() >= 2 && path[1] == ':');
}

}  // namespace rbs::system_library
