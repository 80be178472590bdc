// SPDX-License-Identifier: MIT
// late_library.h - a shared library the command opens by its soname when a command first
// needs it, instead of linking it: a linked library is loaded, relocated and initialised by
// every run, `rbs --version` included, whether the run uses it or not.
//
// The soname and the Debian package that holds it come from the build (cli/CMakeLists.txt
// reads them off the library it found). Each library's own file (crypto_library.h) names
// the functions it takes, typed by the library's header, and opens the library once for
// the whole process. The library stays open until the process ends.
#ifndef RBS_CLI_LATE_LIBRARY_H
#define RBS_CLI_LATE_LIBRARY_H

#include <string>

namespace rbs::cli {

class LateLibrary {
public:
    // Opens the library; Failure (kExitUsage, as for a build without it) naming the library,
    // what it is needed for, the system's reason and the package to install when it cannot.
    LateLibrary(const char* soname, const char* package, const char* purpose);

    // Sets slot to the library's function of that name; Failure as above when it has none.
    template <class Function>
    void take(Function& slot, const char* name) const {
        slot = reinterpret_cast<Function>(address(name));
    }

private:
    void* address(const char* name) const;
    [[noreturn]] void fail(const std::string& why) const;

    std::string soname_, package_, purpose_;
    void* handle_ = nullptr;
};

}  // namespace rbs::cli

#endif  // RBS_CLI_LATE_LIBRARY_H
