// SPDX-License-Identifier: MIT
// case_fold.h - the key under which the targets of an export take two names for one.
//
// MariaDB compares column names by their lowercase (ü and Ü are one name, u and ü two),
// case-insensitive file systems by case folding, SQLite by ASCII case, PostgreSQL's quoted
// names not at all: a name folded to its simple lowercase, and that to its case folding
// where the folding is one character (case_fold_table.inc, from the Unicode database), is
// one key for all of them. Full foldings that change the length (ß to ss) are not applied:
// none of these targets applies them to names.
#ifndef RBS_TOOLKIT_CASE_FOLD_H
#define RBS_TOOLKIT_CASE_FOLD_H

#include <string>
#include <string_view>

namespace rbs {

// Every character of the UTF-8 text folded; bytes that are not UTF-8 stay as they are.
std::string foldCase(std::string_view utf8);

}  // namespace rbs

#endif  // RBS_TOOLKIT_CASE_FOLD_H
