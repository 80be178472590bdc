// SPDX-License-Identifier: MIT
// utf8_path.h - std::filesystem paths from and to the toolkit's UTF-8 names.
//
// The narrow strings of std::filesystem are the system's code page, which on Windows is not
// UTF-8: every path made from a name, or a name made from a path, goes through these two.
#ifndef RBS_TOOLKIT_UTF8_PATH_H
#define RBS_TOOLKIT_UTF8_PATH_H

#include <filesystem>
#include <string>
#include <string_view>

namespace rbs {

inline std::filesystem::path utf8Path(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace rbs

#endif  // RBS_TOOLKIT_UTF8_PATH_H
