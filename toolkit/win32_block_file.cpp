// SPDX-License-Identifier: MIT
// win32_block_file.cpp - posix_block_file.h on Windows: BlockFile objects over Win32 file
// handles.
//
// The rules are the POSIX build's; only the system calls differ. Names are UTF-8 and are
// opened in UTF-16 (CreateFileW), so that paths with any characters work. A path is split
// into folder and name as names.h says ('\' and a drive letter count there on Windows); a
// name is joined to its folder with '/', as in the POSIX build (Windows takes either).
// Windows' own file systems ignore case already, but a share or a folder with case-sensitive
// names may not: the exact name counts only when the file found has exactly that name, else
// the one file whose name matches ignoring ASCII case is taken, as on POSIX systems. Only
// files on disk are opened (GetFileType): a device or pipe (CON, NUL, \\.\pipe\...) is
// refused as EISDIR, like a directory. Failures are reported as errno values
// (win32_text.h).
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "names.h"
#include "posix_block_file.h"
#include "win32_text.h"

namespace rbs {

namespace {

constexpr std::size_t kReadAhead = 128 * 1024;

struct Win32Handle {
    BlockFileSlots slots;  // first: the BlockFile is this object's address
    HANDLE file;
    std::string path;
    FileEvents* events;
    bool dataFile;         // counts its reads past the end in events
    uint64_t position;     // where the next read starts
    uint64_t bufferStart;  // file position of buffer[0]
    std::size_t buffered;  // bytes valid in buffer
    std::unique_ptr<char[]> buffer;
};
static_assert(offsetof(Win32Handle, slots) == 0);

Win32Handle* handle_of(BlockFile file) { return reinterpret_cast<Win32Handle*>(file); }

void note_io_error(Win32Handle* h, DWORD error) {
    if (h->events != nullptr && h->events->readError == 0) {
        h->events->readError = errnoOf(error);
        h->events->readErrorFile = h->path;
    }
}

void note_open_error(FileEvents* events, std::string name, int error) {
    if (events == nullptr) return;
    events->openError = error;
    events->openErrorName = std::move(name);
}

int32_t slot_close(BlockFile self) {
    Win32Handle* h = handle_of(self);
    const BOOL closed = CloseHandle(h->file);
    delete h;
    return closed ? 0 : -1;
}

// Refills the buffer from the handle's position; false on a read error.
bool refill(Win32Handle* h) {
    h->bufferStart = h->position;
    h->buffered = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(h->bufferStart);
    if (!SetFilePointerEx(h->file, at, nullptr, FILE_BEGIN)) return false;
    while (h->buffered < kReadAhead) {
        DWORD n = 0;
        if (!ReadFile(h->file, h->buffer.get() + h->buffered,
                      static_cast<DWORD>(kReadAhead - h->buffered), &n, nullptr))
            return false;
        if (n == 0) break;
        h->buffered += n;
    }
    return true;
}

int32_t slot_read(BlockFile self, void* dst, uint16_t count, uint32_t* got) {
    Win32Handle* h = handle_of(self);
    auto* out = static_cast<char*>(dst);
    uint32_t placed = 0;
    while (placed < count) {
        if (h->position < h->bufferStart || h->position >= h->bufferStart + h->buffered) {
            if (!refill(h)) {
                *got = placed;
                note_io_error(h, GetLastError());
                return -1;
            }
            if (h->buffered == 0) {  // the end of the file
                if (placed == 0 && h->dataFile && h->events != nullptr)
                    ++h->events->dataReadsPastEnd;
                break;
            }
        }
        const std::size_t offset = static_cast<std::size_t>(h->position - h->bufferStart);
        std::size_t n = h->buffered - offset;
        if (n > count - placed) n = count - placed;
        std::memcpy(out + placed, h->buffer.get() + offset, n);
        placed += static_cast<uint32_t>(n);
        h->position += n;
    }
    *got = placed;
    return 0;
}

int32_t slot_seek(BlockFile self, uint16_t mode, uint32_t position) {
    Win32Handle* h = handle_of(self);
    int64_t base = 0;
    if (mode == VW_SEEK_CUR) {
        base = static_cast<int64_t>(h->position);
    } else if (mode == VW_SEEK_END) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h->file, &size)) {
            note_io_error(h, GetLastError());
            return -1;
        }
        base = size.QuadPart;
    } else if (mode != VW_SEEK_SET) {
        return -1;
    }
    // From the start the position is unsigned; from elsewhere it may step back.
    const int64_t target =
        mode == VW_SEEK_SET ? int64_t{position} : base + static_cast<int32_t>(position);
    if (target < 0) return -1;
    h->position = static_cast<uint64_t>(target);
    return 0;
}

