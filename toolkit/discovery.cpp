// SPDX-License-Identifier: MIT
// discovery.cpp - see discovery.h.
#include "discovery.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "data_file.h"
#include "error.h"
#include "names.h"
#include "posix_block_file.h"

namespace rbs {

namespace {

using FileId = std::pair<uint64_t, uint64_t>;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Two paths that reach one file through a link or another spelling give the same pair, which
// comparing the paths would miss.
FileId id_of(const FileInfo& info) { return {info.device, info.file}; }

// Lists the databases under the paths it is given, appending to the caller's vector. A folder is
// read entry by entry, and a database is listed by its data file, or by its structure file when
// there is no data file. The two sets last as long as the object, so a folder or database reached
// again through another path is not listed twice. The options and the vector are held by reference
// and must outlive it.
class Walk {
public:
    Walk(const DiscoveryOptions& options, std::vector<FoundDatabase>& found)
        : options_(options), found_(found) {}

    void given(const std::string& path) {
        // Links are resolved here whatever the follow option says; that option governs only what
        // is met inside a folder.
        const FileInfo info = fileInfo(path, true);
        if (info.kind == FileInfo::Kind::Missing) {
            // A name the user has for the database (NAME, a file in another case) is the
            // data file resolveDataFile finds.
            givenFile(path);
            return;
        }
        if (info.kind == FileInfo::Kind::Directory) {
            folder(path, "", info);
        } else {
            givenFile(path);
        }
    }

private:
    // A file named on the command line: any of a database's names (data_file.h).
    void givenFile(const std::string& path) {
        std::string data;
        try {
            data = resolveDataFile(path);
        } catch (const Error& e) {
            // A structure or third file whose data file is not beside it.
            const char digit = siblingDigit(baseName(path));
            // Any other error, such as an ambiguous name, leaves discoverDatabases as an exception
            // and ends the whole search.
            if (e.kind() != Error::Kind::NoSuchFile || !isRegularFile(path) ||
                (digit != '1' && digit != '3'))
                throw;
            addNoData(path, "");
            return;
        }
        dataFile(data, "");
    }

    void folder(const std::string& path, const std::string& relative, const FileInfo& info) {
        // Also ends the recursion when a followed link leads back to a folder above it.
        if (!entered_.insert(id_of(info)).second) return;
        int error = 0;
        std::vector<std::string> names = folderEntries(path, &error);
        if (error != 0) {
            // An unreadable folder becomes an entry of its own, and the walk goes on with the
            // others.
            addUnreadable(path, relative, std::string("folder cannot be read: ") +
                                              std::strerror(error));
            return;
        }
        // The order in which a system lists a folder is not fixed; sorting makes the result
        // repeatable.
        std::sort(names.begin(), names.end());
        // Subfolders wait here until the folder's own files are done, so its databases come before
        // those below it.
        std::vector<std::pair<std::string, FileInfo>> folders;
        for (const std::string& name : names) {
            const std::string child = pathIn(path, name);
            FileInfo cinfo = fileInfo(child, false);
            // The entry may have gone since the names were read.
            if (cinfo.kind == FileInfo::Kind::Missing) continue;
            if (cinfo.kind == FileInfo::Kind::Link) {
                if (!options_.follow) continue;
                cinfo = fileInfo(child, true);
                // A link whose target does not exist is passed over silently.
                if (cinfo.kind == FileInfo::Kind::Missing) continue;
            }
            if (cinfo.kind == FileInfo::Kind::Directory) {
                if (options_.recursive) folders.emplace_back(name, cinfo);
                continue;
            }
            if (!hasDatabaseExtension(name)) continue;
            const char digit = siblingDigit(name);
            if (cinfo.kind != FileInfo::Kind::Regular) {
                // Only a data file's name is reported here; a structure or third file that is not
                // regular is skipped.
                if (digit == '2') addUnreadable(child, relative, "not a regular file");
                continue;
            }
            // The data file speaks for its database. A structure file is listed only when neither
            // lookup finds a data file's name beside it, which keeps a complete database from
            // appearing twice.
            if (digit == '2') {
                dataFile(child, relative);
            } else if (digit == '1' && !findInDirectory(path, withSiblingDigit(name, '2')) &&
                       !pathExists(pathIn(path, withSiblingDigit(name, '2')))) {
                addNoData(child, relative);
            }
        }
        // The relative path is joined with / on every system: folder b inside a becomes a/b.
        for (const auto& [name, cinfo] : folders)
            folder(pathIn(path, name), relative.empty() ? name : relative + "/" + name, cinfo);
    }

