// SPDX-License-Identifier: MIT
// tables.h - the tables of a database as the commands select and name them: the toolkit's
// scan, lookup and output names (reader.h, table_names.h), under the command's namespace.
#ifndef RBS_CLI_TABLES_H
#define RBS_CLI_TABLES_H

#include "codepage.h"
#include "database.h"
#include "table_names.h"

namespace rbs::cli {

using rbs::columnNames;
using rbs::Enough;
using rbs::FileNames;
using rbs::Scan;
using rbs::scanForTables;
using rbs::scanTables;
using rbs::TableCatalog;
using rbs::TableEntry;
using rbs::TableOutputNames;
using rbs::UniqueNames;

}  // namespace rbs::cli

#endif  // RBS_CLI_TABLES_H
