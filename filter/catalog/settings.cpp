// SPDX-License-Identifier: MIT
// settings.cpp - the structure file's header block and settings block.
//
// Header block, the file's first 512 bytes (other bytes unused):
//   offset  6  u16  byte position of the settings block, used as stored
//   offset 14  u16  byte position of the table directory, plus 1
//   offset 16  u16  byte position of the column directory, plus 1
//   offset 50  u16  number of entries in the table directory
//
// Settings block, 512 bytes at that position (other bytes unused):
//   offset 27  30 chars  date picture, blank-padded
//   offset 57, 59, 61    three option bytes, 1 to 3 each
//   offset 63  20 chars  time picture, blank-padded (the 20th is not used)
//   offset 99  u8        money option
//
// From these come the display data the host receives with date, time and money columns.
// A header block that ends before its last field used is no header: the open fails. A
// settings block the file does not hold reads as zeros (every setting's fallback).
#include <cstring>

#include "catalog/catalog.h"
#include "io/block_file.h"
#include "io/char_stream.h"
#include "io/little_endian.h"

namespace {

// The header block's rows.
constexpr BlockField kSettingsPos{6, 2};
constexpr BlockField kTableDirPos{14, 2};
constexpr BlockField kColumnDirPos{16, 2};
constexpr BlockField kTableCount{50, 2};

// The settings block's rows.
constexpr BlockField kDatePicture{27, 30};
constexpr BlockField kTimePicture{63, 20};
constexpr BlockField kMoneyOption{99, 1};

struct OptionByte {
    BlockField field;
    int shift;  // values 1 to 3 are shifted into dateOption by this much; others add nothing
};
constexpr OptionByte kOptionBytes[] = {{{57, 1}, 6}, {{59, 1}, 3}, {{61, 1}, 9}};

static_assert(fits(kSettingsPos, kBlockSize) && fits(kTableDirPos, kBlockSize) &&
              fits(kColumnDirPos, kBlockSize) && fits(kTableCount, kBlockSize));
static_assert(fits(kDatePicture, kBlockSize) && fits(kTimePicture, kBlockSize) &&
              fits(kMoneyOption, kBlockSize));
static_assert(fits(kOptionBytes[0].field, kBlockSize) && fits(kOptionBytes[1].field, kBlockSize) &&
              fits(kOptionBytes[2].field, kBlockSize));
static_assert(kDatePicture.size == sizeof(RbsWork::datePicture) &&
              kTimePicture.size == sizeof(RbsWork::timePicture));

uint32_t date_flags(const uint8_t* picture) {
    int years = 0, months = 0, days = 0;
    int separator = -1;
    for (int i = 0; i < kDatePicture.size; ++i) {
        const uint8_t c = picture[i];
        if (c == 'Y') ++years;
        else if (c == 'M') ++months;
        else if (c == 'D') ++days;
        else if (separator < 0 && c != '\0') separator = c;
    }
    uint32_t flags = 0;
    if (days > 0) flags |= 0x200000;
    if (months >= 3) flags |= 0x2000;
    else if (months > 0) flags |= 0x4000;
    if (years >= 4) flags |= 0x8000;
    else if (years > 0) flags |= 0x10000;
    switch (separator) {
        case '/': flags |= 0x100; break;
        case '-': flags |= 0x200; break;
        case '.': flags |= 0x400; break;
        case ' ': flags |= 0x800; break;
        default: break;
    }
    return flags;
}

// The width of a picture: its length without trailing blanks, or fallback when fewer than
// three characters remain. Only the blank ends the scan; a NUL counts as a character.
int16_t picture_width(const char* picture, int last, int16_t fallback) {
    int i = last;
    while (i > 0 && picture[i] == ' ') --i;
    return i >= 2 ? static_cast<int16_t>(i + 1) : fallback;
}

}  // namespace

int get_field_info(RbsProc* proc) {
    RbsWork& w = proc->work;
    const uint8_t* block = w.blockBuf;

    myread(w.structFile, proc);  // just opened: the handle stands at the header block
    if (w.blockGot < kTableCount.offset + kTableCount.size) return -1;
    const uint16_t settingsPos = le_u16(block + kSettingsPos.offset);
    w.tableDirPos = uint32_t{le_u16(block + kTableDirPos.offset)} - 1;
    w.columnDirPos = uint32_t{le_u16(block + kColumnDirPos.offset)} - 1;
    w.tableCount = le_u16(block + kTableCount.offset);

    if (VwBlockSeek(w.structFile->block, settingsPos, VW_SEEK_SET) != 0) return -1;
    myread(w.structFile, proc);

    w.dateFlags = date_flags(block + kDatePicture.offset);
    std::memcpy(w.datePicture, block + kDatePicture.offset, sizeof w.datePicture - 1);
    w.datePicture[sizeof w.datePicture - 1] = '\0';
    w.dateWidth = picture_width(w.datePicture, 28, 15);

    w.dateOption = 0;
    for (const OptionByte& option : kOptionBytes) {
        const uint8_t value = block[option.field.offset];
        if (value >= 1 && value <= 3) w.dateOption |= static_cast<uint16_t>(value << option.shift);
    }

    std::memcpy(w.timePicture, block + kTimePicture.offset, sizeof w.timePicture - 1);
    w.timePicture[sizeof w.timePicture - 1] = '\0';
    w.timeWidth = picture_width(w.timePicture, 18, 12);

    w.moneyOption = block[kMoneyOption.offset];
    return 0;
}
