// SPDX-License-Identifier: MIT
// formats.h - the export formats, in one table: the name --format takes, where the outputs
// go, how many tables standard output takes, the options that apply, and the factory of
// the format's writer (writers.h). The --format and -o help, the refusal of an option the
// chosen format does not take, and cmd_export.cpp's rules all read this table. A format is
// added by one entry in kFormats (formats.cpp) and its writer; an option of its own takes a
// FormatOption bit, a field in FormatSettings, its line in kOptionNames and its registration
// in addFormatOptions.
#ifndef RBS_CLI_FORMATS_H
#define RBS_CLI_FORMATS_H

#include <memory>
#include <span>
#include <string>

#include "cells.h"
#include "writers.h"

namespace CLI {
class App;
}

namespace rbs::cli {

// The export options that only some formats take. Each is refused (exit 2) with a format
// whose entry does not name it.
enum FormatOption : unsigned {
    kDelimiterOption = 1u << 0,    // --delimiter
    kNoHeaderOption = 1u << 1,     // --no-header
    kNullOption = 1u << 2,         // --null
    kDialectOption = 1u << 3,      // --dialect
    kBatchOption = 1u << 4,        // --batch
    kDropOption = 1u << 5,         // --drop
    kIfNotExistsOption = 1u << 6,  // --if-not-exists
    kLineEndOption = 1u << 7,      // --line-end
    kBomOption = 1u << 8,          // --bom
    kAppendOption = 1u << 9,       // --append
};

// The values of those options, as given or by default.
struct FormatSettings {
    std::string delimiterWord = ",";
    char delimiter = ',';  // settled from delimiterWord by settleFormatOptions
    bool noHeader = false;
    std::string null;
    std::string dialect = "sqlite";
    std::size_t batch = 500;
    bool drop = false;
    bool ifNotExists = false;
    std::string lineEnd = "crlf";
    bool bom = false;
    bool append = false;
};

// What a factory is given.
struct WriterSetup {
    Cells& cells;
    Diagnostics& diagnostics;     // for the reports of values a format cannot hold
    const std::string& database;  // the database as named: a document's title
    const FormatSettings& settings;
    bool toStdout;              // one stream to standard output
    const std::string& file;    // Output::OwnFile: the temporary, renamed to target on success
    const std::string& target;  // -o as given
};

struct Format {
    // How many tables standard output takes: none (the format needs -o FILE), one (more
    // need -o DIR), or all of them in one stream.
    enum class Stdout { None, OneTable, AllTables };
    // What -o names: a directory with a file per table, DIR/NAME.EXT, written through the
    // writer's Sink; one file, the whole export as one stream through the writer's Sink; or
    // one file the writer writes itself, at WriterSetup::file (through its library).
    enum class Output { PerTable, OneStream, OwnFile };

    const char* name = nullptr;       // the word --format takes
    const char* extension = nullptr;  // of the files of Output::PerTable: ".csv"; of the
                                      // file of each database of a run over many (archive.h)
    Output output = Output::PerTable;
    Stdout toStdout = Stdout::None;
    unsigned options = 0;  // the FormatOption bits that apply
    rbs::NonFinite nonFinite = rbs::NonFinite::Null;
    bool indexPage = false;         // a run over many databases links its files from an
                                    // index page, OUT/index.html (archive.h)
    const char* library = nullptr;  // what the writer is built on when a build may lack it,
                                    // for the message of a build without it
    bool (*built)() = nullptr;      // whether this build has the writer (nullptr: always)
    // Opens the library the writer is built on when the command loads it on first use
    // (nullptr: linked, or none); Failure (kExitUsage) when it cannot be opened.
    void (*open)() = nullptr;
    std::unique_ptr<Writer> (*make)(const WriterSetup& setup) = nullptr;
};

std::span<const Format> formats();
// The entry of a name among formats() (which --format checks).
const Format& findFormat(const std::string& name);

// -f/--format and the options of FormatOption, with help texts that say which formats take
// each.
void addFormatOptions(CLI::App& command, std::string& format, FormatSettings& settings);
// The -o help for the formats of the table.
std::string outputHelp();

// Throws Failure (usage) when the format needs -o and has none, when this build lacks it, or
// when an option it does not take was given; then settles settings.delimiter.
void settleFormatOptions(const CLI::App& command, const Format& format, bool haveOutput,
                         FormatSettings& settings);

}  // namespace rbs::cli

#endif  // RBS_CLI_FORMATS_H
