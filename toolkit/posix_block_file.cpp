// SPDX-License-Identifier: MIT
// posix_block_file.cpp - see posix_block_file.h.
#include "posix_block_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "names.h"

namespace rbs {

namespace {

// Reads are served from a read-ahead buffer much larger than the filter's 2048-byte
// refills, filled with pread at the handle's own position: the descriptor's offset is never
// used, so seek and tell cost no system call.
constexpr std::size_t kReadAhead = 128 * 1024;

struct PosixHandle {
    BlockFileSlots slots;  // first: the BlockFile is this object's address
    int fd;
    std::string path;
    FileEvents* events;
    bool dataFile;         // counts its reads past the end in events
    uint64_t position;     // where the next read starts
    uint64_t bufferStart;  // file position of buffer[0]
    std::size_t buffered;  // bytes valid in buffer
    std::unique_ptr<char[]> buffer;
};
static_assert(offsetof(PosixHandle, slots) == 0);

PosixHandle* handle_of(BlockFile file) { return reinterpret_cast<PosixHandle*>(file); }

void note_io_error(PosixHandle* h) {
    if (h->events != nullptr && h->events->readError == 0) {
        h->events->readError = errno;
        h->events->readErrorFile = h->path;
    }
}

void note_open_error(FileEvents* events, std::string name, int error) {
    if (events == nullptr) return;
    events->openError = error;
    events->openErrorName = std::move(name);
}

int32_t slot_close(BlockFile self) {
    PosixHandle* h = handle_of(self);
    const int result = ::close(h->fd);
    delete h;
    return result == 0 ? 0 : -1;
}

// Refills the buffer from the handle's position; false on a read error.
bool refill(PosixHandle* h) {
    h->bufferStart = h->position;
    h->buffered = 0;
    while (h->buffered < kReadAhead) {
        const ssize_t n = ::pread(h->fd, h->buffer.get() + h->buffered, kReadAhead - h->buffered,
                                  static_cast<off_t>(h->bufferStart + h->buffered));
        if (n > 0) h->buffered += static_cast<std::size_t>(n);
        else if (n == 0) break;
        else if (errno != EINTR) return false;
    }
    return true;
}

int32_t slot_read(BlockFile self, void* dst, uint16_t count, uint32_t* got) {
    PosixHandle* h = handle_of(self);
    auto* out = static_cast<char*>(dst);
    uint32_t placed = 0;
    while (placed < count) {
        if (h->position < h->bufferStart || h->position >= h->bufferStart + h->buffered) {
            if (!refill(h)) {
                *got = placed;
                note_io_error(h);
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
    PosixHandle* h = handle_of(self);
    int64_t base = 0;
    if (mode == VW_SEEK_CUR) {
        base = static_cast<int64_t>(h->position);
    } else if (mode == VW_SEEK_END) {
        struct stat st {};
        if (::fstat(h->fd, &st) != 0) {
            note_io_error(h);
            return -1;
        }
        base = st.st_size;
    } else if (mode != VW_SEEK_SET) {
        return -1;
    }
    // From the start the position is unsigned; from elsewhere it may step back.
    const int64_t target = mode == VW_SEEK_SET ? int64_t{position}
                                               : base + static_cast<int32_t>(position);
    if (target < 0) return -1;
    h->position = static_cast<uint64_t>(target);
    return 0;
}

int32_t slot_tell(BlockFile self, uint32_t* position) {
    PosixHandle* h = handle_of(self);
    if (h->position > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(h->position);
    return 0;
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t one);

BlockFile make_handle(int fd, std::string path, FileEvents* events) {
    auto* h = new (std::nothrow) PosixHandle{};
    if (h != nullptr) {
        h->buffer.reset(new (std::nothrow) char[kReadAhead]);
        if (!h->buffer) {
            delete h;
            h = nullptr;
        }
    }
    if (h == nullptr) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    h->slots.close = &slot_close;
    h->slots.read = &slot_read;
    h->slots.seek = &slot_seek;
    h->slots.tell = &slot_tell;
    h->slots.open = &slot_open;
    h->fd = fd;
    h->path = std::move(path);
    h->events = events;
    return reinterpret_cast<BlockFile>(h);
}

// Opens a regular file read-only; -1 with errno set otherwise (EISDIR for any file that is
// not regular). Without O_NONBLOCK, opening a FIFO that has no writer, or some devices,
// would wait for ever; on a regular file the flag changes nothing.
int open_regular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t /*one*/) {
    if (what == nullptr) return -1;
    std::string path;
    FileEvents* events = nullptr;
    if (kind == VW_OPEN_BY_NAME) {
        path = static_cast<const char*>(what);
        // A by-name open is made through some handle of ours; the sibling request that may
        // follow carries it, and it reports to the same events.
    } else if (kind == VW_OPEN_SIBLING) {
        const auto* request = static_cast<const SiblingSpec*>(what);
        if (request->parent == nullptr || request->parent->open != &slot_open) return -1;
        PosixHandle* parent = handle_of(request->parent);
        events = parent->events;
        const void* nul = std::memchr(request->baseName, '\0', sizeof request->baseName);
        const std::string_view base(request->baseName,
                                    nul ? static_cast<const char*>(nul) - request->baseName
                                        : sizeof request->baseName);
        if (nul == nullptr || !isPlainBaseName(base)) {
            note_open_error(events, std::string(base), EINVAL);
            return -1;
        }
        const std::string directory = splitPath(parent->path).folder;
        const auto found = findInDirectory(directory, base);
        if (!found) {
            // A directory (or a FIFO, a device) of that name is there, but no file.
            const bool there = pathExists(directory + "/" + std::string(base));
            note_open_error(events, std::string(base), there ? EISDIR : ENOENT);
            return -1;
        }
        path = *found;
    } else {
        return -1;
    }
    const int fd = open_regular(path);
    if (fd < 0) {
        // Only a sibling open knows its events; a failed by-name open is followed by one.
        note_open_error(events, path, errno);
        return -1;
    }
    BlockFile handle = make_handle(fd, path, events);
    if (handle == nullptr) return -1;
    *out = handle;
    return 0;
}

}  // namespace

BlockFile openBlockFile(const std::string& path, FileEvents* events) {
    const int fd = open_regular(path);
    if (fd < 0) return nullptr;
    BlockFile handle = make_handle(fd, path, events);
    if (handle != nullptr) handle_of(handle)->dataFile = true;
    return handle;
}

std::string blockFilePath(BlockFile handle) {
    if (handle == nullptr || handle == VW_BLOCK_FAILED || handle->open != &slot_open) return {};
    return handle_of(handle)->path;
}

uint64_t blockFileSize(BlockFile handle) {
    if (blockFilePath(handle).empty()) return 0;
    struct stat st {};
    return ::fstat(handle_of(handle)->fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool isPlainBaseName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> findInDirectory(const std::string& directory, std::string_view name) {
    if (!isPlainBaseName(name)) return std::nullopt;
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
        if (!isRegularFile(candidate)) continue;
        ++matches;
        match = std::move(candidate);
    }
    ::closedir(dir);
    if (matches != 1) return std::nullopt;
    return match;
}

FileInfo fileInfo(const std::string& path, bool followLinks) {
    struct stat st {};
    FileInfo info;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return info;
    info.kind = S_ISLNK(st.st_mode)   ? FileInfo::Kind::Link
                : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
                : S_ISREG(st.st_mode) ? FileInfo::Kind::Regular
                                      : FileInfo::Kind::Other;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    return info;
}

std::vector<std::string> folderEntries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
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

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace rbs
