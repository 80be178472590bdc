// SPDX-License-Identifier: MIT
// discovery.h - the databases among paths a user gives: files, folders, and with `recursive`
// whole folder trees.
//
// A database is found by its data file: a file whose digit (names.h) is 2, with the
// structure file (digit 1) beside it, as the filter's sibling open finds it (exact name
// first, else the one file that matches ignoring ASCII case: findInDirectory). A walk
// looks at files with an extension R:BASE gives its files (.RBF, .RBS, any case); a file
// named on the command line is taken as resolveDataFile takes it. Invariants:
//   - every database is listed once, however many of its files or folders above it are
//     given (files are told apart by device and inode, not by spelling);
//   - a data file without its structure file, and a structure file without its data file,
//     are listed as incomplete, never skipped; a folder that cannot be read, and a data
//     file that is not a regular file (a FIFO, a device), are listed as Unreadable;
//   - symbolic links met in a walk are skipped unless `follow`; folders are entered at
//     most once each (device and inode), so a loop of links cannot hang the walk;
//   - the order is stable: the paths in the order given, each folder's entries by name
//     (bytewise), files before sub-folders.
// Paths are as the walk reached them (the given path, then "/NAME" per level); `relative`
// is the folder below the given folder the file lies in ("" for a file given by name, or
// one at the top of a given folder), which mirrored outputs follow.
#ifndef RBS_TOOLKIT_DISCOVERY_H
#define RBS_TOOLKIT_DISCOVERY_H

#include <string>
#include <vector>

namespace rbs {

struct FoundDatabase {
    enum class Status { Complete, NoStructure, NoData, Unreadable };
    Status status = Status::Complete;
    std::string dataFile;       // Complete, NoStructure
    std::string structureFile;  // Complete, NoData
    std::string thirdFile;      // when there is one beside the data file
    std::string relative;       // folder below the given folder, "" at its top
    std::string unreadable;     // Unreadable: the folder or file
    std::string reason;         // Unreadable: why ("not a regular file")
    // The file a report names: the data file, or the structure file when there is no data
    // file, or what could not be read.
    const std::string& path() const {
        return !dataFile.empty() ? dataFile : !structureFile.empty() ? structureFile : unreadable;
    }
    // Why it is incomplete ("structure file NAME1.RBF not found beside it") or unreadable;
    // empty when complete.
    std::string problem() const;
};

struct DiscoveryOptions {
    bool recursive = false;  // descend into sub-folders of the folders given
    bool follow = false;     // follow symbolic links met in a walk
};

// Throws Error (NoSuchFile) for a path given that does not exist.
std::vector<FoundDatabase> discoverDatabases(const std::vector<std::string>& paths,
                                             const DiscoveryOptions& options);

}  // namespace rbs

#endif  // RBS_TOOLKIT_DISCOVERY_H
