// SPDX-License-Identifier: MIT
// system_library.h - the system's loader of shared libraries, as FilterLibrary uses it:
// dlopen and dlsym on POSIX systems (posix_system_library.cpp), LoadLibraryExW and
// GetProcAddress on Windows (win32_system_library.cpp).
//
// Paths are UTF-8. A name without a folder is left to the system's own search.
#ifndef RBS_TOOLKIT_SYSTEM_LIBRARY_H
#define RBS_TOOLKIT_SYSTEM_LIBRARY_H

#include <string>

namespace rbs::system_library {

// The filter's file name on this system: libvs_rbs.so, vs_rbs.dll.
extern const char* const kFilterFileName;

// The loaded library, or null with the system's reason in `why`.
void* open(const std::string& path, std::string& why);
// The address of an exported name, or null.
void* symbol(void* library, const char* name);
void close(void* library);
// The folder of the running program, or empty when the system does not say.
std::string executableDirectory();
// The folder of the shared object (or DLL) this code is linked into, a loadable extension
// or a Python module; empty when it is the program itself.
std::string moduleDirectory();
// Whether path names a folder of its own ('/' on every system, also '\' and a drive
// letter on Windows), rather than a name for the system's search.
bool hasFolder(const std::string& path);

}  // namespace rbs::system_library

#endif  // RBS_TOOLKIT_SYSTEM_LIBRARY_H
