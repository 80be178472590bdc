// SPDX-License-Identifier: MIT
// mem_fs.cpp - see mem_fs.h.
#include "host/mem_fs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testhost {

// Gives the filter file handles it can call through their slots. Each HandleOps function casts its
// BlockFile back to the Handle, reaches the owning MemFs through it, and asks failing() whether
// this call must fail. Handles opened on one name share the file's bytes but keep their own
// positions. Both the host's open and the filter's end in make_handle. The MemFs owns files and
// handles alike, so a BlockFile must not be used after its MemFs is gone.
struct MemFs::Handle {
    BlockFileSlots slots;  // first, so that a BlockFile is the handle's address
    MemFs* fs;
    std::string name;
    const std::vector<uint8_t>* bytes;  // the file's entry, which add() replaces in place
    uint32_t position = 0;
    bool open = true;
};

namespace {

MemFs::Handle* handle_of(BlockFile block) { return reinterpret_cast<MemFs::Handle*>(block); }

std::string directory_of(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

struct HandleOps {
    static int32_t close(BlockFile self) {
        MemFs::Handle* h = handle_of(self);
        MemFs& fs = *h->fs;
        if (fs.logging) fs.log_.push_back("close " + h->name);
        // The fault is asked for before the handle is marked, but changes only the result: a close
        // that fails still counts as closed in openHandles().
        const bool fail = fs.failing(Op::Close);
        h->open = false;
        return fail ? -1 : 0;
    }

    static int32_t read(BlockFile self, void* dst, uint16_t count, uint32_t* got) {
        MemFs::Handle* h = handle_of(self);
        MemFs& fs = *h->fs;
        // A failed read leaves the position, the buffer and the count untouched.
        if (fs.failing(Op::Read)) {
            if (fs.logging)
                fs.log_.push_back("read " + h->name + " " + std::to_string(count) + " failed");
            return -1;
        }
        const auto& bytes = *h->bytes;
        const bool limited = fs.maxReadFile.empty() || fs.maxReadFile == h->name;
        uint32_t n = 0;
        // Guards the subtraction below, which would wrap for a position past the end. At position
        // 8 of a 10-byte file, a read of 4 gives 2 bytes; the next gives 0 and still succeeds, as
        // end of file is no error.
        if (h->position < bytes.size())
            n = std::min<uint64_t>(
                {count, bytes.size() - h->position, limited ? fs.maxRead : UINT32_MAX});
        if (n > 0) std::memcpy(dst, bytes.data() + h->position, n);
        h->position += n;
        *got = n;
        if (fs.logging)
            fs.log_.push_back("read " + h->name + " " + std::to_string(count) + " -> " +
                              std::to_string(n));
        return 0;
    }

    static int32_t seek(BlockFile self, uint16_t mode, uint32_t position) {
        MemFs::Handle* h = handle_of(self);
        MemFs& fs = *h->fs;
        if (fs.logging)
            fs.log_.push_back("seek " + h->name + " " + std::to_string(mode) + " " +
                              std::to_string(position));
        // The log line is already written, so a failed seek is logged just like a good one. The
        // position stays where it was.
        if (fs.failing(Op::Seek)) return -1;
        // The sum is unsigned 32-bit and wraps, so a negative distance works in two's complement:
        // size 100 plus 0xFFFFFFF6 gives 90. Nothing is clamped to the file's size.
        if (mode == VW_SEEK_END)
            h->position = static_cast<uint32_t>(h->bytes->size()) + position;
        else if (mode == VW_SEEK_CUR)
            h->position += position;
        else
            h->position = position;
        return 0;
    }

    static int32_t tell(BlockFile self, uint32_t* position) {
        MemFs::Handle* h = handle_of(self);
        MemFs& fs = *h->fs;
        if (fs.logging) fs.log_.push_back("tell " + h->name);
        if (fs.failing(Op::Tell)) return -1;
        *position = h->position;
        return 0;
    }

    static int32_t open(BlockFile* out, uint16_t kind, const void* what, uint32_t one) {
        std::string name;
        MemFs* fs = nullptr;
        if (kind == VW_OPEN_SIBLING) {
            const auto* sibling = static_cast<const SiblingSpec*>(what);
            MemFs::Handle* parent = handle_of(sibling->parent);
            fs = parent->fs;
            // The directory keeps its trailing slash, so dir/X2.RBF with X1.RBF gives dir/X1.RBF;
            // a parent without a directory adds nothing.
            name = directory_of(parent->name) + sibling->baseName;
            if (fs->logging)
                fs->log_.push_back("open 9 " + std::string(sibling->baseName) + " beside " +
                                   parent->name + " " + std::to_string(one));
        } else {
            // Kind 1 names no parent, and every MemFs's handles share one slot table: the
            // open goes to the calling thread's current MemFs. A thread with none fails the
            // open, as a viewer fails a name it cannot resolve.
            fs = current_;
            // Returns before failing() is reached, so this open is neither logged nor counted.
            if (fs == nullptr) return -1;
            name = static_cast<const char*>(what);
            if (fs->logging)
                fs->log_.push_back("open " + std::to_string(kind) + " " + name + " " +
                                   std::to_string(one));
        }
        // failing() comes first so that an open of an absent file is counted too.
        if (fs->failing(Op::Open) || fs->files_.count(name) == 0) return -1;
        *out = fs->make_handle(name);
        return 0;
    }

    static thread_local MemFs* current_;
};

thread_local MemFs* HandleOps::current_ = nullptr;

MemFs::MemFs() { HandleOps::current_ = this; }

MemFs::~MemFs() {
    // Another MemFs may have become current since; its registration must survive this one's end.
    if (HandleOps::current_ == this) HandleOps::current_ = nullptr;
}

void MemFs::add(const std::string& name, std::vector<uint8_t> bytes) {
    files_[name] = std::move(bytes);
}

BlockFile MemFs::open(const std::string& name) {
    if (files_.count(name) == 0) return nullptr;
    HandleOps::current_ = this;
    return make_handle(name);
}

BlockFile MemFs::make_handle(const std::string& name) {
    auto handle = std::make_unique<Handle>();
    handle->slots = {&HandleOps::close, &HandleOps::read, nullptr,         &HandleOps::seek,
                     &HandleOps::tell,  nullptr,          &HandleOps::open};
    handle->fs = this;
    handle->name = name;
    // Map entries do not move when others are added, so the pointer holds as long as the file
    // stays in the map.
    handle->bytes = &files_.at(name);
    // Closed handles stay in the list until the MemFs ends, so their name and position can still
    // be asked for.
    handles_.push_back(std::move(handle));
    return &handles_.back()->slots;
}

void MemFs::fail(Op op, int nth, bool always) {
    // Stored as an absolute call number: after 3 reads, fail(Op::Read, 2) stores 5, and the fifth
    // read fails. Zero means no fault.
    failNth_[static_cast<int>(op)] = calls(op) + nth;
    failAlways_[static_cast<int>(op)] = always;
}

bool MemFs::failing(Op op) {
    const int i = static_cast<int>(op);
    ++calls_[i];
    if (failNth_[i] == 0) return false;
    return calls_[i] == failNth_[i] || (failAlways_[i] && calls_[i] > failNth_[i]);
}

int MemFs::openHandles() const {
    return static_cast<int>(
        std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h->open; }));
}

void MemFs::clearLog() { log_.clear(); }

const std::string& MemFs::nameOf(BlockFile handle) const { return handle_of(handle)->name; }

uint32_t MemFs::positionOf(BlockFile handle) const { return handle_of(handle)->position; }

}  // namespace testhost
