// common.cpp - see common.h.
#include "common.h"


#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>

#include "error.h"
#include "posix_block_file.h"
#include "utf8_path.h"

namespace rbscli {

const char* const kExitCodeHelp =
    "Exit codes:\n"
    "    0  success (also when the reader of the output closes the pipe)\n"
    "    1  internal error\n"
    "    2  usage error\n"
    "    3  no such file\n"
    "    4  not the data file of an R:BASE database, or no table in its structure file\n"
    "    5  structure file not found beside the data file\n"
    "    6  a database file cannot be read\n"
    "    7  output exists (use --force)\n"
    "    8  output cannot be written\n"
    "    9  no such table\n"
    "   10  the filter library cannot be loaded\n"
    "  130  interrupted\n";

void addDbOptions(CLI::App& command, DbOptions& options, bool encoding) {
    command.add_option("DB", options.db,
                       "the database: its data file (NAME2.RBF), structure file (NAME1.RBF), "
                       "third file, or its name without digit and extension (NAME)")
        ->required();
    command.add_option("--type", options.type,
                       "file type id handed to the filter (default: 1211 for .RBS, else 1210)");
    if (encoding) {
        command.add_option("--encoding", options.encoding,
                           "code page of the database's text (any iconv name)")
            ->default_str("CP437");
    }
    command.add_option("--filter", options.filter,
                       "path of libvs_rbs.so (default: $RBS_FILTER, then beside rbs, then the "
                       "install libdir)");
}

namespace {

void split(const std::string& path, std::string& dir, std::string& base) {
    dir = rbs::folderOf(path);
    base = path.substr(rbs::nameStart(path));
}

// base beside the file `original` names, in the user's own spelling of its directory.
std::string beside(const std::string& original, const std::string& base) {
    return original.substr(0, rbs::nameStart(original)) + base;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string resolveDataFile(const std::string& given) {
    std::string dir, base;
    split(given, dir, base);
    // A file named in another case than it has on disk (copied from DOS) is that file.
    std::string db = given;
    if (!rbs::pathExists(db) && rbs::isPlainBaseName(base)) {
        if (const auto found = rbs::findInDirectory(dir, base)) {
            std::string foundDir, foundBase;
            split(*found, foundDir, foundBase);
            db = beside(given, foundBase);
            base = foundBase;
        }
    }
    if (rbs::isRegularFile(db)) {
        const std::size_t n = base.size();
        const std::size_t tested = n >= 5 ? n - 5 : 0;
        if (n == 0 || (base[tested] != '1' && base[tested] != '3')) return db;
        std::string dataBase = base;
        dataBase[tested] = '2';
        if (const auto found = rbs::findInDirectory(dir, dataBase)) {
            std::string foundDir, foundBase;
            split(*found, foundDir, foundBase);
            return beside(db, foundBase);
        }
        throw rbs::Error(rbs::Error::Kind::NoSuchFile, db,
                         "data file " + dataBase + " not found beside it");
    }
    if (rbs::pathExists(db)) {
        // A directory or a device: the filter is given nothing it cannot read.
        throw rbs::Error(rbs::Error::Kind::Unreadable, db, "not a regular file");
    }
    // A database name: NAME2.??? in its directory, ignoring case.
    std::vector<std::string> matches;
    std::error_code ec;
    if (!base.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(rbs::utf8Path(dir), ec)) {
            const std::string name = rbs::utf8Name(entry.path().filename());
            if (name.size() != base.size() + 5 || name[base.size()] != '2' ||
                name[base.size() + 1] != '.' || !rbs::isRegularFile(rbs::utf8Name(entry.path())))
                continue;
            bool same = true;
            for (std::size_t i = 0; i < base.size() && same; ++i)
                same = upper(name[i]) == upper(base[i]);
            std::string ext = name.substr(base.size() + 2);
            std::transform(ext.begin(), ext.end(), ext.begin(), upper);
            if (same && (ext == "RBF" || ext == "RBS")) matches.push_back(name);
        }
    }
    if (matches.size() == 1) return beside(db, matches.front());
    if (matches.size() > 1) {
        std::sort(matches.begin(), matches.end());
        std::string list;
        for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
        throw Failure(kExitUsage, db + ": ambiguous database name: " + list);
    }
    throw rbs::Error(rbs::Error::Kind::NoSuchFile, db, "no such file");
}

}  // namespace rbscli
