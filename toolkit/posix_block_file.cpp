// SPDX-License-Identifier: MIT
// posix_block_file.cpp - the POSIX system calls under posix_block_file.h: system_file.h over
// descriptors (block_file.cpp builds the BlockFile handles on it), and the lookups of names
// in folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "names.h"
#include "posix_block_file.h"
#include "system_file.h"

namespace rbs {

namespace system_file {

// Without O_NONBLOCK, opening a FIFO that has no writer, or some devices, would wait for
// ever; on a regular file the flag changes nothing.
bool open(const std::string& path, File* file) {
    // O_CLOEXEC keeps the descriptor out of programs the host starts, and O_NOCTTY keeps a
    // terminal given by name from becoming the process's controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    *file = fd;
    return true;
}

// Asks the open descriptor, not the path, so the answer holds for the very file that will be read,
// even if the name has since been given to another.
bool isRegular(File file) {
    struct stat st {};
    return ::fstat(static_cast<int>(file), &st) == 0 && S_ISREG(st.st_mode);
}

// pread leaves the descriptor's offset alone.
bool readAt(File file, uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    // pread may return less than asked, so the loop goes on until the count is full or the file
    // ends. For 512 bytes at offset 1000 of a 1200-byte file, the first call gives 200 and the
    // next 0: the result is true with *got at 200. An interrupted call is repeated.
    while (*got < size) {
        const ssize_t n = ::pread(static_cast<int>(file), buffer + *got, size - *got,
                                  static_cast<off_t>(offset + *got));
        if (n > 0) *got += static_cast<std::size_t>(n);
        else if (n == 0) break;
        else if (errno != EINTR) return false;
    }
    return true;
}

bool size(File file, uint64_t* bytes) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0) return false;
    *bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

bool close(File file) { return ::close(static_cast<int>(file)) == 0; }

std::string join(const std::string& directory, std::string_view name) {
    return directory + "/" + std::string(name);
}

}  // namespace system_file

// An exact name wins at once, whatever other spellings lie beside it; the folder is scanned only
// when that fails.
std::optional<std::string> findInDirectory(const std::string& directory, std::string_view name) {
    if (!isPlainBaseName(name)) return std::nullopt;
    // The root already ends in '/', so adding another would give "//NAME".
    const std::string prefix = directory == "/" ? "/" : directory + "/";
    std::string exact = prefix + std::string(name);
    if (isRegularFile(exact)) return exact;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> match;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!equalIgnoringAsciiCase(entry->d_name, name)) continue;
        std::string candidate = prefix + entry->d_name;
        // A folder or device with a matching name does not count, so it cannot make the one
        // regular file ambiguous.
        if (!isRegularFile(candidate)) continue;
        ++matches;
        match = std::move(candidate);
    }
    ::closedir(dir);
    // With sales1.rbf and Sales1.rbf present and SALES1.RBF asked for, matches is 2 and neither is
    // chosen, since the scan order says nothing about which is meant.
    if (matches != 1) return std::nullopt;
    return match;
}

FileInfo fileInfo(const std::string& path, bool followLinks) {
    struct stat st {};
    FileInfo info;
    // Any failure leaves the kind Missing, including a link followed to a target that is gone.
    // Kind::Link can come only from lstat, as stat reports the target.
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return info;
    info.kind = S_ISLNK(st.st_mode)   ? FileInfo::Kind::Link
                : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
                : S_ISREG(st.st_mode) ? FileInfo::Kind::Regular
                                      : FileInfo::Kind::Other;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    return info;
}

std::string pathIn(const std::string& folder, std::string_view name) {
    return folder == "/" ? "/" + std::string(name) : system_file::join(folder, name);
}

// Names come in the order the system lists them, so a caller that needs a stable order must sort.
// *error is written only on failure; set it to 0 before the call to tell an empty folder from an
// unreadable one.
std::vector<std::string> folderEntries(const std::string& directory, int* error) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        *error = errno;
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Copied because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True for folders and devices too; a link counts only if its target can be reached.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace rbs
