// SPDX-License-Identifier: MIT
// extension.h - the entry point of the SQLite extension rbs: registers the module rbs
// (table.h) and the function rbs_attach (attach.h) on a connection.
//
// SQLite's loader finds it by the extension's file name (rbs.so: sqlite3_rbs_init). A
// program that links the module in registers it for every connection it opens with
// sqlite3_auto_extension, which hands over the routine table the module calls through.
#ifndef RBS_SQLITE_EXTENSION_H
#define RBS_SQLITE_EXTENSION_H

#include <sqlite3ext.h>

extern "C" int sqlite3_rbs_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

#endif  // RBS_SQLITE_EXTENSION_H
