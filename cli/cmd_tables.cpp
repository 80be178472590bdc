// SPDX-License-Identifier: MIT
// cmd_tables.cpp - rbs tables: the user tables, one name a line, or as JSON for scripts;
// over many databases (archive.h), each with its tables, rows and damage.
#include <CLI/CLI.hpp>

#include "archive.h"
#include "commands.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "tables.h"
#include "writers.h"

namespace rbs::cli {

namespace {

// Lists the user tables of one database, or passes the work on when the arguments name many. For
// one database, run() scans every record first and then prints from the finished catalog, as plain
// lines or as JSON. Damage is reported last, once the listing is flushed, so a damaged database
// still gives its full list before the command ends with a failure.
struct TablesOptions {
    DatabaseOptions db;
    std::vector<std::string> more;  // further databases and folders
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    ArchiveOptions archive;
};

void run(TablesOptions& o) {
    // An empty path list means a single database; otherwise listArchive does all the work and
    // nothing below runs.
    if (const auto paths = archivePaths(o.db.db, o.more, o.archive); !paths.empty()) {
        listArchive(o.db, paths, o.archive, o.json);
        return;
    }
    const rbs::Codepage codepage(o.db.encoding);
    auto reader = openReader(o.db);
    // Declared outside the block so that it outlives the Progress, which is destroyed before the
    // first output is written.
    TableCatalog catalog;
    {
        Progress progress(*reader, o.quiet);
        // The rows read, and their damage.
        catalog = TableCatalog(scanTables(*reader, Scan::Records), codepage);
    }
    const std::vector<TableEntry>& tables = catalog.entries();
    Sink& out = standardOutput();
    if (!o.json) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const TableEntry& t = tables[i];
            out.write(catalog.name(i));
            if (o.verbose) {
                // The count of rows read is dereferenced without a test, here and in the JSON, so
                // the scan above has to stay one that reads the records.
                out.write("\t" + counted(t.section.storedRows, "row") + " stored\t" +
                          std::to_string(*t.rows) + " read");
            }
            out.write("\n");
        }
        out.flush();
        endOnDamage(reader->damage(), codepage, o.db.db, false);
        return;
    }
    // The JSON is appended straight to the sink's own buffer, and maybeFlush() is offered a chance
    // to empty it after each table.
    std::string& s = out.buffer();
    s += "[";
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const TableEntry& t = tables[i];
        // The comma goes before each object but the first, so none trails; with no tables the
        // output is "[]" and a newline.
        s += i == 0 ? "\n  {\"name\": " : ",\n  {\"name\": ";
        appendJsonString(s, catalog.name(i));
        s += ", \"stored_name\": ";
        appendJsonString(s, catalog.storedName(i));
        s += ", \"rows\": " + std::to_string(*t.rows) +
             ", \"rows_stored\": " + std::to_string(t.section.storedRows) + ", \"columns\": [";
        // Made from the same section as the loop below, so names[c] belongs to columns[c].
        const std::vector<std::string> names = columnNames(t.section, codepage);
        for (std::size_t c = 0; c < t.section.columns.size(); ++c) {
            const rbs::Column& column = t.section.columns[c];
            s += c == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ";
            appendJsonString(s, names[c]);
            s += ", \"stored_name\": ";
            appendJsonString(s, codepage.toUtf8(column.name));
            s += ", \"type\": \"";
            s += rbs::columnTypeName(column.type);
            s += "\", \"width\": " + std::to_string(column.width) + "}";
        }
        s += t.section.columns.empty() ? "]}" : "\n  ]}";
        out.maybeFlush();
    }
    s += tables.empty() ? "]\n" : "\n]\n";
    out.flush();
    endOnDamage(reader->damage(), codepage, o.db.db, false);
}

}  // namespace

void addTablesCommand(CLI::App& app) {
    // CLI11 keeps references to the option fields bound below and fills them at parsing, after
    // this function has returned, so the options object must live on until then.
    auto [command, options] =
        addCommand(app, "tables", "list the user tables, one name a line", run);
    addDbOptions(*command, options->db);
    command->add_option("MORE", options->more,
                        "more databases and folders, for a run over many (" +
                            std::string(platform::kManual) + ": MANY DATABASES)");
    command->add_flag("--json", options->json,
                      "tables with their row counts and columns (name, type, width) as JSON; "
                      "over many databases, each with its tables, rows and damage");
    addQuietOption(*command, options->quiet);
    command->add_flag("-v,--verbose", options->verbose,
                      "each table's rows stored and rows read after its name");
    addArchiveOptions(*command, options->archive);
}

}  // namespace rbs::cli
