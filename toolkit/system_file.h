// SPDX-License-Identifier: MIT
// system_file.h - the few system calls a BlockFile handle (block_file.cpp) stands on: open,
// kind, read at an offset, size and close of a file, over POSIX descriptors
// (posix_block_file.cpp) or Win32 file handles (win32_block_file.cpp).
//
// Names are UTF-8. Every failure sets errno (Windows' reasons are mapped, win32_text.h), so
// that block_file.cpp reports the same values on every system.
#ifndef RBS_TOOLKIT_SYSTEM_FILE_H
#define RBS_TOOLKIT_SYSTEM_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rbs::system_file {

// A descriptor on POSIX systems, a HANDLE on Windows.
using File = std::intptr_t;

// Opens whatever path names, read-only; false with errno set. Never waits for a FIFO or a
// device to open.
bool open(const std::string& path, File* file);
// Whether the open file is a regular file (not a folder, a FIFO, a device or a pipe).
bool isRegular(File file);
// Reads from offset until size bytes are placed or the file ends; *got is the count placed,
// also when a read fails (false, errno set).
bool readAt(File file, uint64_t offset, char* buffer, std::size_t size, std::size_t* got);
// The file's size in bytes; false with errno set.
bool size(File file, uint64_t* bytes);
// false when the system reports a failure; the file is closed either way.
bool close(File file);
// The path of name in directory, as the sibling open asks whether something has that name.
std::string join(const std::string& directory, std::string_view name);

}  // namespace rbs::system_file

#endif  // RBS_TOOLKIT_SYSTEM_FILE_H
