// SPDX-License-Identifier: MIT
// extension.h - the entry point of the SQLite extension rbs: registers the module rbs and
// the functions rbs_column_type (table.h) and rbs_attach (attach.h) on a connection.
//
// SQLite's loader finds it by the extension's file name (rbs.so: sqlite3_rbs_init). A
// program that links the module in registers it for every connection it opens with
// sqlite3_auto_extension, which hands over the routine table the module calls through.
//
// SQL loads no code: the option filter=PATH (of CREATE VIRTUAL TABLE and rbs_attach), which
// would make the process load the library SQL names, is refused unless the application
// allowed it, as SQLite keeps load_extension off until the application turns it on. It
// allows it by the environment variable RBS_SQLITE_ALLOW_FILTER=1 for sqlite3_rbs_init, or,
// linking the module in, by registering it with rbs_sqlite_init, which also names the filter
// library every table reads through (the rbs command's --filter). A table that names its library is
// direct-only (SQLITE_VTAB_DIRECTONLY): no view or trigger of a schema reaches it.
// This header names SQLite's types without including sqlite3ext.h, whose macros would send
// the includer's own SQLite calls through that table too.
#ifndef RBS_SQLITE_EXTENSION_H
#define RBS_SQLITE_EXTENSION_H

struct sqlite3;
struct sqlite3_api_routines;

extern "C" {

// What the application decides for the connections it registers the module on.
struct RbsSqliteSettings {
    const char* filter;  // the filter library of every table; null or "": the usual search
    int sqlNamesFilter;  // nonzero: SQL may name another one with filter=PATH
};

int sqlite3_rbs_init(sqlite3* db, char** error, const sqlite3_api_routines* api);
int rbs_sqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api,
                    const RbsSqliteSettings* settings);
}

#endif  // RBS_SQLITE_EXTENSION_H
