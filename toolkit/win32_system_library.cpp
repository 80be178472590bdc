// SPDX-License-Identifier: MIT
// win32_system_library.cpp - system_library.h over LoadLibraryExW.
//
// A path with a folder is loaded with LOAD_WITH_ALTERED_SEARCH_PATH, so that the DLL's own
// folder is searched for what it needs (the filter needs only system DLLs). Windows wants
// backslashes in the paths it loads from: '/' is turned into '\' first.
#include <windows.h>

#include <vector>

#include "system_library.h"
#include "win32_text.h"

namespace rbs::system_library {

const char* const kFilterFileName = "vs_rbs.dll";

void* open(const std::string& path, std::string& why) {
    std::wstring wide = widen(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    const DWORD flags = hasFolder(path) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    // No error box for a DLL that cannot be loaded: the host reports it.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExW(wide.c_str(), nullptr, flags);
    const DWORD error = GetLastError();
    SetErrorMode(oldMode);
    if (library == nullptr) {
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        why = text != nullptr ? narrow(text) : "error " + std::to_string(error);
        if (text != nullptr) LocalFree(text);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
            why.pop_back();
        if (why.empty()) why = "cannot be loaded (error " + std::to_string(error) + ")";
    }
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
