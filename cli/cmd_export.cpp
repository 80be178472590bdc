// SPDX-License-Identifier: MIT
// cmd_export.cpp - rbs export: tables in one of the formats of formats.h.
//
// Where the export goes, by what -o names:
//   nothing, or "-"     one stream to standard output (taking one table or all, as the
//                       format's entry says);
//   a file              for a format that streams (csv and jsonl for one table, json and
//                       sql for all), the same stream into that file: -o names a file when
//                       it exists as one or ends in the format's extension (orders.csv);
//   a directory         each table to DIR/NAME.EXT: a directory that exists, or any other
//                       new name;
// and for a format that writes one file of its own (sqlite, xlsx, html), that file.
// Outputs appear only when the whole export has succeeded (output.h). The progress bar is
// drawn only over outputs that are files, never over records that go to standard output (a
// pager's screen). exportDatabase is that export of one database; a run over many (folders,
// -r) goes through it once per database (archive.h).

#include <CLI/CLI.hpp>
#include <cstdio>

#include "archive.h"
#include "columns.h"
#include "commands.h"
#include "export.h"
#include "formats.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "posix_block_file.h"
#include "progress.h"
#include "tables.h"
#include "writers.h"

namespace rbs::cli {

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether -o names the one file of a stream rather than a directory (see above): a device
// (NUL, /dev/null) or a FIFO is one file, as a regular file is.
bool names_a_file(const std::string& output, const Format& format) {
    using platform::TargetKind;
    const TargetKind kind = platform::outputTarget(output).kind;
    if (kind == TargetKind::Missing) return ends_with(output, format.extension);
    return kind != TargetKind::Directory;
}

// What an ExportVisitor writes with, and where: every table into the one stream the writer
// uses, or with a directory each into a file of its own there.
struct VisitorSetup {
    Writer& writer;
    const rbs::Codepage& codepage;
    Diagnostics& diagnostics;
    Progress& progress;
    OutputSet& outputs;
    std::string directory;  // "" for the one stream
    std::string extension;  // of each table's file in directory
};

class ExportVisitor final : public rbs::Visitor {
public:
    ExportVisitor(const VisitorSetup& setup, const RowWindow& window,
                  const std::vector<std::string>& columns)
        : window_(window),
          columns_(columns),
          writer_(setup.writer),
          codepage_(setup.codepage),
          diagnostics_(setup.diagnostics),
          progress_(setup.progress),
          outputs_(setup.outputs),
          directory_(setup.directory),
          extension_(setup.extension) {}

    // Read only the next section, then stop; its name is the catalog's.
    void onlyOne(const TableCatalog& catalog) {
        left_ = 1;
        catalog_ = &catalog;
    }

    Next section(const rbs::Section& whole) override {
        if (left_ == 0) return Next::Stop;
        if (left_ > 0) --left_;
        // Every table takes its name, in catalog order, whether it is written or not.
        const std::string name = catalog_ != nullptr
                                     ? catalog_->name(whole.index)
                                     : tableNames_.take(codepage_.toUtf8(whole.name));
        const rbs::Section& section = columns_.section(whole, name, codepage_);
        // A table the format cannot hold is left out, but read all the same, so that every
        // format of one export reports the same damage.
        leftOut_ = section.columns.empty() && writer_.needsColumns();
        if (leftOut_) {
            diagnostics_.report(Diagnostics::NoColumns, section);
            return Next::Go;
        }
        table_ = TableOut{name, columns_.names(section, codepage_), &section};
        if (!directory_.empty()) {
            file_ = files_.take(table_.name, extension_);
            const std::string target = rbs::pathIn(directory_, file_);
            outputs_.reserve(target);
            sink_ = &outputs_.open(target);
            writer_.use(*sink_);
        }
        progress_.label(table_.name);
        writer_.begin(table_);
        tables_.push_back(ExportedTable{table_.name, section.index, section.storedRows, 0, file_});
        return Next::Go;
    }

    Next record(const rbs::Record& record) override {
        if (leftOut_) return Next::Go;
        if (window_.endsBefore(record.row)) return Next::Skip;
        if (!window_.takes(record.row)) return Next::Go;
        writer_.row(columns_.record(record));
        ++tables_.back().rowsWritten;
        if ((++count_ & 1023) == 0) checkInterrupted();
        return Next::Go;
    }

    // What was written of each table, in the order written.
    std::vector<ExportedTable>& tables() { return tables_; }

