// SPDX-License-Identifier: MIT
// win32_block_file.cpp - the Win32 system calls under posix_block_file.h: system_file.h over
// Win32 file handles (block_file.cpp builds the BlockFile handles on it, with the same rules
// as on POSIX systems), and the lookups of names in folders.
//
// Names are UTF-8 and are opened in UTF-16 (CreateFileW), so that paths with any characters
// work. A path is split into folder and name as names.h says ('\' and a drive letter count
// there on Windows); a name is joined to its folder with the folder's own separator, else
// '\', the one Windows shows ('/' in a path is turned into '\' as it is opened, the only
// separator of a path that starts with "\\?\"). Windows' own file systems ignore case already, but a share or a folder with
// case-sensitive names may not: the exact name counts only when the file found has exactly
// that name, else the one file whose name matches ignoring ASCII case is taken, as on POSIX
// systems. Only files on disk are opened (GetFileType): a device or pipe (CON, NUL,
// \\.\pipe\...) is refused as EISDIR, like a directory. Failures are reported as errno values
// (win32_text.h).
#include <windows.h>

#include <cerrno>

#include "names.h"
#include "posix_block_file.h"
#include "system_file.h"
#include "win32_text.h"

namespace rbs {

namespace {

// Opens path for reading, whatever it is (FILE_FLAG_BACKUP_SEMANTICS opens folders too, so
// that they can be told apart); others may read, write and delete it meanwhile.
HANDLE open_any(const std::string& path, DWORD access) {
    return CreateFileW(widenPath(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_regular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

namespace system_file {

bool open(const std::string& path, File* file) {
    HANDLE handle = open_any(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return false;
    }
    *file = reinterpret_cast<File>(handle);
    return true;
}

bool isRegular(File file) { return is_regular(reinterpret_cast<HANDLE>(file)); }

// Each read moves the handle's file pointer, so it is set first.
bool readAt(File file, uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    *got = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) {
        errno = errnoOf(GetLastError());
        return false;
    }
    while (*got < size) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer + *got, static_cast<DWORD>(size - *got), &n, nullptr)) {
            errno = errnoOf(GetLastError());
            return false;
        }
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool size(File file, uint64_t* bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size)) {
        errno = errnoOf(GetLastError());
        return false;
    }
    *bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool close(File file) { return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

// name in directory, with the separator the directory is written with ('/' in "C:/data"),
// else Windows' own ('\\' in "C:\\data", "\\\\?\\C:\\data", "data"); a root or a drive takes
// the name directly.
std::string join(const std::string& directory, std::string_view name) {
    const char last = directory.empty() ? '\\' : directory.back();
    const bool bare = last == '/' || last == '\\' || last == ':';
    const auto separator = directory.find_last_of("/\\");
    const bool slash = separator != std::string::npos && directory[separator] == '/' &&
                       directory.rfind("\\\\?\\", 0) != 0;
    return directory + (bare ? "" : slash ? "/" : "\\") + std::string(name);
}

}  // namespace system_file

std::optional<std::string> findInDirectory(const std::string& directory, std::string_view name) {
    if (!isPlainBaseName(name)) return std::nullopt;
    // The name as the folder holds it: an exact match only when it is spelled the same.
    std::string exact = system_file::join(directory, name);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widenPath(exact).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        if (narrow(found.cFileName) == name && isRegularFile(exact)) return exact;
    }
    search = FindFirstFileExW(widenPath(system_file::join(directory, "*")).c_str(),
                              FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> match;
    int matches = 0;
    do {
        const std::string entry = narrow(found.cFileName);
        if (!equalIgnoringAsciiCase(entry, name)) continue;
        std::string candidate = system_file::join(directory, entry);
        if (!isRegularFile(candidate)) continue;
        ++matches;
        match = std::move(candidate);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (matches != 1) return std::nullopt;
    return match;
}

FileInfo fileInfo(const std::string& path, bool followLinks) {
    FileInfo info;
    const DWORD attributes = GetFileAttributesW(widenPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return info;
    if (!followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info.kind = FileInfo::Kind::Link;
        return info;
    }
    HANDLE file = open_any(path, 0);
    if (file == INVALID_HANDLE_VALUE) return info;
    BY_HANDLE_FILE_INFORMATION about;
    if (GetFileInformationByHandle(file, &about)) {
        info.kind = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                        ? FileInfo::Kind::Directory
                    : GetFileType(file) == FILE_TYPE_DISK ? FileInfo::Kind::Regular
                                                          : FileInfo::Kind::Other;
        info.device = about.dwVolumeSerialNumber;
        info.file = uint64_t{about.nFileIndexHigh} << 32 | about.nFileIndexLow;
    }
    CloseHandle(file);
    return info;
}

std::vector<std::string> folderEntries(const std::string& directory, int* error) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(widenPath(system_file::join(directory, "*")).c_str(),
                                     FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        *error = errnoOf(GetLastError());
        return names;
    }
    do {
        std::string name = narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(std::move(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool isRegularFile(const std::string& path) {
    HANDLE file = open_any(path, 0);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool regular = is_regular(file);
    CloseHandle(file);
    return regular;
}

std::string pathIn(const std::string& folder, std::string_view name) {
    return system_file::join(folder, name);
}

bool pathExists(const std::string& path) {
    return GetFileAttributesW(widenPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace rbs
