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
// The separator a path is joined and shown with: '/', '\' on Windows.
extern const char kFolderSeparator;
// Whether the filter is also looked for past the program's own folder: in the build tree and
// install folders relative to it, and by the system's search. On POSIX systems those are the
// program's own places; not on Windows, whose search starts in the current folder (a DLL
// planted there would run), and where "/usr/local/lib" is a folder of whatever drive is
// current. There a program loads the filter from its own folder or a path the user named.
extern const bool kFilterBeyondProgramFolder;

// The loaded library, or null with the system's reason in `why`. A path with a folder is
// loaded from there alone, and what it needs from its own folder and the system's.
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
