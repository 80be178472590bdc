// SPDX-License-Identifier: MIT
/*
 * vs_rbs.h - the whole contract between a host viewer and the R:BASE stream filter.
 *
 * A host loads libvs_rbs.so, asks VwGetRtns for the routine table and VwGetInfo for the
 * sizes it must reserve, then for one database:
 *
 *   proc = VwAllocProc();
 *   VwLocalUp(dataFileHandle, &stream, proc);      resets every output routine
 *   VwSetSoRtn(SO_BREAK, (SoRoutine)myBreak, proc); ...; VwSetUser(ctx, 0, proc);
 *   VwStreamOpen(stream, RBS_FILE_RBASE, "SALES2.RBF", &info, proc);    0, -2 or -5
 *   for each section: VwStreamSection(stream, proc); VwStreamRead(stream, proc) until the
 *                     break routine sees code 3 (next section) or 2 (end of the data);
 *                     or VwStreamNextTable(stream, proc) to pass over the rest of a table
 *   VwStreamClose(stream, proc); VwLocalDown(stream, &dataFileHandle, proc); VwFreeProc(proc);
 *
 * Every routine runs on the caller's thread; one instance record serves one call at a time,
 * and different records share nothing that changes. Nothing here throws, logs or allocates
 * beyond the instance record and its two character streams.
 *
 * Byte order: everything this header describes is in the machine's own byte order. Only the
 * database files are little-endian, and the filter alone reads them.
 *
 * This header is C11 and C++ compatible.
 */
#ifndef VS_RBS_H
#define VS_RBS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows a host that links vs_rbs.dll's import library takes the names from the DLL
 * (a host that loads it with LoadLibrary needs no import at all); the filter's own build
 * defines VW_BUILD_FILTER. */
#if defined(_WIN32) && defined(VW_BUILD_FILTER)
#define VW_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define VW_EXPORT __declspec(dllimport)
#elif defined(__GNUC__)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

/* ---- Opaque filter objects ---------------------------------------------------------------- */

/* The instance record: everything the filter knows about one open database. Its first
 * VW_SAVE_SIZE bytes are the save block and the next VW_SECTION_SIZE bytes the section block,
 * which a host copies out and back as opaque bytes to return to a place. */
typedef struct RbsProc RbsProc;

/* The filter's buffered reader over a host file handle (made by VwLocalUp). */
typedef struct CharStream CharStream;

/* ---- Host file handles ------------------------------------------------------------------- */

/* A BlockFile points at a host object whose first seven pointer-sized words are these slots.
 * Every operation answers 0 for success and anything else for failure. The filter calls
 * slots 0, 1, 3, 4 and 6; slots 2 and 5 belong to the host. */
typedef struct BlockFileSlots BlockFileSlots;
typedef BlockFileSlots* BlockFile;

/* The failure value of an open: a handle with every bit set, never null. */
#define VW_BLOCK_FAILED ((BlockFile)(intptr_t)-1)

typedef int32_t (*BlockCloseFn)(BlockFile self);
/* Places at most count bytes at dst and stores how many through got (0 at the end of the
 * file is still success). */
typedef int32_t (*BlockReadFn)(BlockFile self, void* dst, uint16_t count, uint32_t* got);
/* mode VW_SEEK_SET counts position from the start of the file, VW_SEEK_END from its end. */
typedef int32_t (*BlockSeekFn)(BlockFile self, uint16_t mode, uint32_t position);
typedef int32_t (*BlockTellFn)(BlockFile self, uint32_t* position);
/* Stores a new, independent handle standing at the start of its file through out.
 * kind VW_OPEN_BY_NAME: what is a NUL-terminated file name, directory part included.
 * kind VW_OPEN_SIBLING: what is a SiblingSpec: a base name beside the parent's file.
 * one is always 1. */
typedef int32_t (*BlockOpenFn)(BlockFile* out, uint16_t kind, const void* what, uint32_t one);

struct BlockFileSlots {
    BlockCloseFn close; /* slot 0 */
    BlockReadFn read;   /* slot 1 */
    void* hostSlot2;    /* slot 2, the host's own */
    BlockSeekFn seek;   /* slot 3 */
    BlockTellFn tell;   /* slot 4 */
    void* hostSlot5;    /* slot 5, the host's own */
    BlockOpenFn open;   /* slot 6 */
};

enum {
    VW_BLOCK_SLOT_CLOSE = 0,
    VW_BLOCK_SLOT_READ = 1,
    VW_BLOCK_SLOT_SEEK = 3,
    VW_BLOCK_SLOT_TELL = 4,
    VW_BLOCK_SLOT_OPEN = 6
};

enum { VW_SEEK_SET = 0, VW_SEEK_CUR = 1, VW_SEEK_END = 2 };
enum { VW_OPEN_BY_NAME = 1, VW_OPEN_SIBLING = 9 };

