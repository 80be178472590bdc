// output.cpp - see output.h.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common.h"

namespace rbscli {

namespace {

// Set from a signal handler and read by every worker thread of a run: a lock-free atomic is
// both async-signal-safe and free of data races.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_signal(int) { g_interrupted.store(true); }

std::string reason(int error) { return std::strerror(error); }

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void installSignalHandlers() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool interrupted() { return g_interrupted.load(); }

void checkInterrupted() {
    if (g_interrupted.load()) throw Failure(kExitInterrupted, "interrupted");
}

void Sink::flush() {
    const char* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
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
        if (!committed_ && !e.temp.empty()) ::unlink(e.temp.c_str());
    }
    if (committed_) return;
    for (auto it = madeDirectories_.rbegin(); it != madeDirectories_.rend(); ++it)
        ::rmdir(it->c_str());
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
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        // --force replaces a file, never a directory: it is not offered where it cannot help.
        if (S_ISDIR(st.st_mode))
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
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw Failure(kExitOutputFailed, target + ": cannot write: " + reason(errno));
    ::fchmod(fd, 0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }());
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
        if (std::rename(e.temp.c_str(), e.target.c_str()) != 0)
            throw Failure(kExitOutputFailed, e.target + ": cannot write: " + reason(errno));
        e.temp.clear();
    }
    committed_ = true;
}

void OutputSet::makeDirectory(const std::string& path) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::filesystem::create_directories(path, ec);
    if (ec) throw Failure(kExitOutputFailed, path + ": cannot create directory: " + ec.message());
    if (!std::filesystem::is_directory(path))
        throw Failure(kExitOutputFailed, path + ": not a directory");
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) madeDirectories_.push_back(it->string());
}

}  // namespace rbscli
