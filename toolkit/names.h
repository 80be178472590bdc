// SPDX-License-Identifier: MIT
// names.h - the host side's rules for the names of a database's files.
//
// A database is three files whose names differ in one digit, five characters from the end
// (SALES1.RBF the structure file, SALES2.RBF the data file, SALES3.RBF the third file), or
// the first character of a shorter name; this is the character the filter edits too. Files
// copied from DOS may have changed case, so names are compared ignoring ASCII case (and only
// ASCII: the bytes of other characters are compared as they are). Paths are split at the
// last '/': a path without one is in ".", one whose only '/' leads is in "/". On Windows '\'
// is a separator too, and a drive is a folder: "C:\NAME" is in "C:\", "C:NAME" in "C:".
#ifndef RBS_TOOLKIT_NAMES_H
#define RBS_TOOLKIT_NAMES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace rbs {

char upperAscii(char c);
std::string upperAscii(std::string_view text);
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

// Where the digit that names a database file stands in a base name; npos for an empty name.
std::size_t siblingDigitAt(std::string_view baseName);
// The digit of the base name ('\0' for an empty name).
char siblingDigit(std::string_view baseName);
// The base name with its digit replaced: withSiblingDigit("SALES2.RBF", '1') is SALES1.RBF.
std::string withSiblingDigit(std::string_view baseName, char digit);
// Whether the base name ends in an extension R:BASE gives its files, .RBF or .RBS, in any
// case: the names a database name or a folder walk looks for.
bool hasDatabaseExtension(std::string_view baseName);
// The database's name: the base name before its digit ("SALES" for SALES2.RBF); the whole
// base name when nothing stands before the digit.
std::string databaseName(std::string_view baseName);

struct PathParts {
    std::string folder;  // "." when the path has no '/'
    std::string name;
};
PathParts splitPath(std::string_view path);
// The part after the last '/' (all of it when there is none).
std::string baseName(std::string_view path);
// `name` in the folder of `path`, in the path's own spelling of that folder.
std::string besidePath(std::string_view path, std::string_view name);

}  // namespace rbs

#endif  // RBS_TOOLKIT_NAMES_H