#define VW_BASE_NAME_SIZE 256

/* What a sibling open asks for: the file named baseName in the parent's directory.
 * The filter builds it for the duration of the open call only. */
typedef struct SiblingSpec {
    BlockFile parent;
    char baseName[VW_BASE_NAME_SIZE];
} SiblingSpec;

/* ---- File types and identification -------------------------------------------------------- */

enum {
    RBS_FILE_RBASE = 1210,      /* "RBase " */
    RBS_FILE_RBASE_5000 = 1211, /* "RBase 5000" */
    RBS_TYPE_CODE = 122         /* the type code of every file type served */
};

#define VW_RBS_ID_ENTRIES 10
#define VW_RBS_NAME_SIZE 41

typedef struct VwRbsIdEntry {
    uint16_t fileId;
    uint8_t typeCode;
    char name[VW_RBS_NAME_SIZE];
} VwRbsIdEntry;

/* Filled by VwStreamOpen once it accepts the file type. */
typedef struct FilterInfo {
    uint16_t typeCode; /* RBS_TYPE_CODE */
    uint16_t one;      /* 1 */
    char name[VW_RBS_NAME_SIZE];
} FilterInfo;

/* The file types served: 10 entries of 44 bytes, the first two filled. */
VW_EXPORT extern const VwRbsIdEntry VwRbsId[VW_RBS_ID_ENTRIES];
/* The 14 system tables, each an 8-character blank-padded name and a NUL. */
VW_EXPORT extern const char VwRbsInit[126];
/* Where the instance record's init-data area begins (4134). */
VW_EXPORT extern const uint32_t InitDataOffset;

/* VwGetInfo ids and what each writes (numbers in the machine's byte order). */
enum {
    VW_INFO_SAVE_SIZE = 1,         /* u16: 28 */
    VW_INFO_CLEARED_SIZE = 2,      /* u16: 4260, the bytes VwStreamOpen zeroes */
    VW_INFO_INIT_DATA_SIZE = 3,    /* u16: 126 */
    VW_INFO_FIXED_400 = 4,         /* u16: 400 */
    VW_INFO_ID_TABLE_SIZE = 5,     /* u16: 440 */
    VW_INFO_FILE_TYPE_COUNT = 6,   /* u16: 2 */
    VW_INFO_FILE_TYPES = 7,        /* two u16: 1210, 1211 */
    VW_INFO_BUILD_DATE = 8,        /* 12 bytes: "Oct 12 1995" and a NUL */
    VW_INFO_BUILD_TIME = 9,        /* 9 bytes: "17:02:02" and a NUL */
    VW_INFO_FIXED_0 = 10,          /* u16: 0 */
    VW_INFO_SECTION_SIZE = 11,     /* u16: 2812 */
    VW_INFO_FIXED_12345678 = 12    /* u32: 0x12345678 */
};

/* Room for the data file's name and its NUL: VwStreamOpen refuses a name of
 * VW_FILE_NAME_SIZE characters or more with VW_OPEN_NOT_THIS_FORMAT. */
#define VW_FILE_NAME_SIZE 148

#define VW_SAVE_SIZE 28
#define VW_SECTION_SIZE 2812
#define VW_CLEARED_SIZE 4260
#define VW_INIT_DATA_SIZE 126

/* The most columns a section holds: the columns a table stores beyond them are left out
 * (VW_SECTION_STORED_COLUMNS_AT tells how many it stores). */
#define VW_MAX_COLUMNS 200

/* What a host may read inside the two blocks VwStreamTell and VwStreamSection copy out: byte
 * offsets of unsigned fields in the machine's byte order (the blocks are this machine's, not
 * a file's). Every other byte of them stays the filter's own.
 * The save block: the stream position VwStreamTell keeps (u32), the records of the current
 * table read so far (u16), and the record header where the next chain walk starts (u32). */
#define VW_SAVE_SEEK_POS_AT 0
#define VW_SAVE_RECORDS_READ_AT 4
#define VW_SAVE_NEXT_RECORD_AT 8
/* The section block: the row count the table's directory entry gives (u16; 65535 marks an
 * entry passed over), its stored column count (u16), and why the last search for a table
 * found none (u16, one of the VW_CATALOG_ codes). */
#define VW_SECTION_ROW_COUNT_AT 4
#define VW_SECTION_STORED_COLUMNS_AT 2806
#define VW_SECTION_CATALOG_END_AT 2808
/* VW_SECTION_CATALOG_END_AT: the catalog is whole, or the structure file ends inside the table
 * directory. */
#define VW_CATALOG_WHOLE 0
#define VW_CATALOG_DIRECTORY_CUT 1

/* ---- Routine table ------------------------------------------------------------------------ */

