// SPDX-License-Identifier: MIT
// late_library.cpp - see late_library.h.
#include "late_library.h"

#include "common.h"
#include "system_library.h"

namespace rbs::cli {

LateLibrary::LateLibrary(const char* soname, const char* package, const char* purpose)
    : soname_(soname), package_(package), purpose_(purpose) {
    std::string why;
    handle_ = rbs::system_library::open(soname_, why);
    // fail() throws, so a constructed object always has a handle for address() to use.
    if (handle_ == nullptr) fail(why);
}

void* LateLibrary::address(const char* name) const {
    void* function = rbs::system_library::symbol(handle_, name);
    // A null address counts as a missing function, so take() never sets a slot to null.
    if (function == nullptr) fail(std::string("it has no function ") + name);
    return function;
}

void LateLibrary::fail(const std::string& why) const {
    // purpose_ must read on after "which", as a verb phrase. An empty package_ leaves out the
    // install hint.
    std::string message = "cannot load " + soname_ + ", which " + purpose_ + " (" + why + ")";
    if (!package_.empty()) message += "; install it: apt-get install " + package_;
    throw Failure(kExitUsage, message);
}

}  // namespace rbs::cli
