// SPDX-License-Identifier: MIT
// sqlite_writer.h - the sqlite export: one SQLite database with a table per section,
// written through SQLite's own library. Each table is created from the same statement
// `rbs schema --dialect sqlite` prints and filled inside one transaction through a prepared
// INSERT of many rows at once (the rows left over at the end one at a time); integers are
// bound as integers, reals as reals, money as its exact decimal text, everything else as
// text. The records are read and rendered on the export's thread while a thread of the
// writer, which owns the connection, inserts the rows rendered before. Journal and sync are off and the page cache
// small: the file is a temporary, written by this command alone, synced and renamed into
// place only when complete (output.h).
#ifndef RBS_CLI_SQLITE_WRITER_H
#define RBS_CLI_SQLITE_WRITER_H

#include <memory>
#include <string>

#include "writers.h"

namespace rbs::cli {

// Whether this build has SQLite.
bool haveSqlite();
// Creates the database at path (a new temporary file). Failure on any SQLite error.
std::unique_ptr<Writer> makeSqliteWriter(Cells& cells, const std::string& path,
                                         const std::string& target);

}  // namespace rbs::cli

#endif  // RBS_CLI_SQLITE_WRITER_H