int32_t slot_tell(BlockFile self, uint32_t* position) {
    Win32Handle* h = handle_of(self);
    if (h->position > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(h->position);
    return 0;
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t one);

BlockFile make_handle(HANDLE file, std::string path, FileEvents* events) {
    auto* h = new (std::nothrow) Win32Handle{};
    if (h != nullptr) {
        h->buffer.reset(new (std::nothrow) char[kReadAhead]);
        if (!h->buffer) {
            delete h;
            h = nullptr;
        }
    }
    if (h == nullptr) {
        CloseHandle(file);
        errno = ENOMEM;
        return nullptr;
    }
    h->slots.close = &slot_close;
    h->slots.read = &slot_read;
    h->slots.seek = &slot_seek;
    h->slots.tell = &slot_tell;
    h->slots.open = &slot_open;
    h->file = file;
    h->path = std::move(path);
    h->events = events;
    return reinterpret_cast<BlockFile>(h);
}

// Opens path for reading, whatever it is (FILE_FLAG_BACKUP_SEMANTICS opens folders too, so
// that they can be told apart); others may read, write and delete it meanwhile.
HANDLE open_any(const std::string& path, DWORD access) {
    return CreateFileW(widen(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_regular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens a regular file read-only; INVALID_HANDLE_VALUE with errno set otherwise (EISDIR for
// anything that is not a regular file).
HANDLE open_regular(const std::string& path) {
    HANDLE file = open_any(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return file;
    }
    if (!is_regular(file)) {
        CloseHandle(file);
        errno = EISDIR;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// name in directory. The separator is '/', which Windows takes as well, so that names are
// joined as in the POSIX build; a root or a drive takes the name directly.
std::string join(const std::string& directory, std::string_view name) {
    const char last = directory.empty() ? '/' : directory.back();
    const bool bare = last == '/' || last == '\\' || last == ':';
    return directory + (bare ? "" : "/") + std::string(name);
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t /*one*/) {
    if (what == nullptr) return -1;
    std::string path;
    FileEvents* events = nullptr;
    if (kind == VW_OPEN_BY_NAME) {
        path = static_cast<const char*>(what);
    } else if (kind == VW_OPEN_SIBLING) {
        const auto* request = static_cast<const SiblingSpec*>(what);
        if (request->parent == nullptr || request->parent->open != &slot_open) return -1;
        Win32Handle* parent = handle_of(request->parent);
        events = parent->events;
        const void* nul = std::memchr(request->baseName, '\0', sizeof request->baseName);
        const std::string_view base(
            request->baseName,
            nul ? static_cast<const char*>(nul) - request->baseName : sizeof request->baseName);
        if (nul == nullptr || !isPlainBaseName(base)) {
            note_open_error(events, std::string(base), EINVAL);
            return -1;
        }
        const std::string directory = splitPath(parent->path).folder;
        const auto found = findInDirectory(directory, base);
        if (!found) {
            const bool there = pathExists(join(directory, base));
            note_open_error(events, std::string(base), there ? EISDIR : ENOENT);
            return -1;
        }
        path = *found;
    } else {
        return -1;
    }
    HANDLE file = open_regular(path);
    if (file == INVALID_HANDLE_VALUE) {
        note_open_error(events, path, errno);
        return -1;
    }
    BlockFile handle = make_handle(file, path, events);
    if (handle == nullptr) return -1;
    *out = handle;
    return 0;
}

}  // namespace

BlockFile openBlockFile(const std::string& path, FileEvents* events) {
    HANDLE file = open_regular(path);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BlockFile handle = make_handle(file, path, events);
    if (handle != nullptr) handle_of(handle)->dataFile = true;
    return handle;
}

std::string blockFilePath(BlockFile handle) {
    if (handle == nullptr || handle == VW_BLOCK_FAILED || handle->open != &slot_open) return {};
    return handle_of(handle)->path;
}

uint64_t blockFileSize(BlockFile handle) {
    if (blockFilePath(handle).empty()) return 0;
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_of(handle)->file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool isPlainBaseName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> findInDirectory(const std::string& directory, std::string_view name) {
    if (!isPlainBaseName(name)) return std::nullopt;
    // The name as the folder holds it: an exact match only when it is spelled the same.
    std::string exact = join(directory, name);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen(exact).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        if (narrow(found.cFileName) == name && isRegularFile(exact)) return exact;
    }
    search = FindFirstFileExW(widen(join(directory, "*")).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> match;
    int matches = 0;
    do {
        const std::string entry = narrow(found.cFileName);
        if (!equalIgnoringAsciiCase(entry, name)) continue;
        std::string candidate = join(directory, entry);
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
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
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

std::vector<std::string> folderEntries(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(widen(join(directory, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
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

bool pathExists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace rbs
