// SPDX-License-Identifier: MIT
// table.h - the module rbs: one R:BASE table as a read-only SQLite virtual table.
//
// A virtual table holds what its cursors share: the data file, how to read it, the table's
// place in the database, its columns (named as the exports name them, typed as
// `rbs schema --dialect sqlite` types them) and the places its reads have taken. Every
// cursor has a Reader of its own (its own filter instance), so a self-join and any number
// of cursors over one table read side by side.
//
// The rowid is the record's position in the table, from 1. A cursor reads from the table's
// first record forward; `rowid = ?`, rowid ranges and an OFFSET the plan hands over start
// it at the nearest kept place before the first record wanted (position_index.h) and walk
// from there; an OFFSET's rows are passed unread, SQLite counting them off. An equality on a
// column whose right side changes (a join) is answered from the table's copy (table_copy.h).
// Values are what `--format sqlite` stores (sqlite_value.h). INSERT, UPDATE and DELETE fail
// with SQLITE_READONLY.
#ifndef RBS_SQLITE_TABLE_H
#define RBS_SQLITE_TABLE_H

#include <sqlite3ext.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "reader.h"
#include "table_names.h"

namespace rbs::sqlite {

// The tables of one database as a scan of the catalog found them: where each starts, its
// columns and its stored row count (the planner's estimates, and the end of every cursor's
// rows), so that a table costs nothing of the tables before it and nothing of its own
// records before a cursor reads them; and their names (table_names.h).
struct Catalog {
    std::string dataPath;
    rbs::OpenOptions open;
    rbs::TableCatalog tables;
};

// The data file and open options for what the arguments name; throws rbs::Error.
Catalog locate(const Arguments& arguments);
// How far scanCatalog reads the database's catalog: whole, every table of it, or until the
// table the arguments name has been found.
enum class CatalogScan { Whole, ToTheTable };

// Scans the database as far as `scan` says.
std::shared_ptr<const Catalog> scanCatalog(const Arguments& arguments, CatalogScan scan);

struct Table;

// What the module keeps per connection: what the application decided (extension.h): the
// filter library of every table, and whether SQL may name another; while rbs_attach creates
// its tables, the catalog it scanned, so that each CREATE VIRTUAL TABLE it runs does not
// scan again; the tables made, by schema and name (ASCII case folded, as SQLite compares
// names); and the R:BASE tables (data file, Section::index) in which a closed cursor had
// met damage (damage.h).
struct ModuleState {
    std::string filter;
    bool sqlNamesFilter = false;
    std::shared_ptr<const Catalog> attaching;
    std::map<std::string, const Table*> tables;
    std::set<std::pair<std::string, std::size_t>> damaged;
};

// The filter library the arguments read through: the application's, or the one filter=
// names where the application lets SQL name it (else throws ArgumentError), before anything
// is loaded.
void settleFilter(Arguments& arguments, const ModuleState& state);

// The module rbs, and the function rbs_column_type('schema', 'table', 'column'): the type of
// a virtual table's column as `rbs tables` names it (integer, real, double, date, time,
// money, text), null for a column that is not one of the module's. The rbs command uses it
// to write a query's money, dates and reals as an export writes them. And rbs_damaged():
// how many R:BASE tables the connection's cursors have met damage in, once they are closed
// (each cursor names its damage on stderr as it closes); the rbs command's exit code says it.
int createModule(sqlite3* db, ModuleState* state);

}  // namespace rbs::sqlite

#endif  // RBS_SQLITE_TABLE_H
