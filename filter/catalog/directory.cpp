// SPDX-License-Identifier: MIT
// directory.cpp - the table and column directories: loading one user table's catalog.
//
// Table directory: tableCount entries of 42 bytes from tableDirPos (other bytes unused):
//   offset  0  8 chars  table name, blank-padded
//   offset 26  u16      number of columns
//   offset 28  u16      number of rows; 65535 (FF FF) marks an entry to pass over
//   offset 32  u32      data-file position of the table's first record header
//   offset 40  i16      number of the table's first column in the column directory, from 1
//
// Column directory: 18-byte entries from columnDirPos, a table's columns consecutive:
//   offset  0  8 chars  column name, blank-padded
//   offset 10  i16      type code (its sign carries no meaning)
//   offset 12  i16      width
//
// Each directory entry examined costs one seek and one block read. The column window
// advances by 504 bytes (28 entries) so that every block begins with a whole entry; it is
// read again after every 28th column, also after the last.
//
// The system tables (VwRbsInit) and the entries marked to pass over are never shown. A table
// of more than kMaxColumns columns is loaded with its first kMaxColumns.
//
// An entry is one only when a read of the file delivered it: the structure file that ends
// before a table directory entry ends the tables there (catalogEnd says why), and one that
// ends inside the column directory leaves the table the columns it holds (storedColumns
// keeps the count the entry gives). So nothing is made of bytes the file does not have.
#include <cstring>

#include "catalog/catalog.h"
#include "io/block_file.h"
#include "io/char_stream.h"
#include "io/little_endian.h"

namespace {

// A table directory entry's rows.
constexpr int kTableEntrySize = 42;
constexpr BlockField kTableName{0, 8};
constexpr BlockField kTableColumns{26, 2};
constexpr BlockField kTableRows{28, 2};
constexpr BlockField kTableFirstRecord{32, 4};
constexpr BlockField kTableFirstColumn{40, 2};

// A column directory entry's rows.
constexpr int kColumnEntrySize = 18;
constexpr BlockField kColumnName{0, 8};
constexpr BlockField kColumnType{10, 2};
constexpr BlockField kColumnWidth{12, 2};

constexpr int kColumnWindow = 504;  // 28 whole column entries of a 512-byte block
constexpr int kColumnEntryUsed = kColumnWidth.offset + kColumnWidth.size;
constexpr int kSystemTableCount = 14;

// An entry is read from the first byte of a block; the column window holds whole entries.
static_assert(kTableEntrySize <= kBlockSize && kColumnWindow <= kBlockSize &&
              kColumnWindow % kColumnEntrySize == 0);
static_assert(fits(kTableName, kTableEntrySize) && fits(kTableColumns, kTableEntrySize) &&
              fits(kTableRows, kTableEntrySize) && fits(kTableFirstRecord, kTableEntrySize) &&
              fits(kTableFirstColumn, kTableEntrySize));
static_assert(fits(kColumnName, kColumnEntrySize) && fits(kColumnType, kColumnEntrySize) &&
              fits(kColumnWidth, kColumnEntrySize));
static_assert(kTableName.size == sizeof(RbsSave::tableName) - 1 &&
              kColumnName.size == sizeof(RbsColumn::name) - 1);

bool is_system_table(const char* name) {
    for (int k = 0; k < kSystemTableCount; ++k)
        if (std::memcmp(name, VwRbsInit + 9 * k, 8) == 0) return true;
    return false;
}

// The column's type and width as the decoders and field definitions use them.
void normalise(RbsColumn& column, const RbsWork& w) {
    switch (column_kind(column.type)) {
        case ColumnKind::Integer: column.width = 10; break;
        case ColumnKind::Real: column.width = 8; break;
        case ColumnKind::Text:  // text fields are an even number of bytes long
            if ((column.width & 1) != 0 && column.width != INT16_MAX) ++column.width;
            break;
        case ColumnKind::Date: column.width = w.dateWidth; break;
        case ColumnKind::Time: column.width = w.timeWidth; break;
        case ColumnKind::Money: column.width = 15; break;
        case ColumnKind::Double: column.width = 15; break;
        case ColumnKind::Note: column.width = 25; break;
        default:  // every other code is read as text
            column.type = static_cast<int16_t>(ColumnKind::Text);
            column.width = 15;
            break;
    }
}

bool seek_and_read(RbsProc* proc, uint32_t position) {
    CharStream* file = proc->work.structFile;
    if (VwBlockSeek(file->block, position, VW_SEEK_SET) != 0) return false;
    myread(file, proc);
    return true;
}

}  // namespace

int get_table_info(RbsProc* proc) {
    RbsSave& save = proc->save;
    RbsSection& section = proc->section;
    const RbsWork& w = proc->work;
    const uint8_t* block = w.blockBuf;

    section.catalogEnd = kCatalogWhole;
    for (;;) {
        // Also ends a search that starts outside the directory (a foreign save block).
        if (save.tableIndex >= w.tableCount) return -1;
        section.sectionTable = save.tableIndex;
        if (!seek_and_read(proc, w.tableDirPos + uint32_t{kTableEntrySize} * save.tableIndex))
            return -1;
        if (w.blockGot < kTableEntrySize) {
            section.catalogEnd = kCatalogDirectoryCut;
            return -1;
        }
        std::memcpy(save.tableName, block + kTableName.offset, kTableName.size);
        save.tableName[kTableName.size] = '\0';
        section.rowCount = le_u16(block + kTableRows.offset);
        if (!is_system_table(save.tableName) && section.rowCount != kRowCountPassOver) break;
        ++save.tableIndex;
    }

    const uint16_t storedColumns = le_u16(block + kTableColumns.offset);
    section.storedColumns = storedColumns;
    section.columnCount = storedColumns < kMaxColumns ? storedColumns : kMaxColumns;
    save.nextRecordPos = le_u32(block + kTableFirstRecord.offset);
    const int32_t firstColumn = static_cast<int16_t>(le_u16(block + kTableFirstColumn.offset));

    uint32_t position =
        w.columnDirPos + static_cast<uint32_t>(firstColumn - 1) * uint32_t{kColumnEntrySize};
    if (!seek_and_read(proc, position)) return -1;
    int offset = 0;
    for (int c = 0; c < section.columnCount; ++c) {
        if (offset + kColumnEntryUsed > w.blockGot) {  // the file ends before this entry
            section.columnCount = static_cast<uint16_t>(c);
            break;
        }
        RbsColumn& column = section.columns[c];
        const uint8_t* entry = block + offset;
        std::memcpy(column.name, entry + kColumnName.offset, kColumnName.size);
        column.name[kColumnName.size] = '\0';
        column.type = static_cast<int16_t>(le_u16(entry + kColumnType.offset));
        column.width = static_cast<int16_t>(le_u16(entry + kColumnWidth.offset));
        normalise(column, w);
        offset += kColumnEntrySize;
        if (offset == kColumnWindow) {
            position += kColumnWindow;
            if (!seek_and_read(proc, position)) return -1;
            offset = 0;
        }
    }
    return 0;
}