enum {
    VW_RTN_STREAM_OPEN = 0,
    VW_RTN_STREAM_SECTION = 1,
    VW_RTN_STREAM_READ = 2,
    VW_RTN_STREAM_TELL = 3,
    VW_RTN_STREAM_SEEK = 4,
    VW_RTN_GET_INFO = 5,
    VW_RTN_GET_DATA = 6,
    VW_RTN_SET_DATA = 7,
    VW_RTN_LOCAL_UP = 8,
    VW_RTN_LOCAL_DOWN = 9,
    VW_RTN_ALLOC_PROC = 10,
    VW_RTN_FREE_PROC = 11,
    VW_RTN_SET_USER = 12,
    VW_RTN_SET_SO_RTN = 13,
    VW_RTN_STREAM_CLOSE = 14,
    VW_RTN_GET_SECTION_DATA = 15,
    VW_RTN_SET_SECTION_DATA = 16,
    VW_RTN_STREAM_READ_RECORD = 17,
    VW_RTN_DO_SPECIAL = 18,
    VW_RTN_COUNT = 19
};

/* ---- Output routines ---------------------------------------------------------------------- */

/* A routine pointer of no particular type: cast an output routine of the id's exact
 * prototype (below) to it for VwSetSoRtn. The filter casts it back before calling. */
typedef void (*SoRoutine)(void);

enum {
    SO_BREAK = 13,
    SO_FIELD = 17,
    SO_TEXT = 18,
    SO_TEXT_MORE = 19,
    SO_BEGIN_FIELDS = 21,
    SO_FIELD_DEF = 23,
    SO_END_FIELDS = 25,
    SO_SECTION_TYPE = 26,
    SO_SECTION_NAME = 27,
    SO_SECTION_OPTION = 28,
    SO_ROUTINE_COUNT = 65 /* ids run from 1 to 65 */
};

/* Break codes handed to SoBreak. */
enum {
    SO_BREAK_END_OF_DATA = 2, /* the last table is read: nothing is left */
    SO_BREAK_SECTION = 3,     /* a table is read and the next one is loaded */
    SO_BREAK_RECORD = 5       /* after every record; info is the record's first-field position */
};

#define SO_SECTION_TYPE_TABLE 2
#define SO_SECTION_OPTION_VALUE 260455u /* 0x3F967 */
#define SO_TEXT_SEGMENT_MAX 128

/* The field definition handed to SoFieldDef, one per column. */
typedef struct FieldDef {
    uint16_t size;    /* 60 */
    uint16_t unused2; /* 0 */
    int32_t width;    /* display width */
    char name[40];    /* the column's 8 stored characters and a NUL, zero after it */
    uint16_t storage; /* FIELD_STORAGE_* */
    uint16_t display;
    uint32_t displayFlags;
    uint16_t option;
    uint16_t alignment; /* 1 for numbers, dates, times and money; 0 for text and notes */
} FieldDef;

/* How SoField, SoText and SoTextMore deliver a column's values. */
enum {
    FIELD_STORAGE_INT32 = 0,  /* integer, date: int32_t */
    FIELD_STORAGE_UINT32 = 1, /* time: uint32_t seconds of the day */
    FIELD_STORAGE_REAL = 2,   /* real: the 4 file bytes, little-endian IEEE single */
    FIELD_STORAGE_DOUBLE = 4, /* double: the 8 file bytes, little-endian IEEE double */
    FIELD_STORAGE_BCD = 8,    /* money: 8-byte packed decimal */
    FIELD_STORAGE_TEXT = 12   /* text, note: segments of at most 128 bytes */
};

/* Every output routine returns an int32_t and ends with the two user words of VwSetUser.
 * Only SoBreak's answer is read: its low 16 bits, when non-zero, end VwStreamRead. */
typedef int32_t (*SoBreakFn)(int16_t code, uint32_t info, uintptr_t user1, uintptr_t user2);
/* value is null for a null field. */
typedef int32_t (*SoFieldFn)(const void* value, uintptr_t user1, uintptr_t user2);
/* segment is NUL-terminated and null only for a null text field; more is 1 while further
 * segments of the same value follow. SoTextMore has the same prototype. */
typedef int32_t (*SoTextFn)(const char* segment, int16_t length, int16_t more, uintptr_t user1,
                            uintptr_t user2);
typedef int32_t (*SoBeginFieldsFn)(uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoFieldDefFn)(const FieldDef* def, uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoEndFieldsFn)(uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoSectionTypeFn)(int16_t type, uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoSectionNameFn)(const char* name, uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoSectionOptionFn)(uint32_t option, uint32_t zero, uintptr_t user1,
                                     uintptr_t user2);

/* ---- Result codes ------------------------------------------------------------------------- */

