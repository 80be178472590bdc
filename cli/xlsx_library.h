// SPDX-License-Identifier: MIT
// xlsx_library.h - the functions of libxlsxwriter that xlsx_writer.cpp writes workbooks
// with, from the library opened on the first xlsx export (late_library.h) rather than
// linked: only --format xlsx uses it, and linking it (with libminizip, zlib and libcrypto,
// its own dependencies) cost every run of every command 1.9 MB of memory and 1.2 ms of start.
//
// Each function's type is that of its declaration in <xlsxwriter.h>, so a call that does
// not match the library's prototype does not compile.
#ifndef RBS_CLI_XLSX_LIBRARY_H
#define RBS_CLI_XLSX_LIBRARY_H

#include <xlsxwriter.h>

namespace rbscli {

#define RBS_XLSX_FUNCTIONS(F)   \
    F(workbook_new_opt)         \
    F(workbook_add_format)      \
    F(workbook_add_worksheet)   \
    F(workbook_close)           \
    F(lxw_workbook_free)        \
    F(format_set_bold)          \
    F(format_set_num_format)    \
    F(worksheet_set_column)     \
    F(worksheet_freeze_panes)   \
    F(worksheet_autofilter)     \
    F(worksheet_write_number)   \
    F(worksheet_write_datetime) \
    F(worksheet_write_string)   \
    F(lxw_strerror)

struct XlsxLibrary {
#define RBS_XLSX_SLOT(name) decltype(&::name) name = nullptr;
    RBS_XLSX_FUNCTIONS(RBS_XLSX_SLOT)
#undef RBS_XLSX_SLOT
};

// The functions, the library opened by the first call of the process (on whichever thread;
// the others wait for it). Failure (kExitUsage) naming the library and its package when it
// cannot be opened; a later call tries again.
const XlsxLibrary& xlsxLibrary();

}  // namespace rbscli

#endif  // RBS_CLI_XLSX_LIBRARY_H
