// SPDX-License-Identifier: MIT
// output.cpp - see output.h.
#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "common.h"
#include "names.h"
#include "platform.h"
#include "utf8_path.h"

namespace rbs::cli {

namespace {

// Set from a signal handler and read by every worker thread of a run: a lock-free atomic is
// both async-signal-safe and free of data races.
std::atomic<bool> g_interrupted{false};
// An atomic that used a lock could deadlock if the signal came while the interrupted thread held
// it, so such a platform fails to build.
static_assert(std::atomic<bool>::is_always_lock_free);

// A handler may not allocate, write through streams or throw, so the work goes on until some
// thread tests the flag.
void on_signal(int) { g_interrupted.store(true); }

std::string reason(int error) { return std::strerror(error); }

std::string directory_of(const std::string& path) { return rbs::splitPath(path).folder; }

std::string base_of(const std::string& path) { return rbs::baseName(path); }

}  // namespace

void installSignalHandlers() { platform::prepareProcess(&on_signal); }

// Nothing sets the flag back, so once true this stays true for the rest of the process.
bool interrupted() { return g_interrupted.load(); }

// Thrown from ordinary code, so the stack unwinds and OutputSet's destructor gets to remove its
// temporaries.
void checkInterrupted() {
    if (g_interrupted.load()) throw Failure(kExitInterrupted, "interrupted");
}

// Joins the Sink's two stores: the bytes of buffer_ are moved behind those in data_, which come
// first in the output. Afterwards buffer_ is empty and at least n bytes are free at used_, which
// is what room() relies on.
void Sink::makeRoom(std::size_t n) {
    // Twice the flushing size, so that a record begun below it mostly fits behind it.
    if (!data_) {
        capacity_ = 2 * kSize;
        data_ = std::make_unique<char[]>(capacity_);
    }
    // With 60000 bytes put down, 5000 in buffer_ and n of 70000, the sum of 135000 exceeds 131072,
    // so both are sent and the request then fits the emptied block. An n of 200000 would need a
    // larger block as well.
    if (used_ + buffer_.size() + n > capacity_) {
        flush();
        if (n > capacity_) {
            // Replacing the block loses no bytes, because the flush has just set used_ to 0.
            capacity_ = n;
            data_ = std::make_unique<char[]>(capacity_);
        }
    }
    std::memcpy(data_.get() + used_, buffer_.data(), buffer_.size());
    used_ += buffer_.size();
    buffer_.clear();
}

void Sink::flush() {
    // Zeroed before sending, and buffer_ is cleared on failure too, so a later flush after an
    // exception does not send the same bytes twice.
    const std::size_t used = std::exchange(used_, 0);
    try {
        if (used > 0) send(data_.get(), used);
        if (!buffer_.empty()) send(buffer_.data(), buffer_.size());
    } catch (...) {
        buffer_.clear();
        throw;
    }
    buffer_.clear();
}

// Returns only when every byte has been taken; otherwise it throws.
void Sink::send(const char* bytes, std::size_t size) {
    if (target_) {
        if (!target_(std::string_view(bytes, size))) throw ClosedPipe{};
        return;
    }
    const char* p = bytes;
    std::size_t left = size;
    while (left > 0) {
        const std::ptrdiff_t n = platform::writeSome(fd_, p, left);
        if (n >= 0) {
            // A pipe or device may take fewer bytes than offered, so the loop goes on with the
            // rest.
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        // An interrupted write is tried again unless the signal was one that ends the run; without
        // the test, a write blocked on a full pipe would keep the command from stopping.
        if (errno == EINTR) {
            checkInterrupted();
            continue;
        }
        if (errno == EPIPE) throw ClosedPipe{};
        throw Failure(kExitOutputFailed, name_ + ": cannot write: " + reason(errno));
    }
}

// Built on the first call and shared by later ones. A Sink does not flush when destroyed, so
// callers must flush before the process ends or the buffered tail is lost.
Sink& standardOutput() {
    static Sink out(STDOUT_FILENO, "standard output");
    return out;
}

// Descriptors are closed before their files are removed, since Windows may refuse to delete an
// open file. Bytes still in a Sink are dropped, not written.
OutputSet::~OutputSet() {
    for (Entry& e : entries_) {
        if (e.fd >= 0) ::close(e.fd);
        if (!committed_ && !e.temp.empty()) platform::removeFile(e.temp);
    }
    if (committed_) return;
    // In reverse, so that a folder goes before the parent that holds it.
    for (auto it = madeDirectories_.rbegin(); it != madeDirectories_.rend(); ++it)
        platform::removeDirectory(*it);
}

// The reference points into a vector, so a later reserve() may invalidate it. Sinks are held by
// pointer and keep their address.
OutputSet::Entry& OutputSet::entry(const std::string& target) {
    const auto found = byTarget_.find(target);
    if (found == byTarget_.end()) throw Failure(kExitInternal, target + ": output not reserved");
    return entries_[found->second];
}

namespace {

// The bytes of the file at path, into sink.
void copyInto(const std::string& path, Sink& sink) {
    std::ifstream in(rbs::utf8Path(path), std::ios::binary);
    std::string block(1 << 16, '\0');
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and fails the stream, yet gcount() still tells what
        // arrived: 100000 bytes go out as 65536 and then 34464.
        sink.write(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) throw Failure(kExitOutputFailed, path + ": cannot read its temporary");
    sink.flush();
}

}  // namespace

void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    // Overwriting is needed because the destination, a temporary, has already been created by the
    // time it is filled.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw Failure(kExitOutputFailed, from + ": cannot copy: " + ec.message());
}

// Only examines and records the target: nothing is created or changed, so a refusal costs no work.
// It must come before temporary() or open() for the same name.
void OutputSet::reserve(const std::string& target) {
    using platform::TargetKind;
    const platform::Target found = platform::outputTarget(target);
    // --force replaces a file, and is offered only there.
    switch (found.kind) {
        case TargetKind::Directory:
            throw Failure(kExitOutputFailed,
                          target + ": is a directory; this output is one file: name a file");
        case TargetKind::BrokenLink:
            throw Failure(kExitOutputFailed, target + ": a symbolic link that leads to no file (" +
                                                 found.file + "): name the file itself");
        case TargetKind::Regular:
            if (!overwrite_)
                throw Failure(
                    kExitOutputExists,
                    target + (found.file == target ? ": output exists (use --force)"
                                                   : ": output exists: a link to " + found.file +
                                                         ", which --force replaces"));
            break;
        case TargetKind::Missing:
        case TargetKind::InPlace: break;
    }
    // A name reserved twice keeps its first entry. The index is taken before the push, so it is
    // that of the entry about to be added.
    if (byTarget_.emplace(target, entries_.size()).second)
        entries_.push_back(
            Entry{target, found.file, found.kind == TargetKind::InPlace, {}, -1, nullptr});
}

// The temporary lies in the folder of the file it will replace, since a rename cannot cross file
// systems. The descriptor stays open until commit() or the destructor, while the caller works by
// path.
std::string OutputSet::temporary(const std::string& target) {
    Entry& e = entry(target);
    // What is written in place has no folder of its own to hold a temporary (/dev).
    std::error_code ec;
    const std::string folder =
        e.inPlace ? rbs::utf8Name(std::filesystem::temp_directory_path(ec)) : directory_of(e.file);
    // For "out/t.csv" the pattern is "out/.t.csv.tmp-XXXXXX", and createTemporary fills in the
    // last six characters.
    std::string pattern = folder + "/." + base_of(e.file) + ".tmp-XXXXXX";
    const int fd = platform::createTemporary(pattern);
    if (fd < 0) throw Failure(kExitOutputFailed, target + ": cannot write: " + reason(errno));
    // Recorded only once the file exists, so the destructor never removes a name that was not
    // created here.
    e.temp = pattern;
    e.fd = fd;
    return e.temp;
}

Sink& OutputSet::open(const std::string& target) {
    Entry& e = entry(target);
    if (e.inPlace) {
        e.fd = platform::openInPlace(e.file);
        if (e.fd < 0) {
            // Opening a FIFO waits for its reader, and a signal can end that wait: this is then
            // reported as an interruption. The error is saved first, as later calls may change
            // errno.
            const int error = errno;
            checkInterrupted();
            throw Failure(kExitOutputFailed, target + ": cannot write: " + reason(error));
        }
    } else {
        temporary(target);
    }
    // The Sink is named after the target because close() finds its entry by that name.
    e.sink = std::make_unique<Sink>(e.fd, target);
    return *e.sink;
}

// Does nothing for an entry already closed, so commit() can run it over all entries after some
// were closed one by one.
void OutputSet::closeEntry(Entry& e) {
    if (e.fd < 0) return;
    if (e.sink) e.sink->flush();
    e.sink.reset();  // its buffer too: an export may write tens of thousands of files
    // The descriptor is given up before closing, so a failed close is not repeated by the
    // destructor on a number that may have been reused. Some file systems report a write error
    // only at close.
    const int fd = std::exchange(e.fd, -1);
    if (::close(fd) != 0)
        throw Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(errno));
}

