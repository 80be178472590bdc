// SPDX-License-Identifier: MIT
// block_file.cpp - posix_block_file.h's BlockFile handles on every system: the slots, their
// read-ahead buffer, the seek modes, the sibling open rule and the counting of I/O errors
// and reads past the end. Only the system calls differ, behind system_file.h.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "names.h"
#include "posix_block_file.h"
#include "system_file.h"

namespace rbs {

namespace {

// Reads are served from a read-ahead buffer much larger than the filter's 2048-byte
// refills, filled by reads at the handle's own position: the system's file offset is never
// used, so seek and tell cost no system call.
constexpr std::size_t kReadAhead = 128 * 1024;

struct Handle {
    BlockFileSlots slots;  // first: the BlockFile is this object's address
    system_file::File file;
    std::string path;
    FileEvents* events;
    bool dataFile;         // counts its reads past the end in events
    // The data file's name as the filter is given it (filterNameOf), and where in the base
    // name it starts.
    std::string filterName;
    std::size_t filterNameAt;
    uint64_t position;     // where the next read starts
    uint64_t bufferStart;  // file position of buffer[0]
    std::size_t buffered;  // bytes valid in buffer
    std::unique_ptr<char[]> buffer;
};
static_assert(offsetof(Handle, slots) == 0);

Handle* handle_of(BlockFile file) { return reinterpret_cast<Handle*>(file); }

void note_io_error(Handle* h) {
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
    Handle* h = handle_of(self);
    const bool closed = system_file::close(h->file);
    delete h;
    return closed ? 0 : -1;
}

// Refills the buffer from the handle's position; false on a read error.
bool refill(Handle* h) {
    h->bufferStart = h->position;
    h->buffered = 0;
    return system_file::readAt(h->file, h->bufferStart, h->buffer.get(), kReadAhead, &h->buffered);
}

int32_t slot_read(BlockFile self, void* dst, uint16_t count, uint32_t* got) {
    Handle* h = handle_of(self);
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
    Handle* h = handle_of(self);
    int64_t base = 0;
    if (mode == VW_SEEK_CUR) {
        base = static_cast<int64_t>(h->position);
    } else if (mode == VW_SEEK_END) {
        uint64_t size = 0;
        if (!system_file::size(h->file, &size)) {
            note_io_error(h);
            return -1;
        }
        base = static_cast<int64_t>(size);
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
    Handle* h = handle_of(self);
    if (h->position > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(h->position);
    return 0;
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t one);

// The base name of the sibling the filter asks for by a name derived from the data file's
// filterName: that name with the characters the filter changed (the digit) changed in the
// data file's own base name.
std::string siblingOf(const Handle& data, std::string_view asked) {
    if (asked.size() != data.filterName.size()) return std::string(asked);
    std::string base = baseName(data.path);
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (asked[i] != data.filterName[i]) base[data.filterNameAt + i] = asked[i];
    return base;
}

BlockFile make_handle(system_file::File file, std::string path, FileEvents* events) {
    auto* h = new (std::nothrow) Handle{};
    if (h != nullptr) {
        h->buffer.reset(new (std::nothrow) char[kReadAhead]);
        if (!h->buffer) {
            delete h;
            h = nullptr;
        }
    }
    if (h == nullptr) {
        system_file::close(file);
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

// Opens a regular file read-only; false with errno set otherwise (EISDIR for any file that
// is not regular).
bool open_regular(const std::string& path, system_file::File* file) {
    if (!system_file::open(path, file)) return false;
    if (!system_file::isRegular(*file)) {
        system_file::close(*file);
        errno = EISDIR;
        return false;
    }
    return true;
}

int32_t slot_open(BlockFile* out, uint16_t kind, const void* what, uint32_t /*one*/) {
    if (what == nullptr) return -1;
    std::string path;
    FileEvents* events = nullptr;
    if (kind == VW_OPEN_BY_NAME) {
        // Refused: a name alone would be resolved against the working directory, and the
        // filter's is not a path (filterNameOf). The sibling request that follows carries its
        // parent, beside whose file it is resolved, and reports to the parent's events.
        return -1;
    }
    if (kind == VW_OPEN_SIBLING) {
        const auto* request = static_cast<const SiblingSpec*>(what);
        if (request->parent == nullptr || request->parent->open != &slot_open) return -1;
        Handle* parent = handle_of(request->parent);
        events = parent->events;
        const void* nul = std::memchr(request->baseName, '\0', sizeof request->baseName);
        const std::string_view asked(
            request->baseName,
            nul ? static_cast<const char*>(nul) - request->baseName : sizeof request->baseName);
        const std::string base = parent->dataFile ? siblingOf(*parent, asked) : std::string(asked);
        if (nul == nullptr || !isPlainBaseName(base)) {
            note_open_error(events, std::string(base), EINVAL);
            return -1;
        }
        const std::string directory = splitPath(parent->path).folder;
        const auto found = findInDirectory(directory, base);
        if (!found) {
            // A directory (or a FIFO, a device) of that name is there, but no file.
            const bool there = pathExists(system_file::join(directory, base));
            note_open_error(events, std::string(base), there ? EISDIR : ENOENT);
            return -1;
        }
        path = *found;
    } else {
        return -1;
    }
    system_file::File file{};
    if (!open_regular(path, &file)) {
        // Only a sibling open knows its events; a failed by-name open is followed by one.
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
    system_file::File file{};
    if (!open_regular(path, &file)) return nullptr;
    BlockFile handle = make_handle(file, path, events);
    if (handle == nullptr) return nullptr;
    Handle* h = handle_of(handle);
    h->dataFile = true;
    // The end of the base name, where the digit is, within the filter's room; a separator of
    // the systems the filter knows (a backslash or colon is a name's own on POSIX) would cut
    // the name the filter derives, and is given as '_'.
    const std::string base = baseName(path);
    const std::size_t room = std::size_t{VW_FILE_NAME_SIZE} - 1;
    h->filterNameAt = base.size() > room ? base.size() - room : 0;
    h->filterName = base.substr(h->filterNameAt);
    for (char& c : h->filterName)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    return handle;
}

std::string filterNameOf(BlockFile handle) {
    if (blockFilePath(handle).empty()) return {};
    return handle_of(handle)->filterName;
}

std::string blockFilePath(BlockFile handle) {
    if (handle == nullptr || handle == VW_BLOCK_FAILED || handle->open != &slot_open) return {};
    return handle_of(handle)->path;
}

uint64_t blockFileSize(BlockFile handle) {
    if (blockFilePath(handle).empty()) return 0;
    uint64_t size = 0;
    return system_file::size(handle_of(handle)->file, &size) ? size : 0;
}

bool isPlainBaseName(std::string_view name) {
    // The system's separators, and the end of a C string: a backslash is a name's own on
    // POSIX systems.
#ifdef _WIN32
    constexpr std::string_view kNotInName("/\\\0", 3);
#else
    constexpr std::string_view kNotInName("/\0", 2);
#endif
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(kNotInName) == std::string_view::npos;
}

}  // namespace rbs
