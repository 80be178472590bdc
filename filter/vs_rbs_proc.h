// SPDX-License-Identifier: MIT
// vs_rbs_proc.h - the instance record: everything the filter knows about one open database.
//
// The host allocates the record through VwAllocProc and passes it to every routine. Three of
// its stretches are seen from outside, at places that hold on every build:
//
//   bytes    0 ..   27  RbsSave     where reading stands; the host copies it out and back
//   bytes   28 .. 2839  RbsSection  the current table's catalog; copied out and back too
//   bytes 4134 .. 4259  the init-data area (the last 126 bytes of fileName); never read
//   byte  4260          soRoutines on a 32-bit build (4264 with 8-byte pointers, the next
//                       aligned place); VwStreamOpen zeroes exactly the bytes before 4260
//
// The work fields between the two blocks and fileName are the filter's own and may be laid
// out freely. The host only ever copies the two blocks as opaque bytes, so their fields are
// in the machine's byte order; a block from another machine is simply another table and
// position, which the reader checks before it trusts (CheckCurTable and the stream routines).
//
// The counts recordsRead, tableIndex, sectionTable, columnCount, rowCount and tableCount are
// unsigned 16-bit: a stored row count of 32768 to 65534 is that many rows, and 65535 marks a
// directory entry that is passed over.
#ifndef RBS_FILTER_VS_RBS_PROC_H
#define RBS_FILTER_VS_RBS_PROC_H

#include <cstddef>
#include <cstdint>

#include "vs_rbs.h"

inline constexpr int kMaxColumns = VW_MAX_COLUMNS;
inline constexpr int kBlockSize = 512;           // the structure file is read in these
inline constexpr int kTextSegmentMax = SO_TEXT_SEGMENT_MAX;
inline constexpr int kFileNameSize = VW_FILE_NAME_SIZE;
inline constexpr uint16_t kRowCountPassOver = 65535;  // stored FF FF

struct RbsColumn {
    char name[9];   // the 8 stored characters and a NUL
    int16_t type;   // the stored code, sign included; readers take its absolute value
    int16_t width;  // text: the field's length in bytes; other types: a display width
};

// The column types, by the absolute value of their stored code. The sign of a code carries
// no meaning; every code outside 1 to 8 is read as text.
enum class ColumnKind : int { Integer = 1, Real, Text, Date, Time, Money, Double, Note };

inline constexpr ColumnKind column_kind(int16_t type) {
    return static_cast<ColumnKind>(type < 0 ? -int{type} : int{type});
}

struct RbsSave {
    uint32_t seekPos;         // kept by VwStreamTell for VwStreamSeek
    uint16_t recordsRead;     // records of the current table read so far
    uint32_t nextRecordPos;   // the record header where the next chain walk starts
    uint16_t tableIndex;      // current table in the table directory, from 0
    char tableName[9];        // its 8 stored characters and a NUL
    uint32_t recordStartPos;  // first field of the record to read next
};

// What a table's catalog lacks, for a host that wants to say so (the toolkit's damage record):
// storedColumns beside columnCount, and catalogEnd after a search that found no table.
enum : uint16_t {
    kCatalogWhole = VW_CATALOG_WHOLE,
    kCatalogDirectoryCut = VW_CATALOG_DIRECTORY_CUT,  // the structure file ends in the directory
};

struct RbsSection {
    uint16_t sectionTable;  // the table index whose catalog this block holds
    uint16_t columnCount;   // at most kMaxColumns, and only columns the structure file holds
    uint16_t rowCount;      // as the directory entry gives it
    RbsColumn columns[kMaxColumns];
    uint16_t storedColumns;  // as the directory entry gives it
    uint16_t catalogEnd;     // kCatalogWhole, or why the last search found no table
    uint8_t reserved[2];
};

// How the record reader takes each column of the current table, worked out once per read
// rather than for every field (stream/record_plan.h). Its steps end with a step 0.
struct RecordPlan {
    uint8_t steps[kMaxColumns + 1];  // a RecordStep per column, then RecordStep::End
    uint8_t textWidths[kMaxColumns];  // the field length of a text step taken in place
    uint16_t inPlaceExtent;           // bytes from a record's start its leading in-place steps read
};

