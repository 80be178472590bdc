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

namespace rbscli {

namespace {

struct SchemaOptions {
    DbOptions db;
    std::vector<std::string> tables;
    std::string dialect = "sqlite";
    ValueOptions values;
    // The word given to --dates, kept as text until run() has settleValueOptions turn it, with
    // --date-format, into values.dates.
    std::string dates = "iso";
    bool quiet = false;
};

void run(SchemaOptions& o) {
    // Comes first so that a clash of options throws before the database is opened, and because
    // createTable below reads the settled values.
    settleValueOptions(o.values, o.dates);
    const rbs::Codepage codepage(o.db.encoding);
    auto reader = openReader(o.db);
    std::vector<TableEntry> tables;
    {
        // The block ends the progress object's life before the first statement is written to
        // standard output.
        Progress progress(*reader, o.quiet);
        tables = o.tables.empty() ? scanTables(*reader, Scan::Catalog)
                                  : scanForTables(*reader, Scan::Catalog, o.tables, codepage);
    }
    // These point into the vector tables, which must stay alive and unchanged until the loop below
    // is done.
    std::vector<const TableEntry*> chosen;
    if (o.tables.empty()) {
        for (const auto& t : tables) chosen.push_back(&t);
    } else {
        chosen = selectTables(tables, o.tables, codepage, o.db.db);
    }
    Sink& out = standardOutput();
    const Dialect dialect = parseDialect(o.dialect);
    // The tables and names an export in SQL makes.
    Diagnostics diagnostics(codepage);
    UniqueNames tableNames;
    bool first = true;
    for (const TableEntry* entry : chosen) {
        const rbs::Section& section = entry->section;
        // Skipping comes before take() and the exchange, so a table without columns uses up no
        // name and leaves no blank line.
        if (section.columns.empty()) {
            diagnostics.report(Diagnostics::NoColumns, section);
            continue;
        }
        // exchange returns the old value and leaves false: of three tables where the first has no
        // columns, the second is written without a newline before it, the third with one.
        if (!std::exchange(first, false)) out.write("\n");
        out.write(createTable(tableNames.take(codepage.toUtf8(section.name)),
                              columnNames(section, codepage), section, o.values, dialect));
    }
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

}  // namespace rbscli
