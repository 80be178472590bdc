// SPDX-License-Identifier: MIT
// cmd_export.cpp - rbs export: tables in one of the formats of formats.h.
//
// Without -o the export is one stream to stdout (taking one table or all, as the format's
// entry says); with -o, each table goes to DIR/NAME.EXT, or the whole export to the one file
// -o names, as the entry says. Outputs appear only when the whole export has succeeded
// (output.h). exportDatabase is that export of one database; a run over many (folders, -r)
// goes through it once per database (archive.h).

#include <CLI/CLI.hpp>

#include "archive.h"
#include "commands.h"
#include "export.h"
#include "formats.h"
#include "options.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "tables.h"
#include "writers.h"

namespace rbscli {

namespace {

class ExportVisitor final : public rbs::Visitor {
public:
    ExportVisitor(Writer& writer, const rbs::Codepage& codepage, Diagnostics& diagnostics,
                  Progress& progress, OutputSet& outputs, const std::string& directory,
                  const std::string& extension)
        : writer_(writer),
          codepage_(codepage),
          diagnostics_(diagnostics),
          progress_(progress),
          outputs_(outputs),
          directory_(directory),
          extension_(extension) {}

    // Read only the next section, then stop.
    void onlyOne() { left_ = 1; }

    Next section(const rbs::Section& section) override {
        if (left_ == 0) return Next::Stop;
        if (left_ > 0) --left_;
        if (section.columns.empty() && writer_.needsColumns()) {
            diagnostics_.report(Diagnostics::NoColumns, section);
            return Next::Skip;
        }
        table_ = TableOut{tableNames_.take(codepage_.toUtf8(section.name)),
                          columnNames(section, codepage_), &section};
        if (!directory_.empty()) {
            file_ = files_.take(table_.name, extension_);
            const std::string target = directory_ + "/" + file_;
            outputs_.reserve(target);
            sink_ = &outputs_.open(target);
            writer_.use(*sink_);
        }
        progress_.label(table_.name);
        writer_.begin(table_);
        tables_.push_back(ExportedTable{table_.name, section.storedRows, 0, file_});
        return Next::Go;
    }

    Next record(const rbs::Record& record) override {
        writer_.row(record);
        ++tables_.back().rowsWritten;
        if ((++count_ & 1023) == 0) checkInterrupted();
        return Next::Go;
    }

    // What was written of each table, in the order written.
    std::vector<ExportedTable>& tables() { return tables_; }

    void sectionEnd(const rbs::Section&) override {
        writer_.end();
        if (sink_ != nullptr) outputs_.close(*sink_);
        sink_ = nullptr;
    }

private:
    Writer& writer_;
    const rbs::Codepage& codepage_;
    Diagnostics& diagnostics_;
    Progress& progress_;
    OutputSet& outputs_;
    std::string directory_, extension_;
    UniqueNames tableNames_;
    FileNames files_;
    TableOut table_;
    std::string file_;  // of table_, in directory_
    std::vector<ExportedTable> tables_;
    Sink* sink_ = nullptr;
    int left_ = -1;  // sections still to read; -1: all
    uint64_t count_ = 0;
};

}  // namespace

ExportResult exportDatabase(const ExportOptions& o, const Format& format, const std::string& db,
                            const std::string& output, bool overwrite, bool quiet) {
    const bool toStdout = output.empty();
    const bool oneTableStream = toStdout && format.toStdout == Format::Stdout::OneTable;

    const rbs::Codepage codepage(o.db.encoding);
    Diagnostics diagnostics(codepage);
    Cells cells(codepage, o.values, diagnostics, format.nonFiniteAsText);
    DbOptions dbOptions = o.db;
    dbOptions.db = db;
    auto reader = openReader(dbOptions);
    // Not over records that go to the same terminal.
    Progress progress(*reader, quiet || (toStdout && platform::isTerminal(1)));

    std::vector<TableEntry> tables;
    std::vector<const TableEntry*> chosen;
    const bool scan = !o.tables.empty() || oneTableStream;
    if (scan) {
        progress.label("scanning");
        // Only as far as needed: to the last table named, or to a second table.
        tables = o.tables.empty()
                     ? scanTables(*reader, [](const auto& found) { return found.size() > 1; })
                     : scanForTables(*reader, o.tables, codepage);
        if (o.tables.empty()) {
            for (const auto& t : tables) chosen.push_back(&t);
        } else {
            chosen = selectTables(tables, o.tables, codepage, db);
        }
        if (oneTableStream && chosen.size() != 1) {
            std::string names;
            for (const auto* t : chosen) names += " " + codepage.toUtf8(t->section.name);
            throw Failure(kExitUsage, "--format " + o.format +
                                          " to standard output takes one table: name one of" +
                                          names + ", or give -o DIR");
        }
    }

    OutputSet outputs(overwrite);
    using Output = Format::Output;
    std::string file;
    if (!toStdout && format.output == Output::OwnFile) {
        outputs.reserve(output);
        file = outputs.temporary(output);
    }
    const std::unique_ptr<Writer> writer =
        format.make(WriterSetup{cells, diagnostics, db, o.settings, toStdout, file, output});
    std::string directory;
    Sink* stream = nullptr;  // the one file of Output::OneStream
    if (toStdout) {
        writer->use(standardOutput());
    } else if (format.output == Output::PerTable) {
        outputs.makeDirectory(output);
        directory = output;
    } else if (format.output == Output::OneStream) {
        outputs.reserve(output);
        stream = &outputs.open(output);
        writer->use(*stream);
    }

    ExportVisitor visitor(*writer, codepage, diagnostics, progress, outputs, directory,
                          directory.empty() ? "" : format.extension);
    if (!scan) {
        reader->stream(visitor);
    } else {
        for (const TableEntry* entry : chosen) {
            reader->seek(entry->start);
            visitor.onlyOne();
            reader->stream(visitor);
        }
    }
    writer->finish();
    if (toStdout) standardOutput().flush();
    if (stream != nullptr) outputs.close(*stream);
    outputs.commit();
    progress.done();
    return ExportResult{std::move(visitor.tables()), diagnostics.lines()};
}

namespace {

void run(ExportOptions& o) {
    settleValueOptions(o.values, o.dates);
    const Format& format = findFormat(o.format);
    settleFormatOptions(*o.command, format, !o.output.empty(), o.settings);
    if (const auto paths = archivePaths(o.db.db, o.tables, o.archive); !paths.empty()) {
        exportArchive(o, format, paths);
        return;
    }
    const ExportResult result = exportDatabase(o, format, o.db.db, o.output, o.force, o.quiet);
    for (const std::string& line : result.reports) std::fputs(line.c_str(), stderr);
}

}  // namespace

void addExportCommand(CLI::App& app) {
    std::string names, missing;
    for (const Format& f : formats()) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
        if (f.built != nullptr && !f.built())
            missing += std::string("; ") + f.name + " is not in this build (no " + f.library + ")";
    }
    auto [command, options] = addCommand(app, "export", "write tables as " + names + missing, run);
    options->command = command;
    addDbOptions(*command, options->db);
    command->add_option("TABLE", options->tables,
                        "only these tables, in this order (default: all); or more databases "
                        "and folders, for a run over many (man rbs: MANY DATABASES)");
    addFormatOptions(*command, options->format, options->settings);
    command->add_option("-o,--output", options->output, outputHelp());
    command->add_flag("--force", options->force, "replace outputs that exist");
    addValueOptions(*command, options->values, options->dates);
    addQuietOption(*command, options->quiet);
    addArchiveOptions(*command, options->archive);
}

}  // namespace rbscli
