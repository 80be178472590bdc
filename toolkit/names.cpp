// SPDX-License-Identifier: MIT
// names.cpp - see names.h.
#include "names.h"

namespace rbs {

// Compares and takes apart file names as plain bytes, without touching the disk or the locale. The
// case functions change only a to z; the sibling functions share siblingDigitAt() as the one rule
// for the digit's place, and the path functions share name_start() for where the name begins.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

// SALES2.RBF has 10 characters, so the digit is at index 5. Names of one to five characters all
// give 0, which keeps the index valid for any name that is not empty.
std::size_t siblingDigitAt(std::string_view baseName) {
    if (baseName.empty()) return std::string_view::npos;
    return baseName.size() >= 5 ? baseName.size() - 5 : 0;
}

char siblingDigit(std::string_view baseName) {
    return baseName.empty() ? '\0' : baseName[siblingDigitAt(baseName)];
}

std::string withSiblingDigit(std::string_view baseName, char digit) {
    std::string name(baseName);
    if (!name.empty()) name[siblingDigitAt(name)] = digit;
    return name;
}

bool hasDatabaseExtension(std::string_view baseName) {
    if (baseName.size() < 4) return false;
    const std::string ext = upperAscii(baseName.substr(baseName.size() - 4));
    return ext == ".RBF" || ext == ".RBS";
}

// For 2.RBF the digit is at index 0 and the part before it would be empty, so the whole name is
// returned.
std::string databaseName(std::string_view baseName) {
    const std::size_t at = siblingDigitAt(baseName);
    if (at == std::string_view::npos || at == 0) return std::string(baseName);
    return std::string(baseName.substr(0, at));
}

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }
#else
constexpr std::string_view kSeparators = "/";
bool has_drive(std::string_view) { return false; }
#endif

// Where the name of path begins: after its last separator, or after a drive's ':'.
std::size_t name_start(std::string_view path) {
    const auto separator = path.find_last_of(kSeparators);
    if (separator != std::string_view::npos) return separator + 1;
    return has_drive(path) ? 2 : 0;
}

}  // namespace

PathParts splitPath(std::string_view path) {
    const std::size_t start = name_start(path);
    const std::string name(path.substr(start));
    if (start == 0) return {".", name};
    // A root keeps its separator ("/", "C:\"), as does a drive alone ("C:"); any other
    // folder drops the one before the name.
    const bool root = start == 1 || (has_drive(path) && start <= 3);
    // /data/SALES2.RBF has start 6 and gives the five characters /data; /SALES2.RBF has start 1
    // and keeps its "/", since dropping it would leave an empty folder.
    return {std::string(path.substr(0, root ? start : start - 1)), name};
}

std::string baseName(std::string_view path) { return std::string(path.substr(name_start(path))); }

// The separator is kept with the folder, and a path without one yields the bare name, with no "./"
// put before it.
std::string besidePath(std::string_view path, std::string_view name) {
    return std::string(path.substr(0, name_start(path))) + std::string(name);
}

}  // namespace rbs
