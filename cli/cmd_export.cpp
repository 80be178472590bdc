// cmd_export.cpp - rbs export: tables as csv, json, jsonl, sql or one sqlite database.
//
// Without -o the export is one stream to stdout (csv and jsonl take one table there); with
// -o DIR each table goes to DIR/NAME.EXT, and --format sqlite writes the one database -o
// names. Outputs appear only when the whole export has succeeded (output.h).

#include <CLI/CLI.hpp>

#include "commands.h"
#include "output.h"
#include "platform.h"
#include "progress.h"
#include "sqlite_writer.h"
#include "tables.h"
#include "writers.h"

namespace rbscli {

namespace {

struct ExportOptions {
    DbOptions db;
    std::vector<std::string> tables;
    std::string format;
    std::string output;
    bool force = false;
    std::string delimiter = ",";
    bool noHeader = false;
    std::string null;
    std::string dialect = "sqlite";
    std::size_t batch = 500;
    ValueOptions values;
    std::string dates = "iso";
    bool quiet = false;
};

char parse_delimiter(const std::string& word) {
    if (word == "tab" || word == "\\t" || word == "\t") return '\t';
    if (word.size() != 1 || word == "\"" || word == "\r" || word == "\n")
        throw Failure(kExitUsage, "--delimiter takes one character other than a quote or a line "
                                  "break (or \"tab\")");
    return word[0];
}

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
            const std::string target = directory_ + "/" + files_.take(table_.name, extension_);
            outputs_.reserve(target);
            sink_ = &outputs_.open(target);
            writer_.use(*sink_);
        }
        progress_.label(table_.name);
        writer_.begin(table_);
        return Next::Go;
    }

    Next record(const rbs::Record& record) override {
        writer_.row(record);
        if ((++count_ & 1023) == 0) checkInterrupted();
        return Next::Go;
    }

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
    Sink* sink_ = nullptr;
    int left_ = -1;  // sections still to read; -1: all
    uint64_t count_ = 0;
};

void run(ExportOptions& o) {
    settleValueOptions(o.values, o.dates);
    const bool sqlite = o.format == "sqlite";
    const bool toStdout = o.output.empty() && !sqlite;
    const bool oneTableStream = toStdout && (o.format == "csv" || o.format == "jsonl");
    if (sqlite && o.output.empty()) throw Failure(kExitUsage, "--format sqlite needs -o FILE");
    if (sqlite && !haveSqlite()) throw Failure(kExitUsage, "this rbs was built without SQLite");
    const char delimiter = parse_delimiter(o.delimiter);

    const rbs::Codepage codepage(o.db.encoding);
    Diagnostics diagnostics(codepage);
    Cells cells(codepage, o.values, diagnostics, o.format == "csv");
    auto reader = openReader(o.db);
    // Not over records that go to the same terminal.
    Progress progress(*reader, o.quiet || (toStdout && platform::isTerminal(1)));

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
            chosen = selectTables(tables, o.tables, codepage, o.db.db);
        }
        if (oneTableStream && chosen.size() != 1) {
            std::string names;
            for (const auto* t : chosen) names += " " + codepage.toUtf8(t->section.name);
            throw Failure(kExitUsage, "--format " + o.format +
                                          " to standard output takes one table: name one of" +
                                          names + ", or give -o DIR");
        }
    }

    OutputSet outputs(o.force);
    std::unique_ptr<Writer> writer;
    if (o.format == "csv") {
        writer = makeCsvWriter(cells, CsvOptions{delimiter, !o.noHeader, o.null});
    } else if (o.format == "json") {
        writer = makeJsonWriter(cells, toStdout);
    } else if (o.format == "jsonl") {
        writer = makeJsonLinesWriter(cells);
    } else if (o.format == "sql") {
        writer = makeSqlWriter(cells, parseDialect(o.dialect), o.batch);
    } else {
        outputs.reserve(o.output);
        writer = makeSqliteWriter(cells, outputs.temporary(o.output), o.output);
    }
    std::string directory;
    if (toStdout) {
        writer->use(standardOutput());
    } else if (!sqlite) {
        outputs.makeDirectory(o.output);
        directory = o.output;
    }

    ExportVisitor visitor(*writer, codepage, diagnostics, progress, outputs, directory,
                          "." + o.format);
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
    outputs.commit();
    progress.done();
    diagnostics.summary();
}

}  // namespace

void addExportCommand(CLI::App& app) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand(
        "export", "write tables as csv, json, jsonl, sql, or one sqlite database");
    addDbOptions(*command, options->db);
    command->add_option("TABLE", options->tables, "only these tables, in this order (default: all)");
    command->add_option("-f,--format", options->format, "output format")
        ->required()
        ->check(CLI::IsMember({"csv", "json", "jsonl", "sql", "sqlite"}));
    command->add_option("-o,--output", options->output,
                        "a directory for one file per table (NAME.csv, ...); for sqlite, the "
                        "database file (default: standard output)");
    command->add_flag("--force", options->force, "replace outputs that exist");
    command->add_option("--delimiter", options->delimiter, "csv field delimiter (\"tab\" for a tab)")
        ->default_str(",");
    command->add_flag("--no-header", options->noHeader, "csv without the line of column names");
    command->add_option("--null", options->null, "csv text for a null value (default: empty)");
    command->add_option("--dialect", options->dialect, "SQL dialect of --format sql")
        ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}))
        ->default_str("sqlite");
    command->add_option("--batch", options->batch, "rows per INSERT statement of --format sql")
        ->check(CLI::PositiveNumber)
        ->default_str("500");
    addValueOptions(*command, options->values, options->dates);
    command->add_flag("-q,--quiet", options->quiet, "no progress bar");
    command->callback([options] { run(*options); });
}

}  // namespace rbscli
