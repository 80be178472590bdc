// SPDX-License-Identifier: MIT
// attach.h - rbs_attach('DB', 'name=value', ...): every user table of a database as a
// virtual table of the module rbs, in one statement.
//
// The tables are made in the schema the option schema= names (main by default), under the
// names an export gives them (unique ignoring case; a damaged catalog's repeated names get
// _2, _3...), each by the CREATE VIRTUAL TABLE a user would write, with the same options:
// every table or none (a name the schema holds already is an error naming it, found before
// any table is made; a table that cannot be made takes the ones made before it away).
// A table without columns, which no SQL table can hold, is left out and reported on stderr
// as the exports report it. The result is the number of tables made. The database is
// scanned once for all of them.
#ifndef RBS_SQLITE_ATTACH_H
#define RBS_SQLITE_ATTACH_H

#include <sqlite3ext.h>

#include "table.h"

namespace rbs::sqlite {

int createAttachFunction(sqlite3* db, ModuleState* state);

}  // namespace rbs::sqlite

#endif  // RBS_SQLITE_ATTACH_H
