// SPDX-License-Identifier: MIT
// export.h - rbs export's options, and the export of one database, which a single export
// and each database of an archive run (archive.h) go through alike.
#ifndef RBS_CLI_EXPORT_H
#define RBS_CLI_EXPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cells.h"
#include "common.h"
#include "damage.h"
#include "formats.h"
#include "options.h"
#include "read_ahead.h"

namespace CLI {
class App;
}

namespace rbs::cli {

// The options that choose many databases (archive.h).
struct ArchiveOptions {
    bool recursive = false;  // -r
    bool follow = false;     // --follow
    unsigned jobs = 0;       // -j; 0: the number of cores
};

struct ExportOptions {
    DatabaseOptions db;
    std::vector<std::string> tables;
    std::string format;
    std::string output;
    bool force = false;
    bool prune = false;  // a run over many: remove the outputs no database wrote
    FormatSettings settings;
    const CLI::App* command = nullptr;  // to ask which options were given
    ValueOptions values;
    std::string dates = "iso";
    bool quiet = false;
    bool strict = false;   // damage is a failure that leaves no output
    bool verbose = false;  // rows stored and read of each table on stderr
    RowWindow window;
    std::vector<std::string> columns;  // --columns
    ArchiveOptions archive;
};

// What one export wrote of a table.
struct ExportedTable {
    std::string name;       // its output name (UTF-8)
    std::size_t index = 0;  // Section::index, as Damage::table names it
    uint64_t storedRows = 0;
    uint64_t rowsWritten = 0;
    std::string file;  // the output file, "" when the whole export is one stream or file
};

struct ExportResult {
    std::vector<ExportedTable> tables;
    // The reports about values for stderr (value_text.h's Diagnostics), each a line.
    std::vector<std::string> reports;
    // What the reader found wrong in the database (damage.h).
    rbs::DamageLog damage;
};

// What an export does beside what the options say: whether it replaces outputs that exist,
// and whether it draws no progress bar.
struct ExportMode {
    bool overwrite = false;
    bool quiet = false;
    // Ahead: on a thread of its own where a processor is free for it besides the writer's own
    // threads, which the export finds out (read_ahead.h, Writer::threadsOfItsOwn); InLine:
    // never.
    rbs::Reading reading = rbs::Reading::InLine;
};

// Exports the database `db` (any of its names) to `output` ("" for standard output) as `o`
// says, with `format` settled from it; the outputs appear only once all of it is written
// (output.h). Throws Failure and rbs::Error.
ExportResult exportDatabase(const ExportOptions& o, const Format& format, const std::string& db,
                            const std::string& output, ExportMode mode);

}  // namespace rbs::cli

#endif  // RBS_CLI_EXPORT_H
