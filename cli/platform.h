// SPDX-License-Identifier: MIT
// platform.h - what the command needs of its system beyond the C++ library: its arguments,
// the standard streams, signals, and the file operations of OutputSet. POSIX systems in
// posix_platform.cpp, Windows in win32_platform.cpp.
//
// Names are UTF-8 on every system. On Windows the arguments are taken from the UTF-16
// command line, standard output and error are binary (the bytes written are the bytes that
// arrive, "\n" included, as on POSIX systems), and a console shows UTF-8.
#ifndef RBS_CLI_PLATFORM_H
#define RBS_CLI_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace rbs::cli::platform {

// Where the manual is, for a help text to point to: "man rbs"; on Windows "rbs.txt", the
// manual as text in the release archive, beside rbs.exe.
extern const char* const kManual;

// The command line in UTF-8, as main's argc and argv.
class Arguments {
public:
    Arguments(int argc, char** argv);
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

// Sets up standard output and error (above) and calls handler for an interrupt (Ctrl-C;
// SIGINT, SIGTERM, SIGHUP on POSIX systems, where SIGPIPE is ignored: a closed pipe comes
// back as EPIPE).
void prepareProcess(void (*handler)(int));
// When the process is alone in its console window (Windows opened one for it: Explorer
// started it, not cmd), asks for a key and waits for it, so that the window stays until the
// user has read it; elsewhere (and on POSIX systems, whose terminals outlive a program) it
// returns at once.
void holdOwnConsole();
// Whether fd is a terminal that takes the progress bar's escape sequences.
bool isTerminal(int fd);

// Writes at most size bytes to fd: how many, or -1 with errno set (EPIPE when the reader of
// a pipe has gone, EINTR for an interrupted write).
std::ptrdiff_t writeSome(int fd, const char* data, std::size_t size);

// The calendar time of t in UTC (gmtime_r; gmtime_s on Windows).
std::tm utcCalendar(std::time_t t);

// What an output path names, as OutputSet treats it (output.h): nothing there; a folder; a
// regular file, replaced by a rename; something written in place (a device such as
// /dev/null or NUL, a FIFO, a standard stream such as /dev/stdout); or a symbolic link that
// leads to nothing. A symbolic link is followed: `file` is the path of what it leads to (the
// path itself when it is no link), and a link into the process's own descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is a standard stream whatever that is.
enum class TargetKind { Missing, Directory, Regular, InPlace, BrokenLink };
struct Target {
    TargetKind kind = TargetKind::Missing;
    std::string file;
};
Target outputTarget(const std::string& path);
// Opens for writing, in place, a target of TargetKind::InPlace (a FIFO waits for its
// reader): its descriptor, or -1 with errno set.
int openInPlace(const std::string& path);
// Creates a new file from pattern, whose last six characters are "XXXXXX" and are replaced,
// readable and writable as a new file of the user's would be (the mode the umask, read once
// by prepareProcess, leaves). Its descriptor, or -1 with errno set.
int createTemporary(std::string& pattern);
// Renames from to to, replacing a file that is there; false with errno set.
bool replaceFile(const std::string& from, const std::string& to);
// Makes the bytes of the files at paths durable (fsync; FlushFileBuffers on Windows); false
// with errno set. Many files of one folder are synced by one syncfs on Linux: an export of
// tens of thousands of tables would spend minutes in a journal commit per file.
bool syncFiles(const std::vector<std::string>& paths);
// Makes the names in the folder durable (a rename or a new file in it); false with errno
// set. Windows keeps a folder's names with the file system's own journal: nothing to do.
bool syncDirectory(const std::string& path);
// Takes the lock of an output folder, held until releaseFolder or the process's end (the
// kernel drops it with a killed process): a handle, or -1 with errno EWOULDBLOCK when
// another process holds it, or another errno. flock on the folder itself; on Windows
// LockFileEx on FOLDER\.rbs-lock, a file that goes with its last handle.
std::intptr_t lockFolder(const std::string& path);
void releaseFolder(std::intptr_t handle);
void removeFile(const std::string& path);
void removeDirectory(const std::string& path);

}  // namespace rbs::cli::platform

#endif  // RBS_CLI_PLATFORM_H
