// SPDX-License-Identifier: MIT
// win32_platform.cpp - platform.h on Windows.
//
// Files are made and renamed through their UTF-16 names. A temporary is created with
// CREATE_NEW, so that it is never one that was there. The console's output code page is set
// to UTF-8 while the command runs and given back at its end; escape sequences are turned on
// for the console (Windows 10 and later), and a console that refuses them gets no progress
// bar.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform.h"
#include "win32_text.h"

namespace rbs::cli::platform {

// Gives the command its process set-up, console handling and file operations through Win32 calls.
// Paths come in as narrow strings and are widened at each call; most failures are turned into an
// errno value with a -1 or false result, so callers need not know Windows' error codes.
// prepareProcess() comes before output, since it sets the stream modes and the console page that
// restore_console() puts back at exit. Handles either become C file descriptors, which then own
// them, or, for the folder lock, travel as an integer until releaseFolder().
const char* const kManual = "rbs.txt";

namespace {

UINT g_consoleOutputPage = 0;  // the console's page before the command, 0 when none

void restore_console() {
    if (g_consoleOutputPage != 0) SetConsoleOutputCP(g_consoleOutputPage);
}

// GetConsoleMode fails for a file or a pipe, which so counts as no terminal. Asking has an effect:
// the escape mode is switched on if it was off, and stays on.
bool takes_escapes(HANDLE handle) {
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

// Parses the process's UTF-16 command line anew, because argv has already been through the ANSI
// code page and may have lost characters. argv serves only if that parsing fails.
Arguments::Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        text_.assign(argv, argv + argc);
    } else {
        for (int i = 0; i < count; ++i) text_.push_back(rbs::narrow(wide[i]));
        LocalFree(wide);
    }
    // Only once text_ is complete: growing the vector moves its strings, and a short string's
    // characters move with it, which would leave earlier pointers dangling.
    for (std::string& s : text_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
}

void prepareProcess(void (*handler)(int)) {
    // In text mode the C library would write each \n as \r\n and alter the output's bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const UINT page = GetConsoleOutputCP();
    if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        g_consoleOutputPage = page;
        std::atexit(&restore_console);
    }
    for (int sig : {SIGINT, SIGTERM}) std::signal(sig, handler);
}

std::ptrdiff_t writeSome(int fd, const char* data, std::size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD written = 0;
    // WriteFile counts in 32 bits, so one call writes 1 GiB at most: of 3 GiB asked for, the
    // caller gets back no more than 1 GiB and must go on from there.
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (handle == INVALID_HANDLE_VALUE || !WriteFile(handle, data, chunk, &written, nullptr)) {
        errno = handle == INVALID_HANDLE_VALUE ? EBADF : rbs::errnoOf(GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(written);
}

std::tm utcCalendar(std::time_t t) {
    std::tm tm{};
    gmtime_s(&tm, &t);
    return tm;
}

void holdOwnConsole() {
    DWORD processes[2];
    // A count of 1 means this process is alone on its console, whose window would vanish with it.
    // Two slots are enough, as a longer list still returns a count other than 1.
    if (GetConsoleProcessList(processes, 2) != 1) return;  // cmd's, or none at all
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    std::fputs("Press a key to close this window.", stderr);
    std::fflush(stderr);
    // Drops keys typed earlier, which would otherwise end the wait at once.
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        // Key releases, mouse and focus events do not count.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

bool isTerminal(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && takes_escapes(handle);
}

Target outputTarget(const std::string& path) {
    const std::wstring wide = rbs::widenPath(path);
    // A device (NUL, CON, COM1) has no attributes to ask for on every version: its handle
    // says what it is.
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        // Any other error, such as a denied or locked file, means that something is there, so it
        // is not reported as missing.
        return {missing ? TargetKind::Missing : TargetKind::Regular, path};
    }
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return {TargetKind::InPlace, path};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {TargetKind::Directory, path};
    return {TargetKind::Regular, path};
}

int openInPlace(const std::string& path) {
    HANDLE file =
        CreateFileW(rbs::widenPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = rbs::errnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
    // The descriptor takes the handle over only on success; until then it has to be closed here.
    if (fd < 0) CloseHandle(file);
    return fd;
}

int createTemporary(std::string& pattern) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 next(entropy());
    // The last six characters are overwritten, so pattern must have at least six; on success it
    // holds the name of the file made.
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = at; i < pattern.size(); ++i)
            pattern[i] = kLetters[next() % (sizeof kLetters - 1)];
        // Shared for writing too: a writer that makes its file itself (xlsx) opens the
        // temporary again by its name while the output holds it.
        HANDLE file = CreateFileW(rbs::widenPath(pattern).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // Only a name already taken is worth another draw; other errors would come back for
            // every name.
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            errno = rbs::errnoOf(error);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
        if (fd < 0) CloseHandle(file);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(rbs::widenPath(from).c_str(), rbs::widenPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING))
        return true;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails and ends up here.
    errno = rbs::errnoOf(GetLastError());
    return false;
}

bool syncFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        // FlushFileBuffers needs a handle opened for writing, though nothing is written.
        HANDLE file = CreateFileW(rbs::widenPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool synced = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
        // Read before CloseHandle, which may change the last error.
        if (!synced) errno = rbs::errnoOf(GetLastError());
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (!synced) return false;
    }
    return true;
}

// Flushes nothing and reports success for any path.
bool syncDirectory(const std::string&) { return true; }

// Locks a hidden file inside the folder in place of the folder itself. The file goes away when its
// last handle closes, even if the process dies. Sharing for deletion is needed for a second
// process to open it at all and so reach the lock.
std::intptr_t lockFolder(const std::string& path) {
    HANDLE file =
        CreateFileW(rbs::widenPath(path + "\\.rbs-lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = rbs::errnoOf(GetLastError());
        return -1;
    }
    OVERLAPPED at{};
    // Locks one byte at offset 0, which may lie past the end of an empty file, and fails at once
    // instead of waiting.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        // EWOULDBLOCK tells a lock held elsewhere from a real failure.
        errno = error == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : rbs::errnoOf(error);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

// Closing the handle gives up the lock too.
void releaseFolder(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

void removeFile(const std::string& path) { DeleteFileW(rbs::widenPath(path).c_str()); }

// Removes an empty directory only; as in removeFile(), a failure is not reported.
void removeDirectory(const std::string& path) { RemoveDirectoryW(rbs::widenPath(path).c_str()); }

}  // namespace rbs::cli::platform