// Destroys the Sink, so the caller's reference must not be used afterwards. A Sink that merely
// shares a target's name is left alone.
void OutputSet::close(Sink& sink) {
    Entry& e = entry(sink.name());
    if (e.sink.get() != &sink) return;
    closeEntry(e);
}

// The order matters: close everything, sync the bytes, rename, then sync the folders. Closing
// first brings out late write errors while every regular target is still as it was.
void OutputSet::commit() {
    for (Entry& e : entries_) closeEntry(e);
    const auto failed = [](const Entry& e, int error) {
        return Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(error));
    };
    // Every file's bytes are durable before any name is changed.
    std::vector<std::string> temporaries;
    for (const Entry& e : entries_)
        if (!e.temp.empty() && !e.inPlace) temporaries.push_back(e.temp);
    if (!platform::syncFiles(temporaries))
        throw Failure(kExitOutputFailed, temporaries.front() + ": cannot write: " + reason(errno));
    std::vector<std::string> folders;
    for (Entry& e : entries_) {
        // Nothing to rename: the entry was written straight into its device, or was reserved and
        // never opened.
        if (e.temp.empty()) continue;
        if (e.inPlace) {
            // A file of its own written to a temporary, copied into the device or FIFO.
            const int fd = platform::openInPlace(e.file);
            if (fd < 0) throw failed(e, errno);
            Sink sink(fd, e.target);
            // Taken out of the entry, so this block alone removes the temporary, on success and on
            // failure.
            const std::string temp = std::exchange(e.temp, std::string());
            try {
                copyInto(temp, sink);
            } catch (...) {
                ::close(fd);
                platform::removeFile(temp);
                throw;
            }
            platform::removeFile(temp);
            if (::close(fd) != 0) throw failed(e, errno);
            continue;
        }
        if (!platform::replaceFile(e.temp, e.file)) throw failed(e, errno);
        // The name is gone after the rename; cleared, so that if a later entry fails the
        // destructor removes only the temporaries that remain.
        e.temp.clear();
        folders.push_back(directory_of(e.file));
    }
    // Set before the folders are synced: if a sync fails, the error is thrown but the renamed
    // files and their folders are kept.
    committed_ = true;
    // The new names, and the folders made for them, in their parents.
    for (const std::string& made : madeDirectories_) folders.push_back(directory_of(made));
    // Each folder is synced once, however many files it received: a thousand tables in one folder
    // need one sync.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        if (!platform::syncDirectory(folder))
            throw Failure(kExitOutputFailed, folder + ": cannot write: " + reason(errno));
}

void OutputSet::makeDirectory(const std::string& path) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    // The missing levels are noted before they are created, as afterwards they could not be told
    // from folders that were there. For "out/a/b" with only "out" present, this collects "out/a/b"
    // and then "out/a".
    for (std::filesystem::path p = rbs::utf8Path(path);
         !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent, so without this a root that does not exist would loop forever.
        if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(rbs::utf8Path(path), ec);
    if (ec) throw Failure(kExitOutputFailed, path + ": cannot create directory: " + ec.message());
    if (!std::filesystem::is_directory(rbs::utf8Path(path)))
        throw Failure(kExitOutputFailed, path + ": not a directory");
    // Turned round so that parents come first, the order the destructor walks backwards. Folders
    // that already existed are not recorded and so are never removed.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        madeDirectories_.push_back(rbs::utf8Name(*it));
}

}  // namespace rbs::cli