    void sectionEnd(const rbs::Section&) override {
        if (leftOut_) return;
        writer_.end();
        if (sink_ != nullptr) outputs_.close(*sink_);
        sink_ = nullptr;
    }

private:
    const RowWindow& window_;
    Columns columns_;
    Writer& writer_;
    const rbs::Codepage& codepage_;
    Diagnostics& diagnostics_;
    Progress& progress_;
    OutputSet& outputs_;
    std::string directory_, extension_;
    const TableCatalog* catalog_ = nullptr;  // of the tables read one by one
    TableOutputNames tableNames_;            // of a stream of every table
    FileNames files_;
    TableOut table_;
    std::string file_;  // of table_, in directory_
    std::vector<ExportedTable> tables_;
    Sink* sink_ = nullptr;
    int left_ = -1;         // sections still to read; -1: all
    bool leftOut_ = false;  // the current section is read but not written
    uint64_t count_ = 0;
};

// Tells a writer that lists the tables first the tables it will be given (Writer::contents):
// the catalog's tables `chosen`, each with the columns --columns takes, those the writer
// cannot hold left out as the visitor leaves them out.
void tell_contents(Writer& writer, const TableCatalog& catalog,
                   const std::vector<std::size_t>& chosen, const std::vector<std::string>& names,
                   const rbs::Codepage& codepage) {
    Columns columns(names);
    std::vector<rbs::Section> sections;
    std::vector<TableOut> tables;
    sections.reserve(chosen.size());  // the tables point into it
    for (const std::size_t i : chosen) {
        const rbs::Section& section =
            columns.section(catalog.entry(i).section, catalog.name(i), codepage);
        if (section.columns.empty() && writer.needsColumns()) continue;
        sections.push_back(section);
        tables.push_back(
            TableOut{catalog.name(i), columns.names(section, codepage), &sections.back()});
    }
    writer.contents(tables);
}

}  // namespace

ExportResult exportDatabase(const ExportOptions& o, const Format& format, const std::string& db,
                            const std::string& output, ExportMode mode) {
    const bool toStdout = output.empty();
    // One stream, to standard output or into the file -o names.
    const bool toFile = !toStdout && format.output == Format::Output::PerTable &&
                        format.toStdout != Format::Stdout::None && names_a_file(output, format);
    const bool oneStream = toStdout || toFile;
    const bool oneTableStream = oneStream && format.toStdout == Format::Stdout::OneTable;

    const rbs::Codepage codepage(o.db.encoding);
    Diagnostics diagnostics(codepage);
    DatabaseOptions dbOptions = o.db;
    dbOptions.db = db;
    auto reader = openReader(dbOptions);
    Cells cells(codepage, o.values, diagnostics, reader->damage(), format.nonFinite);
    Progress progress(*reader, mode.quiet || toStdout);

    TableCatalog tables;
    std::vector<std::size_t> chosen;
    const bool scan = !o.tables.empty() || oneTableStream;
    if (scan) {
        progress.label("scanning");
        // Only as far as needed, and only the catalog: to the last table named, or to a
        // second table.
        tables = o.tables.empty()
                     ? TableCatalog(scanTables(*reader, Scan::Catalog,
                                               [](const auto& found) { return found.size() > 1; }),
                                    codepage)
                     : scanForTables(*reader, Scan::Catalog, o.tables, codepage);
        if (o.tables.empty()) {
            for (std::size_t i = 0; i < tables.size(); ++i) chosen.push_back(i);
        } else {
            chosen = tables.select(o.tables, db);
        }
        if (oneTableStream && chosen.size() != 1) {
            // Every table is named, not only those the short scan found.
            std::string names;
            if (o.tables.empty()) {
                const TableCatalog all(reader->tables(), codepage);
                for (const std::string& name : all.names()) names += " " + name;
            } else {
                for (const std::size_t i : chosen) names += " " + tables.name(i);
            }
            throw Failure(kExitUsage, "--format " + o.format +
                                          (toStdout ? " to standard output" : " into one file") +
                                          " takes one table: name one of" + names +
                                          ", or give -o DIR");
        }
    }

    // --append takes the file there as the start of the new one, which replaces it.
    OutputSet outputs(mode.overwrite || o.settings.append);
    using Output = Format::Output;
    std::string file;
    if (!toStdout && format.output == Output::OwnFile) {
        outputs.reserve(output);
        file = outputs.temporary(output);
        if (o.settings.append && rbs::isRegularFile(output)) copyFile(output, file);
    }
    const std::unique_ptr<Writer> writer =
        format.make(WriterSetup{cells, diagnostics, db, o.settings, oneStream, file, output});
    std::string directory;
    Sink* stream = nullptr;  // the one file of Output::OneStream, or of a stream into a file
    if (toStdout) {
        writer->use(standardOutput());
    } else if (format.output == Output::PerTable && !toFile) {
        outputs.makeDirectory(output);
        directory = output;
    } else if (format.output == Output::OneStream || toFile) {
        outputs.reserve(output);
        stream = &outputs.open(output);
        writer->use(*stream);
    }

    if (writer->listsTablesFirst()) {
        if (scan) {
            tell_contents(*writer, tables, chosen, o.columns, codepage);
        } else {
            const TableCatalog all(reader->tables(), codepage);
            std::vector<std::size_t> every(all.size());
            for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
            tell_contents(*writer, all, every, o.columns, codepage);
        }
    }
    ExportVisitor visitor({.writer = *writer,
                           .codepage = codepage,
                           .diagnostics = diagnostics,
                           .progress = progress,
                           .outputs = outputs,
                           .directory = directory,
                           .extension = directory.empty() ? "" : format.extension},
                          o.window, o.columns);
    // The writer's own threads need processors too: read ahead only with one free beside them.
    const rbs::Reading reading = mode.reading == rbs::Reading::Ahead
                                     ? rbs::usableReading(writer->threadsOfItsOwn())
                                     : rbs::Reading::InLine;
    if (!scan) {
        rbs::stream(*reader, visitor, reading);
    } else {
        for (const std::size_t index : chosen) {
            reader->seek(tables.entry(index).start);
            visitor.onlyOne(tables);
            rbs::stream(*reader, visitor, reading);
        }
    }
    writer->finish();
    if (o.strict) endOnDamage(reader->damage(), codepage, db, true);
    if (toStdout) standardOutput().flush();
    if (stream != nullptr) outputs.close(*stream);
    outputs.commit();
    progress.done();
    return ExportResult{std::move(visitor.tables()), diagnostics.lines(), reader->damage()};
}