// The filter's own fields, never seen by the host.
struct RbsWork {
    CharStream* dataFile;    // the stream argument of the entry now running
    CharStream* structFile;  // open from a successful VwStreamOpen until VwStreamClose
    uint32_t tableDirPos;    // structure-file position of the table directory
    uint32_t columnDirPos;   // structure-file position of the column directory
    uint32_t dateFlags;      // display flags from the date picture
    uint32_t chainFirst;     // loop detection over the current table's chain (chain.cpp)
    uint32_t chainMark;
    uint32_t chainPower;
    uint32_t chainSteps;
    uint16_t tableCount;     // entries in the table directory
    uint16_t currentColumn;  // column being decoded, below columnCount and kMaxColumns while
                             // a field is; after a record, the columns read
    uint16_t dateOption;     // display option from the settings block's three option bytes
    uint16_t stopFlag;       // low 16 bits of the last break answer
    uint16_t inRead;         // 1 while VwStreamRead runs
    uint16_t chainEnded;     // 1 when the section's walk found no live record (read.cpp)
    uint16_t blockGot;       // bytes of blockBuf the last block read delivered (block.cpp)
    int16_t timeWidth;       // width of every time column
    int16_t dateWidth;       // width of every date column
    uint8_t moneyOption;     // the settings byte that goes with every money column
    uint8_t blockBuf[kBlockSize];          // the last block read from the structure file
    char textBuf[kTextSegmentMax + 1];     // one text or note segment and its NUL
    char datePicture[30];                  // 29 characters and a NUL
    char timePicture[20];                  // 19 characters and a NUL
    RecordPlan plan;                       // of the current table (stream/record_plan.h)
};

// Whether a database is open: from a successful VwStreamOpen until VwStreamClose. The record
// starts without one (VwAllocProc clears it), and every failed open and every close leaves
// structFile null, so a host that calls a stream routine out of order is refused.
inline bool database_open(const RbsProc* proc);

inline constexpr std::size_t kWorkOffset = VW_SAVE_SIZE + VW_SECTION_SIZE;
inline constexpr std::size_t kFileNameOffset = 4112;  // so that the init-data area is its tail

struct RbsProc {
    RbsSave save;
    RbsSection section;
    RbsWork work;
    uint8_t workReserved[kFileNameOffset - kWorkOffset - sizeof(RbsWork)];
    char fileName[kFileNameSize];  // the data file's name, edited into the structure file's
    // Indexed by output-routine id 1 to 65; entry 0 is never used. The spare word also makes
    // the record the 4532 bytes that 32-bit hosts reserve for it.
    SoRoutine soRoutines[SO_ROUTINE_COUNT + 1];
    uintptr_t user1;
    uintptr_t user2;
};

inline bool database_open(const RbsProc* proc) { return proc->work.structFile != nullptr; }

static_assert(sizeof(RbsColumn) == 14);
static_assert(sizeof(RbsSave) == VW_SAVE_SIZE);
static_assert(offsetof(RbsSave, seekPos) == 0 && offsetof(RbsSave, recordsRead) == 4 &&
              offsetof(RbsSave, nextRecordPos) == 8 && offsetof(RbsSave, tableIndex) == 12 &&
              offsetof(RbsSave, tableName) == 14 && offsetof(RbsSave, recordStartPos) == 24);
static_assert(offsetof(RbsSave, seekPos) == VW_SAVE_SEEK_POS_AT &&
              offsetof(RbsSave, recordsRead) == VW_SAVE_RECORDS_READ_AT &&
              offsetof(RbsSave, nextRecordPos) == VW_SAVE_NEXT_RECORD_AT);
static_assert(sizeof(RbsSection) == VW_SECTION_SIZE);
static_assert(offsetof(RbsSection, rowCount) == VW_SECTION_ROW_COUNT_AT &&
              offsetof(RbsSection, storedColumns) == VW_SECTION_STORED_COLUMNS_AT &&
              offsetof(RbsSection, catalogEnd) == VW_SECTION_CATALOG_END_AT);
static_assert(offsetof(RbsSection, storedColumns) == 6 + kMaxColumns * sizeof(RbsColumn));
static_assert(offsetof(RbsProc, save) == 0);
static_assert(offsetof(RbsProc, section) == VW_SAVE_SIZE);
static_assert(offsetof(RbsProc, work) == kWorkOffset);
static_assert(offsetof(RbsProc, fileName) == kFileNameOffset);
static_assert(kFileNameOffset + kFileNameSize == VW_CLEARED_SIZE);
static_assert(kFileNameOffset + kFileNameSize - VW_INIT_DATA_SIZE == 4134);
static_assert(offsetof(RbsProc, soRoutines) == (sizeof(void*) == 4 ? 4260 : 4264));
static_assert(sizeof(void*) != 4 || sizeof(RbsProc) == 4532);
static_assert(sizeof(FieldDef) == 60);
static_assert(offsetof(FieldDef, width) == 4 && offsetof(FieldDef, name) == 8 &&
              offsetof(FieldDef, storage) == 48 && offsetof(FieldDef, display) == 50 &&
              offsetof(FieldDef, displayFlags) == 52 && offsetof(FieldDef, option) == 56 &&
              offsetof(FieldDef, alignment) == 58);
static_assert(sizeof(VwRbsIdEntry) == 44);
static_assert(offsetof(FilterInfo, name) == 4);
static_assert(sizeof(BlockFileSlots) == 7 * sizeof(void*));
static_assert(offsetof(SiblingSpec, baseName) == sizeof(void*));

#endif  // RBS_FILTER_VS_RBS_PROC_H
