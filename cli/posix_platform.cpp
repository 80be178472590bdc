// SPDX-License-Identifier: MIT
// posix_platform.cpp - platform.h on POSIX systems.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace rbscli::platform {

const char* const kManual = "man rbs";

Arguments::Arguments(int argc, char** argv) : text_(argv, argv + argc) {
    for (std::string& s : text_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

void prepareProcess(void (*handler)(int)) {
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

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

int createTemporary(std::string& pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return -1;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

void removeDirectory(const std::string& path) { ::rmdir(path.c_str()); }

}  // namespace rbscli::platform
