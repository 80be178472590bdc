// SPDX-License-Identifier: MIT
// cmd_schema.cpp - rbs schema: CREATE TABLE statements from the field definitions, for the
// same column types an export with the same value options loads into.
#include <CLI/CLI.hpp>
#include <utility>

#include "cells.h"
#include "commands.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "sql.h"
#include "tables.h"

namespace rbs::cli {

namespace {

struct SchemaOptions {
    DatabaseOptions db;
    // Empty means every table in the catalog; run branches on this both when scanning and when
    // choosing.
    std::vector<std::string> tables;
    std::string dialect = "sqlite";
    ValueOptions values;
    std::string dates = "iso";
    bool quiet = false;
};

// Scans the catalog first, then turns the choice of tables into indexes into it, so that one loop
// prints a statement for each whether or not tables were named.
void run(SchemaOptions& o) {
    settleValueOptions(o.values, o.dates);
    const rbs::Codepage codepage(o.db.encoding);
    auto reader = openReader(o.db);
    TableCatalog tables;
    {
        // Lives only in this block, so the progress display is over before the first statement
        // goes to standard output.
        Progress progress(*reader, o.quiet);
        tables = o.tables.empty() ? TableCatalog(scanTables(*reader, Scan::Catalog), codepage)
                                  : scanForTables(*reader, Scan::Catalog, o.tables, codepage);
    }
    std::vector<std::size_t> chosen;
    if (o.tables.empty()) {
        for (std::size_t i = 0; i < tables.size(); ++i) chosen.push_back(i);
    } else {
        chosen = tables.select(o.tables, o.db.db);
    }
    Sink& out = standardOutput();
    const Dialect dialect = parseDialect(o.dialect);
    // The tables and names an export in SQL makes.
    Diagnostics diagnostics(codepage);
    bool first = true;
    for (const std::size_t index : chosen) {
        const rbs::Section& section = tables.entry(index).section;
        // SQL has no portable CREATE TABLE without columns, so such a table is reported and gets
        // no statement.
        if (section.columns.empty()) {
            diagnostics.report(Diagnostics::NoColumns, section);
            continue;
        }
        // Comes after the skip above, so only printed statements count: if the first of three
        // tables has no columns, the output is the second, a blank line, the third.
        if (!std::exchange(first, false)) out.write("\n");
        out.write(createTable(tables.name(index), columnNames(section, codepage), section, o.values,
                              dialect));
    }
    // Pushes out the buffered statements before the summary of what was reported on the way.
    out.flush();
    diagnostics.summary();
}

}  // namespace

void addSchemaCommand(CLI::App& app) {
    auto [command, options] = addCommand(app, "schema", "print CREATE TABLE statements", run);
    addDbOptions(*command, options->db);
    command->add_option("TABLE", options->tables, "only these tables (default: all)");
    addDialectOption(*command, options->dialect, "SQL dialect");
    addValueOptions(*command, options->values, options->dates);
    addQuietOption(*command, options->quiet);
}

}  // namespace rbs::cli
