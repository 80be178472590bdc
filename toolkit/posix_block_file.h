// SPDX-License-Identifier: MIT
// posix_block_file.h - the host's file handles: BlockFile objects over POSIX descriptors.
//
// A handle is a heap object whose first member is the slot table, so the BlockFile the filter
// holds is the object's address. Slot 0 closes the descriptor and frees the object; reads
// place the whole count unless the file ends first (a short count is success), through a
// read-ahead buffer of the handle's own; seek takes mode 0 from the start, 1 from the
// current place, 2 from the end (both signed), and refuses a place before the start; tell
// fails for a place beyond 32 bits.
//
// Opens through slot 6:
//   kind 1  the name exactly as given (relative names from the working directory);
//   kind 9  a SiblingSpec: its base name inside the directory of the parent's file, and
//           nowhere else. A base name that is empty, ".", "..", unterminated within its 256
//           bytes, or holds '/' or '\' is refused. The exact name is taken first; when no
//           file has it, the one file of the directory whose name matches it ignoring ASCII
//           case (files copied from DOS often change case). Two such files are ambiguous
//           and refused.
// Only regular files are opened, and a FIFO or a device is refused without waiting for it to
// open; EISDIR says that the name is there, but not as a regular file. Every handle a parent
// opens reports to the parent's FileEvents, so the host learns why an open or a read failed:
// the filter itself never says.
//
// The handles and their rules are block_file.cpp's, the same on every system; under them
// (system_file.h) posix_block_file.cpp makes the POSIX system calls, and on Windows
// win32_block_file.cpp makes Win32 ones with the same errno values; its names are UTF-8,
// opened as UTF-16. The lookups of names in folders are theirs too.
#ifndef RBS_TOOLKIT_POSIX_BLOCK_FILE_H
#define RBS_TOOLKIT_POSIX_BLOCK_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vs_rbs.h"

namespace rbs {

// What went wrong in the file operations of one database, for the host's messages.
struct FileEvents {
    int readError = 0;          // errno of the first failed read, seek or tell
    std::string readErrorFile;  // the file it concerns
    int openError = 0;          // errno of the last failed open (ENOENT when nothing matched,
                                // EISDIR when the name is not a regular file)
    std::string openErrorName;  // what that open asked for, as the filter gave it
    // Reads of the data file (the handle openBlockFile made) that found no byte: the filter
    // asked for bytes at or past the end of the file. The Reader compares it before and
    // after each value to learn which values would be made of bytes that are not there.
    uint64_t dataReadsPastEnd = 0;
};

// The host's own open of a file by path (the data file; its reads past the end are counted). nullptr with errno set on failure
// (EISDIR when it is not a regular file). Close it through its slot 0.
BlockFile openBlockFile(const std::string& path, FileEvents* events);

// The name the filter is given for the data file of a handle openBlockFile made: its base
// name, or as much of its end as fits the filter's room (VW_FILE_NAME_SIZE), with '_' for a
// backslash or colon. The filter derives the structure file's name from it and asks for it
// by a sibling open, which resolves it beside the data file in the data file's own name;
// the filter's by-name opens are refused. So any path the system opens is read, however
// long, and the working directory is never looked in.
std::string filterNameOf(BlockFile handle);

// The path a handle of this module was opened under; empty for a foreign handle.
std::string blockFilePath(BlockFile handle);
// Its size in bytes, or 0 when unknown.
uint64_t blockFileSize(BlockFile handle);

// The base-name rule of kind 9 opens.
bool isPlainBaseName(std::string_view name);
// Whether path names a regular file, and whether it names anything at all.
bool isRegularFile(const std::string& path);
bool pathExists(const std::string& path);
// What a walk over folders needs to know of a path: its kind (a link only when links are not
// followed) and its identity, the same pair for every name of one file (device and inode;
// on Windows volume and file index).
struct FileInfo {
    enum class Kind { Missing, Regular, Directory, Link, Other };
    Kind kind = Kind::Missing;
    uint64_t device = 0;
    uint64_t file = 0;
};
FileInfo fileInfo(const std::string& path, bool followLinks);
// The names in a folder, without "." and ".."; none, with *error set to the errno, when it
// cannot be read.
std::vector<std::string> folderEntries(const std::string& directory, int* error);
// The path of name in folder, joined with the system's separator, as a path is shown:
// "tree/a", "/a"; on Windows "C:\tree\a", "C:\a", "\\?\C:\tree\a" (also from "C:\tree\"),
// but "C:/tree/a" for a folder written with '/'.
std::string pathIn(const std::string& folder, std::string_view name);

// The path of the file named `name` in `directory`: the exact name first, else the one
// regular file whose name matches ignoring ASCII case. Nothing when there is none or more
// than one; `name` must satisfy isPlainBaseName.
std::optional<std::string> findInDirectory(const std::string& directory, std::string_view name);

}  // namespace rbs

#endif  // RBS_TOOLKIT_POSIX_BLOCK_FILE_H
