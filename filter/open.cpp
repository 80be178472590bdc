// SPDX-License-Identifier: MIT
// open.cpp - opening and closing a database.
//
// The host opens the data file (the digit 2, five characters from the end of its name) and
// hands the filter a stream over it. The structure file's name differs in that one digit
// (1); it is opened through the data file's own handle, by the edited name first and then
// by its base name beside the data file. After a failed open nothing is left open, and a
// null name, info or stream is refused as a name that fails the test is.
#include <cstring>

#include "catalog/catalog.h"
#include "io/char_stream.h"
#include "vs_rbs.h"
#include "vs_rbs_proc.h"

namespace {

int rbs_open_up(const char* name, RbsProc* proc) {
    CharStream* opened = VwCharBlockOpen(proc->work.dataFile, name, 0);
    if (opened == kStreamFailed) return -1;
    proc->work.structFile = opened;
    return 0;
}

// Cleared after the close, so that a close without an open structure file does nothing.
int rbs_close_up(RbsProc* proc) {
    if (proc->work.structFile != nullptr) VwCharBlockClose(proc->work.structFile);
    proc->work.structFile = nullptr;
    return 0;
}

const VwRbsIdEntry* file_type(uint16_t fileId) {
    for (const VwRbsIdEntry& entry : VwRbsId)
        if (entry.typeCode == RBS_TYPE_CODE && entry.fileId == fileId) return &entry;
    return nullptr;
}

}  // namespace

extern "C" {

int32_t VwStreamOpen(CharStream* stream, uint16_t fileId, const char* name, FilterInfo* info,
                     RbsProc* proc) {
    std::memset(proc, 0, VW_CLEARED_SIZE);  // routines and user words survive

    const VwRbsIdEntry* type = file_type(fileId);
    if (type == nullptr) return VW_OPEN_NOT_THIS_FORMAT;
    // Nothing to fill, no name to test, or no data file to read (VwLocalUp made no stream).
    if (info == nullptr || name == nullptr || stream == nullptr) return VW_OPEN_NOT_THIS_FORMAT;
    info->typeCode = type->typeCode;
    info->one = 1;
    std::memcpy(info->name, type->name, sizeof info->name);

    proc->work.dataFile = stream;

    // The digit is the fifth character from the end, or the first of a shorter name.
    const size_t length = strnlen(name, kFileNameSize);
    if (length == 0 || length >= kFileNameSize) return VW_OPEN_NOT_THIS_FORMAT;
    std::memcpy(proc->fileName, name, length + 1);
    char& digit = proc->fileName[length >= 5 ? length - 5 : 0];
    if (digit != '2') return VW_OPEN_NOT_THIS_FORMAT;
    digit = '1';

    if (rbs_open_up(proc->fileName, proc) != 0) return VW_OPEN_NO_STRUCTURE;
    if (get_field_info(proc) != 0 || get_table_info(proc) != 0) {
        rbs_close_up(proc);
        return VW_OPEN_NOT_THIS_FORMAT;
    }
    return VW_OK;
}

void VwStreamClose(CharStream* /*stream*/, RbsProc* proc) { rbs_close_up(proc); }

}  // extern "C"