enum {
    VW_OK = 0,
    VW_FAILED = -1,
    VW_OPEN_NOT_THIS_FORMAT = -2, /* wrong file type, not the data file, or no catalog */
    VW_OPEN_NO_STRUCTURE = -5     /* the structure file cannot be opened beside it */
};

/* ---- Exported routines -------------------------------------------------------------------- */

/* Fills slots 0 to 17 of table, and slot 18 when count is 19 or more. */
VW_EXPORT void VwGetRtns(void** table, uint16_t count);
/* Writes the answer for id 1 to 12 to out and returns 1; any other id returns 0. */
VW_EXPORT int32_t VwGetInfo(void* out, uint16_t id, RbsProc* proc);

/* A new instance record, with no database open, or null when memory is exhausted. */
VW_EXPORT RbsProc* VwAllocProc(void);
VW_EXPORT void VwFreeProc(RbsProc* proc);
/* Copy the save block (VW_SAVE_SIZE bytes) or section block (VW_SECTION_SIZE bytes). */
VW_EXPORT void VwGetData(void* buffer, RbsProc* proc);
VW_EXPORT void VwSetData(const void* buffer, RbsProc* proc);
VW_EXPORT void VwGetSectionData(void* buffer, RbsProc* proc);
VW_EXPORT void VwSetSectionData(const void* buffer, RbsProc* proc);
/* The two words passed back as the last arguments of every output call. */
VW_EXPORT void VwSetUser(uintptr_t user1, uintptr_t user2, RbsProc* proc);
/* Installs routine for id 1 to 65 (null installs the default); other ids change nothing. */
VW_EXPORT void VwSetSoRtn(int16_t id, SoRoutine routine, RbsProc* proc);

/* Wraps the data file's handle in a stream (null when memory is exhausted, or when block is
 * null or VW_BLOCK_FAILED) and resets every output routine to the default. */
VW_EXPORT void VwLocalUp(BlockFile block, CharStream** streamOut, RbsProc* proc);
/* Frees the stream and hands its handle back, still open. */
VW_EXPORT void VwLocalDown(CharStream* stream, BlockFile* blockOut, RbsProc* proc);

/* Opens the database whose data file is stream/name: VW_OK, VW_OPEN_NOT_THIS_FORMAT or
 * VW_OPEN_NO_STRUCTURE. After a failure nothing is left open. A null stream (VwLocalUp made
 * none), name or info is VW_OPEN_NOT_THIS_FORMAT.
 *
 * The stream routines below need an open database: before a successful VwStreamOpen, after
 * a failed one and after VwStreamClose (or with a null stream) they call no output routine,
 * change nothing and return VW_FAILED (VwStreamReadRecord, which returns nothing, does
 * nothing; VwStreamClose with nothing open does nothing). */
VW_EXPORT int32_t VwStreamOpen(CharStream* stream, uint16_t fileId, const char* name,
                               FilterInfo* info, RbsProc* proc);
/* Announces the current table: type, name, field definitions, option. Returns 0. */
VW_EXPORT int32_t VwStreamSection(CharStream* stream, RbsProc* proc);
/* Delivers records until a break is answered with a non-zero value. Returns 0. */
VW_EXPORT int32_t VwStreamRead(CharStream* stream, RbsProc* proc);
/* Leaves the current table without reading what is left of its records and loads the next
 * user table, as VwStreamRead does when a table is used up, but reporting through no output
 * routine: returns SO_BREAK_SECTION when a table was loaded (announce it with
 * VwStreamSection) and SO_BREAK_END_OF_DATA when none is left, also when the data had
 * already ended. The save and section blocks then stand for the place a read of the table
 * to its end leaves. It reads the table directory and nothing of the data file. Not in the
 * routine table: a host takes it by name. */
VW_EXPORT int32_t VwStreamNextTable(CharStream* stream, RbsProc* proc);
/* Keeps the stream's position in the save block. Returns 0. */
VW_EXPORT int32_t VwStreamTell(CharStream* stream, RbsProc* proc);
/* Returns to the position and table of a restored save block. Returns 0. */
VW_EXPORT int32_t VwStreamSeek(CharStream* stream, RbsProc* proc);
/* Closes the structure file; call once after each successful VwStreamOpen. */
VW_EXPORT void VwStreamClose(CharStream* stream, RbsProc* proc);
/* Reads the one record whose first field is at data-file position pos. */
VW_EXPORT void VwStreamReadRecord(CharStream* stream, uint32_t pos, RbsProc* proc);
/* Does nothing. */
VW_EXPORT void VwDoSpecial(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                           uint32_t f);
/* size zeroed bytes from the heap, or null; word is not looked at. */
VW_EXPORT void* SUAlloc(uint32_t size, uint32_t word);

#ifdef __cplusplus
}
#endif

#endif /* VS_RBS_H */