namespace {

void run(ExportOptions& o) {
    settleValueOptions(o.values, o.dates);
    const Format& format = findFormat(o.format);
    const std::string output = o.output == "-" ? std::string() : o.output;
    settleFormatOptions(*o.command, format, !output.empty(), o.settings);
    if (const auto paths = archivePaths(o.db.db, o.tables, o.archive); !paths.empty()) {
        exportArchive(o, format, paths);
        return;
    }
    const ExportResult result =
        exportDatabase(o, format, o.db.db, output,
                       {.overwrite = o.force, .quiet = o.quiet, .reading = rbs::Reading::Ahead});
    for (const std::string& line : result.reports) std::fputs(line.c_str(), stderr);
    if (o.verbose) {
        for (const ExportedTable& t : result.tables) {
            std::fprintf(stderr, "rbs: table %s: %llu rows stored, %llu read\n", t.name.c_str(),
                         static_cast<unsigned long long>(t.storedRows),
                         static_cast<unsigned long long>(t.rowsWritten));
        }
    }
    endOnDamage(result.damage, rbs::Codepage(o.db.encoding), o.db.db, false);
}

}  // namespace

void addExportCommand(CLI::App& app) {
    std::string names, missing;
    // The formats this build has; those it has not, and why, after them.
    for (const Format& f : formats()) {
        if (f.built == nullptr || f.built()) {
            names += (names.empty() ? "" : ", ") + std::string(f.name);
        } else {
            missing += std::string(missing.empty() ? "; not in this build: " : ", ") + f.name +
                       " (no " + f.library + ")";
        }
    }
    auto [command, options] = addCommand(app, "export", "write tables as " + names + missing, run);
    options->command = command;
    addDbOptions(*command, options->db);
    command->add_option("TABLE", options->tables,
                        "only these tables, in this order (default: all); or more databases "
                        "and folders, for a run over many (" +
                            std::string(platform::kManual) + ": MANY DATABASES)");
    addFormatOptions(*command, options->format, options->settings);
    command->add_option("-o,--output", options->output, outputHelp());
    addRowWindowOptions(*command, options->window);
    addColumnsOption(*command, options->columns);
    command->add_flag("--force", options->force, "replace outputs that exist");
    command->add_flag("--prune", options->prune,
                      "a run over many: remove the files in the output folder that no database "
                      "of its manifest wrote");
    addValueOptions(*command, options->values, options->dates);
    addQuietOption(*command, options->quiet);
    command->add_flag("--strict", options->strict,
                      "damage in the database is a failure: nothing is written (exit 11)");
    command->add_flag("-v,--verbose", options->verbose,
                      "a line per table on stderr: rows stored, rows read");
    addArchiveOptions(*command, options->archive);
}

}  // namespace rbs::cli
