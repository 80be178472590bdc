// SPDX-License-Identifier: MIT
// xlsx_library.cpp - see xlsx_library.h. RBS_XLSX_SONAME and RBS_XLSX_PACKAGE come from the
// build.
#include "xlsx_library.h"

#include "late_library.h"

namespace rbscli {

const XlsxLibrary& xlsxLibrary() {
    // A function-local static: initialised once, under the lock the language gives it.
    static const XlsxLibrary functions = [] {
        const LateLibrary library(RBS_XLSX_SONAME, RBS_XLSX_PACKAGE, "--format xlsx writes with");
        XlsxLibrary taken;
#define RBS_XLSX_TAKE(name) library.take(taken.name, #name);
        RBS_XLSX_FUNCTIONS(RBS_XLSX_TAKE)
#undef RBS_XLSX_TAKE
        return taken;
    }();
    return functions;
}

}  // namespace rbscli