    void dataFile(const std::string& path, const std::string& relative) {
        if (!firstTime(path)) return;
        const PathParts parts = splitPath(path);
        FoundDatabase db;
        db.dataFile = path;
        db.relative = relative;
        if (const auto third = findInDirectory(parts.folder, withSiblingDigit(parts.name, '3')))
            db.thirdFile = besidePath(path, baseName(*third));
        // A missing structure file sets the status, and the database is still listed; a missing
        // third file changes nothing but its empty field.
        if (const auto structure =
                findInDirectory(parts.folder, withSiblingDigit(parts.name, '1'))) {
            db.structureFile = besidePath(path, baseName(*structure));
        } else {
            db.status = FoundDatabase::Status::NoStructure;
        }
        found_.push_back(std::move(db));
    }

    void addNoData(const std::string& path, const std::string& relative) {
        if (!firstTime(path)) return;
        FoundDatabase db;
        db.status = FoundDatabase::Status::NoData;
        db.structureFile = path;
        db.relative = relative;
        found_.push_back(std::move(db));
    }

    // Does not go through firstTime, so the path is not recorded as listed.
    void addUnreadable(const std::string& path, const std::string& relative,
                       std::string reason) {
        FoundDatabase db;
        db.status = FoundDatabase::Status::Unreadable;
        db.unreadable = path;
        db.relative = relative;
        db.reason = std::move(reason);
        found_.push_back(std::move(db));
    }

    bool firstTime(const std::string& path) {
        const FileInfo info = fileInfo(path, true);
        if (info.kind == FileInfo::Kind::Missing) return true;
        // The test also records the file, so a second call for the same file answers false; call
        // it just once per entry.
        return listed_.insert(id_of(info)).second;
    }

    const DiscoveryOptions& options_;
    std::vector<FoundDatabase>& found_;
    std::set<FileId> entered_;  // folders
    std::set<FileId> listed_;   // data files, and structure files without one
};

}  // namespace

std::string FoundDatabase::problem() const {
    switch (status) {
        case Status::Complete: return {};
        case Status::NoStructure:
            // The missing file's name is derived from the one present by changing its digit:
            // SALES2.RBF gives SALES1.RBF.
            return "structure file " + withSiblingDigit(baseName(dataFile), '1') +
                   " not found beside it";
        case Status::NoData:
            return "data file " + withSiblingDigit(baseName(structureFile), '2') +
                   " not found beside it";
        case Status::Unreadable: return reason;
    }
    return {};
}

std::vector<FoundDatabase> discoverDatabases(const std::vector<std::string>& paths,
                                             const DiscoveryOptions& options) {
    std::vector<FoundDatabase> found;
    // One Walk serves all the paths, so a database given both by name and through its folder is
    // listed once, where it is first met.
    Walk walk(options, found);
    // Each path is a copy, since its trailing separators are cut off: db// becomes db. A lone /
    // stays, and on Windows so does C:\, because C: alone means the current folder of that drive.
    for (std::string path : paths) {
        // db/ is db: the paths below it, and so the databases' records, are the same.
        while (path.size() > 1 && (path.back() == '/' || (kWindows && path.back() == '\\')) &&
               !(kWindows && path.size() == 3 && path[1] == ':'))
            path.pop_back();
        walk.given(path);
    }
    return found;
}

}  // namespace rbs
