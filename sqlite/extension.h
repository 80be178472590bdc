// SPDX-License-Identifier: MIT
// extension.h - the entry point of the SQLite extension rbs: registers the module rbs and
// the functions rbs_column_type (table.h) and rbs_attach (attach.h) on a connection.
//
// SQLite's loader finds it by the extension's file name (rbs.so: sqlite3_rbs_init). A
// program that links the module in registers it for every connection it opens with
// sqlite3_auto_extension, which hands over the routine table the module calls through.
// This header names SQLite's types without including sqlite3ext.h, whose macros would send
// the includer's own SQLite calls through that table too.
#ifndef RBS_SQLITE_EXTENSION_H
#define RBS_SQLITE_EXTENSION_H

struct sqlite3;
struct sqlite3_api_routines;

extern "C" int sqlite3_rbs_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

#endif  // RBS_SQLITE_EXTENSION_H
