// SPDX-License-Identifier: MIT
// block_file.h - thin wrappers over the host's file handle operations.
//
// The filter never opens, reads or positions a file by itself: every file is a host BlockFile
// (vs_rbs.h) whose first words are its operation slots. These routines call one slot each and
// turn the host's answer into 0 or -1; no host result value is passed on.
//
// A sibling is opened through the parent handle's open slot: first by the name as given
// (directory part included), then, when that fails, by its base name beside the parent's file.
#ifndef RBS_FILTER_IO_BLOCK_FILE_H
#define RBS_FILTER_IO_BLOCK_FILE_H

#include <cstdint>

#include "vs_rbs.h"

// Opens name as a sibling of parent's file; VW_BLOCK_FAILED when it cannot. mode is unused.
BlockFile VwBlockOpen(BlockFile parent, const char* name, uint16_t mode);
// Reads at most count bytes; stores how many through got (also after a failure). 0 or -1.
int32_t VwBlockRead(BlockFile handle, void* buffer, uint16_t count, uint16_t* got);
int32_t VwBlockSeek(BlockFile handle, uint32_t position, uint16_t mode);
// The handle's absolute position, or 0xFFFFFFFF when the host fails.
uint32_t VwBlockTell(BlockFile handle);
int32_t VwBlockClose(BlockFile handle);

#endif  // RBS_FILTER_IO_BLOCK_FILE_H
