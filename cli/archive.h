// SPDX-License-Identifier: MIT
// archive.h - rbs export and rbs tables over many databases: every database among the
// folders and files given (with -r, whole trees; toolkit's discovery.h), side by side in
// -j workers, into one output folder with a manifest (manifest.h).
//
// A run is one over many databases when -r is given, when the database argument is a
// folder (but for one named as a data file: NAME2.RBF, which is refused as a single database
// is), or when a further argument is a folder or a file with an R:BASE extension
// (.RBF, .RBS) that exists; every other further argument is a table name, which only a
// single database takes.
//
// The outputs of database DIR/a/b/SALES2.RBF go to OUT/a/b/SALES/ (the folders below the
// folder given, then the database's name), or for a format of one file per export to the
// one file OUT/a/b/SALES.EXT (sqlite: a database per file, for ATTACH; html with an index
// page, OUT/index.html), each part of the path kept but for the
// characters the toolkit's file-name rule replaces (table_names.h), and made unique
// ignoring ASCII case among the names of its folder in the order the databases were found:
// the same tree gives the same folders whatever -j is. Each database is written as a single
// export is (export.h): its files appear only when all of it is written, so a database that
// fails or is interrupted leaves nothing. The manifest is rewritten as databases complete
// (manifest.h), after their outputs are durable.
//
// A re-run skips a database whose inputs (size and SHA-256 of each file), the run's options,
// and outputs (size and SHA-256 of each) match the manifest, and writes every other again,
// over what a killed run left; --force redoes every one. An output folder that holds files
// but no manifest is refused without --force. A run locks its output folder (a second run is
// refused, kExitLocked), removes the temporaries a killed run left there, and once done
// names the files there that no database of the manifest wrote (--prune removes them).
//
// Each worker has its own filter instance, code page and writer per database; nothing that
// converts is shared. stderr gets one line per database that is damaged, incomplete or
// failed, and a summary; the exit code is 12 when any failed, else 11 when any is damaged or
// incomplete, 130 when interrupted.
#ifndef RBS_CLI_ARCHIVE_H
#define RBS_CLI_ARCHIVE_H

#include <string>
#include <vector>

#include "export.h"

namespace CLI {
class App;
}

namespace rbs::cli {

// -r, --follow, and -j unless the command reads one database at a time.
void addArchiveOptions(CLI::App& command, ArchiveOptions& options, bool jobs = true);

// The data files of the databases among `given` for a command that reads them together
// (rbs query): each folder, or with -r each given path, becomes the databases found in it;
// the others (NAME=DB) stay as they are. An incomplete database is named on stderr; none
// found at all is a failure (kExitNoSuchFile).
std::vector<std::string> expandDatabases(const std::vector<std::string>& given,
                                         const ArchiveOptions& options);

// The paths of a run over many databases (the database argument and the further arguments
// that are paths, taken out of `rest`); empty when it is a single export. Throws Failure
// (usage) for table names given with many databases.
std::vector<std::string> archivePaths(const std::string& db, std::vector<std::string>& rest,
                                      const ArchiveOptions& options);

// rbs export over many databases into o.output.
void exportArchive(const ExportOptions& o, const Format& format,
                   const std::vector<std::string>& paths);

// rbs tables over many databases: per database its tables with rows read and stored and the
// damage seen, as text or JSON.
void listArchive(const DatabaseOptions& db, const std::vector<std::string>& paths,
                 const ArchiveOptions& options, bool json);

}  // namespace rbs::cli

#endif  // RBS_CLI_ARCHIVE_H
