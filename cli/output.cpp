// SPDX-License-Identifier: MIT
// output.cpp - see output.h.
#include "output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common.h"
#include "platform.h"
#include "names.h"
#include "utf8_path.h"

namespace rbscli {

namespace {

// Set from a signal handler and read by every worker thread of a run: a lock-free atomic is
// both async-signal-safe and free of data races.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int) { g_interrupted.store(true); }

std::string reason(int error) { return std::strerror(error); }

std::string directory_of(const std::string& path) { return rbs::splitPath(path).folder; }

std::string base_of(const std::string& path) { return rbs::baseName(path); }

}  // namespace

void installSignalHandlers() { platform::prepareProcess(&on_signal); }

bool interrupted() { return g_interrupted.load(); }

void checkInterrupted() {
    if (g_interrupted.load()) throw Failure(kExitInterrupted, "interrupted");
}

void Sink::flush() {
    if (target_) {
        const bool taken = buffer_.empty() || target_(buffer_);
        buffer_.clear();
        if (!taken) throw ClosedPipe{};
        return;
    }
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const std::ptrdiff_t n = platform::writeSome(fd_, p, left);
        if (n >= 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            checkInterrupted();
            continue;
        }
        buffer_.clear();
        if (errno == EPIPE) throw ClosedPipe{};
        throw Failure(kExitOutputFailed, name_ + ": cannot write: " + reason(errno));
    }
    buffer_.clear();
}

Sink& standardOutput() {
    static Sink out(STDOUT_FILENO, "standard output");
    return out;
}

OutputSet::~OutputSet() {
    for (Entry& e : entries_) {
        if (e.fd >= 0) ::close(e.fd);
        if (!committed_ && !e.temp.empty()) platform::removeFile(e.temp);
    }
    if (committed_) return;
    for (auto it = madeDirectories_.rbegin(); it != madeDirectories_.rend(); ++it)
        platform::removeDirectory(*it);
}

OutputSet::Entry& OutputSet::entry(const std::string& target) {
    const auto found = byTarget_.find(target);
    if (found == byTarget_.end()) throw Failure(kExitInternal, target + ": output not reserved");
    return entries_[found->second];
}

void copyFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw Failure(kExitOutputFailed, from + ": cannot copy: " + ec.message());
}

void OutputSet::reserve(const std::string& target) {
    const platform::PathKind kind = platform::pathKind(target);
    if (kind != platform::PathKind::Missing) {
        // --force replaces a file, never a directory: it is not offered where it cannot help.
        if (kind == platform::PathKind::Directory)
            throw Failure(kExitOutputFailed,
                          target + ": is a directory; this output is one file: name a file");
        if (!overwrite_) throw Failure(kExitOutputExists, target + ": output exists (use --force)");
    }
    if (byTarget_.emplace(target, entries_.size()).second)
        entries_.push_back(Entry{target, {}, -1, nullptr});
}

std::string OutputSet::temporary(const std::string& target) {
    Entry& e = entry(target);
    std::string pattern = directory_of(target) + "/." + base_of(target) + ".tmp-XXXXXX";
    const int fd = platform::createTemporary(pattern);
    if (fd < 0) throw Failure(kExitOutputFailed, target + ": cannot write: " + reason(errno));
    e.temp = pattern;
    e.fd = fd;
    return e.temp;
}

Sink& OutputSet::open(const std::string& target) {
    temporary(target);
    Entry& e = entry(target);
    e.sink = std::make_unique<Sink>(e.fd, target);
    return *e.sink;
}

void OutputSet::close(Sink& sink) {
    Entry& e = entry(sink.name());
    if (e.sink.get() != &sink) return;
    sink.flush();
    e.sink.reset();  // its buffer too: an export may write tens of thousands of files
    const int fd = std::exchange(e.fd, -1);
    if (::close(fd) != 0)
        throw Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(errno));
}

void OutputSet::commit() {
    for (Entry& e : entries_) {
        if (e.fd >= 0) {
            if (e.sink) e.sink->flush();
            const int fd = std::exchange(e.fd, -1);
            if (::close(fd) != 0)
                throw Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(errno));
        }
    }
    for (Entry& e : entries_) {
        if (e.temp.empty()) continue;
        if (!platform::replaceFile(e.temp, e.target))
            throw Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(errno));
        e.temp.clear();
    }
    committed_ = true;
}

void OutputSet::makeDirectory(const std::string& path) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = rbs::utf8Path(path); !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(rbs::utf8Path(path), ec);
    if (ec) throw Failure(kExitOutputFailed, path + ": cannot create directory: " + ec.message());
    if (!std::filesystem::is_directory(rbs::utf8Path(path)))
        throw Failure(kExitOutputFailed, path + ": not a directory");
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) madeDirectories_.push_back(rbs::utf8Name(*it));
}

}  // namespace rbscli
