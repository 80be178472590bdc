// SPDX-License-Identifier: MIT
// field_defs.cpp - the field definitions handed to the host before a section's records.
//
// One FieldDef per column, in column order, between SoBeginFields and SoEndFields. Each is
// built from the column's loaded type and width and the settings block's display data. The
// bytes the filter gives no value (bytes 2 and 3, the fields a type does not use and the name
// after its NUL) are zero, so that every build hands the host the same 60 bytes.
#include <cstring>

#include "catalog/catalog.h"
#include "io/char_stream.h"
#include "output.h"

namespace {

void describe(FieldDef& def, const RbsColumn& column, const RbsWork& w) {
    def.width = column.width;
    // The stored characters up to their NUL, trailing blanks included.
    std::memcpy(def.name, column.name, strnlen(column.name, 8));
    def.alignment = 1;
    switch (column_kind(column.type)) {
        case ColumnKind::Integer: def.storage = FIELD_STORAGE_INT32; break;
        case ColumnKind::Real: def.storage = FIELD_STORAGE_REAL; break;
        case ColumnKind::Date:
            def.storage = FIELD_STORAGE_INT32;
            def.display = 6;
            def.displayFlags = w.dateFlags;
            def.option = w.dateOption;
            break;
        case ColumnKind::Time:
            def.storage = FIELD_STORAGE_UINT32;
            def.display = 7;
            def.displayFlags = 0x40000;
            def.option = 4096;
            break;
        case ColumnKind::Money:
            def.storage = FIELD_STORAGE_BCD;
            def.display = 1;
            def.displayFlags = 8;
            def.option = w.moneyOption;
            break;
        case ColumnKind::Double: def.storage = FIELD_STORAGE_DOUBLE; break;
        case ColumnKind::Note:
            def.storage = FIELD_STORAGE_TEXT;
            def.alignment = 0;
            break;
        default:  // text, and any code the record reader also reads as text
            def.storage = FIELD_STORAGE_TEXT;
            def.alignment = 0;
            def.width = def.width < 8 ? 8 : def.width > 40 ? 40 : def.width;
            break;
    }
}

}  // namespace

void SetUpCellWidths(RbsProc* proc) {
    CharStream* data = proc->work.dataFile;
    const uint32_t position = VwCharTell(data);
    so_begin_fields(proc);
    const int columns = proc->section.columnCount < kMaxColumns ? proc->section.columnCount
                                                                : kMaxColumns;
    for (int c = 0; c < columns; ++c) {
        FieldDef def{};
        def.size = sizeof(FieldDef);
        describe(def, proc->section.columns[c], proc->work);
        so_field_def(proc, &def);
    }
    so_end_fields(proc);
    VwCharSeek(data, position, VW_SEEK_SET);
}
