// SPDX-License-Identifier: MIT
// catalog.h - reading the structure file: the catalog of the database.
//
// The structure file (the database file whose name carries the digit 1) is read only in
// whole 512-byte blocks, straight from the handle of its stream (structFile->block), into
// the instance record's blockBuf. Every number in it is little-endian.
//
//   myread          the one block reader (block.cpp)
//   get_field_info  the header block and the settings block (settings.cpp)
//   get_table_info  the table and column directories (directory.cpp)
//   SetUpCellWidths the field definitions handed to the host (field_defs.cpp)
#ifndef RBS_FILTER_CATALOG_CATALOG_H
#define RBS_FILTER_CATALOG_CATALOG_H

#include <cstdint>

#include "vs_rbs_proc.h"

// One row of a block's layout: where a field lies and how many bytes it takes.
struct BlockField {
    int offset;
    int size;
};

// True when the field lies wholly inside a record of extent bytes.
constexpr bool fits(BlockField field, int extent) {
    return field.offset >= 0 && field.size > 0 && field.offset + field.size <= extent;
}

// Reads the next 512 bytes of stream's handle into blockBuf, in as many reads as the host
// takes to deliver them: 0, or -1 when a host's read fails. work.blockGot is how many were
// delivered; the bytes after them are zero.
int myread(CharStream* stream, RbsProc* proc);

// Reads the header and settings blocks of the freshly opened structure file and sets the
// directory positions, tableCount and the display settings. 0, or -1 when the header block
// is not all there or the settings block cannot be reached.
int get_field_info(RbsProc* proc);

// Loads the first user table at or after save.tableIndex into the save and section blocks.
// 0, or -1 when no user table is left, a directory position cannot be reached or the
// structure file ends before the next directory entry (section.catalogEnd says so). Only
// the column entries the file holds are loaded.
int get_table_info(RbsProc* proc);

// Announces one field definition per column of the current table.
void SetUpCellWidths(RbsProc* proc);

#endif  // RBS_FILTER_CATALOG_CATALOG_H
