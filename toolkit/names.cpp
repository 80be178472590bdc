// SPDX-License-Identifier: MIT
// names.cpp - see names.h.
#include "names.h"

namespace rbs {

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

std::string databaseName(std::string_view baseName) {
    const std::size_t at = siblingDigitAt(baseName);
    if (at == std::string_view::npos || at == 0) return std::string(baseName);
    return std::string(baseName.substr(0, at));
}

PathParts splitPath(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)),
            std::string(path.substr(slash + 1))};
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string besidePath(std::string_view path, std::string_view name) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(name);
    return std::string(path.substr(0, slash + 1)) + std::string(name);
}

}  // namespace rbs
