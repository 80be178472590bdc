// SPDX-License-Identifier: MIT
// posix_system_library.cpp - system_library.h over dlopen.
#include "system_library.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace rbs::system_library {

// Wraps the dlopen family and finds two folders: the running program's, from /proc/self/exe, and
// that of the shared object holding this code, from dladdr. A folder that cannot be found comes
// back as an empty string.
const char* const kFilterFileName = "libvs_rbs.so";
const char kFolderSeparator = '/';
const bool kFilterBeyondProgramFolder = true;

void* open(const std::string& path, std::string& why) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears the message it returns, so it is called once and the text copied.
        const char* reason = dlerror();
        why = reason ? reason : "cannot be loaded";
    }
    return library;
}

void* symbol(void* library, const char* name) { return dlsym(library, name); }

void close(void* library) { dlclose(library); }

std::string executableDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string moduleDirectory() {
    Dl_info info{};
    // canonical() would resolve a name without a slash against the working directory.
    if (dladdr(reinterpret_cast<const void*>(&moduleDirectory), &info) == 0 ||
        info.dli_fname == nullptr || std::strchr(info.dli_fname, '/') == nullptr)
        return {};
    std::error_code ec;
    const auto self = std::filesystem::canonical(info.dli_fname, ec);
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Tests self, since the second call has overwritten ec; code linked into the program itself
    // gives an empty string.
    if (self.empty() || self == exe) return {};
    return self.parent_path().string();
}

bool hasFolder(const std::string& path) { return path.find('/') != std::string::npos; }

}  // namespace rbs::system_library
