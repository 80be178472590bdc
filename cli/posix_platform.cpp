// SPDX-License-Identifier: MIT
// posix_platform.cpp - platform.h on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace rbs::cli::platform {

const char* const kManual = "man rbs";

namespace {

// The process's umask, read once before any thread runs: reading it means setting it, and a
// file another thread creates meanwhile would take the mask set.
mode_t g_umask = 022;

// Whether a link at path leads into the process's own descriptors.
bool descriptorLink(const std::string& path) {
    for (const char* lead : {"/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/"})
        if (path.compare(0, std::char_traits<char>::length(lead), lead) == 0) return true;
    return false;
}

}  // namespace

// Thin wrappers over POSIX calls, which report a failure by their return value or drop it, and an
// argument list whose pointers lead into its own strings, so text_ is filled before any is taken.
Arguments::Arguments(int argc, char** argv) : text_(argv, argv + argc) {
    for (std::string& s : text_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

void prepareProcess(void (*handler)(int)) {
    g_umask = ::umask(0);
    ::umask(g_umask);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

std::ptrdiff_t writeSome(int fd, const char* data, std::size_t size) {
    return static_cast<std::ptrdiff_t>(::write(fd, data, size));
}

std::tm utcCalendar(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

void holdOwnConsole() {}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

Target outputTarget(const std::string& path) {
    std::string file = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0)
            return {hops == 0 ? TargetKind::Missing : TargetKind::BrokenLink, file};
        if (S_ISDIR(st.st_mode)) return {TargetKind::Directory, file};
        if (S_ISREG(st.st_mode)) return {TargetKind::Regular, file};
        if (!S_ISLNK(st.st_mode)) return {TargetKind::InPlace, path};
        if (descriptorLink(file)) return {TargetKind::InPlace, path};
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, ' ');
        const ssize_t n = ::readlink(file.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size())
            return {TargetKind::BrokenLink, file};
        to.resize(static_cast<std::size_t>(n));
        const auto slash = file.rfind('/');
        file =
            to.front() == '/' || slash == std::string::npos ? to : file.substr(0, slash + 1) + to;
    }
    return {TargetKind::BrokenLink, path};  // a loop
}

int openInPlace(const std::string& path) {
    // A regular file behind a standard stream (/dev/stdout of `>> log`) is added to, as the
    // shell opened it, never cut.
    struct stat st {};
    const int append = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? O_APPEND : 0;
    // A FIFO without a reader waits here; a signal ends the wait with EINTR.
    return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | append);
}

int createTemporary(std::string& pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return -1;
    ::fchmod(fd, 0666 & ~g_umask);
    return fd;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool syncFiles(const std::vector<std::string>& paths) {
#ifdef __linux__
    constexpr std::size_t kOneByOne = 8;  // more than this: the file system's at once
#else
    constexpr std::size_t kOneByOne = SIZE_MAX;
#endif
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const int fd = ::open(paths[i].c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
#ifdef __linux__
        const bool all = paths.size() > kOneByOne;
        const bool synced = (all ? ::syncfs(fd) : ::fsync(fd)) == 0;
#else
        const bool all = false;
        const bool synced = ::fsync(fd) == 0;
#endif
        ::close(fd);
        if (!synced) return false;
        if (all) return true;
    }
    return true;
}

bool syncDirectory(const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::intptr_t lockFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error == EAGAIN ? EWOULDBLOCK : error;
        return -1;
    }
    return fd;
}

void releaseFolder(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

void removeDirectory(const std::string& path) { ::rmdir(path.c_str()); }

}  // namespace rbs::cli::platform
