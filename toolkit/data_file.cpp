// SPDX-License-Identifier: MIT
// data_file.cpp - see data_file.h.
#include "data_file.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "error.h"
#include "names.h"
#include "posix_block_file.h"
#include "utf8_path.h"
#include "vs_rbs.h"

namespace rbs {

std::string resolveDataFile(const std::string& given) {
    PathParts parts = splitPath(given);
    const std::string& dir = parts.folder;
    std::string& base = parts.name;
    // A file named in another case than it has on disk (copied from DOS) is that file.
    std::string db = given;
    if (!pathExists(db) && isPlainBaseName(base)) {
        if (const auto found = findInDirectory(dir, base)) {
            base = baseName(*found);
            db = besidePath(given, base);
        }
    }
    if (isRegularFile(db)) {
        const char digit = siblingDigit(base);
        if (digit != '1' && digit != '3') return db;
        const std::string dataBase = withSiblingDigit(base, '2');
        if (const auto found = findInDirectory(dir, dataBase)) return besidePath(db, baseName(*found));
        throw Error(Error::Kind::NoSuchFile, db, "data file " + dataBase + " not found beside it");
    }
    if (pathExists(db)) {
        // A directory or a device: the filter is given nothing it cannot read.
        throw Error(Error::Kind::Unreadable, db, "not a regular file");
    }
    // A database name: NAME2.??? in its directory, ignoring case.
    std::vector<std::string> matches;
    std::error_code ec;
    if (!base.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(utf8Path(dir), ec)) {
            const std::string name = utf8Name(entry.path().filename());
            if (name.size() != base.size() + 5 || siblingDigit(name) != '2' ||
                !hasDatabaseExtension(name) || !isRegularFile(utf8Name(entry.path())))
                continue;
            if (equalIgnoringAsciiCase(std::string_view(name).substr(0, base.size()), base))
                matches.push_back(name);
        }
    }
    if (matches.size() == 1) return besidePath(db, matches.front());
    if (matches.size() > 1) {
        std::sort(matches.begin(), matches.end());
        std::string list;
        for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
        throw Error(Error::Kind::Ambiguous, db, "ambiguous database name: " + list);
    }
    // Only the structure file of that name: say which file is missing.
    const std::string structureBase = base + "1.RBF";
    if (!base.empty() && isPlainBaseName(base) && findInDirectory(dir, structureBase)) {
        throw Error(Error::Kind::NoSuchFile, db,
                    "the data file " + base + "2.RBF is missing (only the structure file " +
                        baseName(*findInDirectory(dir, structureBase)) + " is there)");
    }
    throw Error(Error::Kind::NoSuchFile, db, "no such file");
}

std::string openedDataFile(const std::string& db) {
    const std::string found = resolveDataFile(db);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(utf8Path(found), error);
    if (error) return found;
    std::string name = utf8Name(absolute);
    return name.size() < std::size_t{VW_FILE_NAME_SIZE} ? name : found;
}

}  // namespace rbs
