// SPDX-License-Identifier: MIT
// formats.cpp - see formats.h.
#include "formats.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "html_writer.h"
#include "names.h"
#include "options.h"
#include "sql.h"
#include "sqlite_writer.h"
#include "xlsx_writer.h"

namespace rbs::cli {

namespace {

using Stdout = Format::Stdout;

// Holds the output formats as one table and derives from it the lookup by name, the help texts and
// the checks of the command line. addFormatOptions binds the options to a FormatSettings before
// parsing; after it, settleFormatOptions refuses what the chosen format does not take and fills in
// settings.delimiter, which a writer's `make` then reads. A row's `options` bits decide both which
// help texts name the format and which options it accepts, so the two agree.
constexpr unsigned kCsvOptions =
    kDelimiterOption | kNoHeaderOption | kNullOption | kLineEndOption | kBomOption;
constexpr unsigned kSqlOptions = kDialectOption | kBatchOption | kDropOption | kIfNotExistsOption;

// The order of the rows is the order of the names in help texts and messages. Fields a row leaves
// out take the defaults of Format, and those it gives must follow the order of their declaration
// there.
const Format kFormats[] = {
    {.name = "csv",
     .extension = ".csv",
     .toStdout = Stdout::OneTable,
     .options = kCsvOptions,
     .nonFinite = rbs::NonFinite::Text,
     .make =
         [](const WriterSetup& s) {
             // The flag is turned round, from "no header" to "header". Any line end other than
             // "lf" becomes CRLF.
             return makeCsvWriter(
                 s.cells, CsvOptions{s.settings.delimiter, !s.settings.noHeader, s.settings.null,
                                     s.settings.lineEnd == "lf" ? "\n" : "\r\n", s.settings.bom});
         }},
    {.name = "json",
     .extension = ".json",
     .toStdout = Stdout::AllTables,
     .make = [](const WriterSetup& s) { return makeJsonWriter(s.cells, s.toStdout); }},
    {.name = "jsonl",
     .extension = ".jsonl",
     .toStdout = Stdout::OneTable,
     .make = [](const WriterSetup& s) { return makeJsonLinesWriter(s.cells); }},
    {.name = "sql",
     .extension = ".sql",
     .toStdout = Stdout::AllTables,
     .options = kSqlOptions,
     .make =
         [](const WriterSetup& s) {
             // Drop is tested first, but the order decides nothing on the command line, where
             // addFormatOptions makes the two flags exclude each other. With neither given the
             // result is Existing::Fail.
             return makeSqlWriter(s.cells, parseDialect(s.settings.dialect), s.settings.batch,
                                  s.settings.drop          ? Existing::Drop
                                  : s.settings.ifNotExists ? Existing::Keep
                                                           : Existing::Fail);
         }},
    {.name = "sqlite",
     .extension = ".sqlite",
     .output = Format::Output::OwnFile,
     .toStdout = Stdout::None,
     .options = kAppendOption,
     .library = "SQLite",
     .built = haveSqlite,
     .make = [](const WriterSetup& s) { return makeSqliteWriter(s.cells, s.file, s.target); }},
    {.name = "xlsx",
     .extension = ".xlsx",
     .output = Format::Output::OwnFile,
     .toStdout = Stdout::None,
     .library = "zlib",
     .built = haveXlsx,
     .make =
         [](const WriterSetup& s) {
             return makeXlsxWriter(s.cells, s.diagnostics, s.file, s.target, s.database);
         }},
    {.name = "html",
     .extension = ".html",
     .output = Format::Output::OneStream,
     .toStdout = Stdout::AllTables,
     .indexPage = true,
     .make =
         [](const WriterSetup& s) { return makeHtmlWriter(s.cells, s.diagnostics, s.database); }},
};

// The option of each FormatOption bit.
struct OptionName {
    FormatOption bit;
    const char* name;
};
// settleFormatOptions walks this table, so an option for some formats only needs a row here;
// without one, every format would accept it silently. Each name must also be registered on the
// command, since CLI11's get_option throws for a name it does not know.
constexpr OptionName kOptionNames[] = {
    {kDelimiterOption, "--delimiter"},
    {kNoHeaderOption, "--no-header"},
    {kNullOption, "--null"},
    {kDialectOption, "--dialect"},
    {kBatchOption, "--batch"},
    {kDropOption, "--drop"},
    {kIfNotExistsOption, "--if-not-exists"},
    {kLineEndOption, "--line-end"},
    {kBomOption, "--bom"},
    {kAppendOption, "--append"},
};

// "csv, json", the formats the predicate picks.
template <class Pick>
std::string names_of(Pick pick) {
    std::string names;
    for (const Format& f : kFormats) {
        if (!pick(f)) continue;
        if (!names.empty()) names += ", ";
        names += f.name;
    }
    return names;
}

// Gives the names for one bit, such as "csv" for kDelimiterOption, to help() and to the message
// about an option that does not apply.
std::string takers(FormatOption bit) {
    return names_of([bit](const Format& f) { return (f.options & bit) != 0; });
}

// A help text of an option, led by the formats that take it: "csv: field delimiter".
std::string help(FormatOption bit, const std::string& text) { return takers(bit) + ": " + text; }

// Accepts a tab as the word, as a backslash and a t (which many shells pass on unchanged) or as
// the character itself. The size is in bytes, so a character that takes several in UTF-8 is
// refused, as is an empty word.
char parse_delimiter(const std::string& word) {
    if (word == "tab" || word == "\\t" || word == "\t") return '\t';
    if (word.size() != 1 || word == "\"" || word == "\r" || word == "\n")
        throw Failure(kExitUsage,
                      "--delimiter takes one character other than a quote or a line "
                      "break (or \"tab\")");
    return word[0];
}

}  // namespace

std::span<const Format> formats() { return kFormats; }

// The match is exact, case included. The reference points into kFormats and so stays valid for the
// whole run; an unknown name throws rather than falling back to some format.
const Format& findFormat(const std::string& name) {
    for (const Format& f : kFormats)
        if (name == f.name) return f;
    throw Failure(kExitUsage, "no such format: " + name);
}

// CLI11 keeps references to `format` and `settings` and writes to them during the parse, so both
// must outlive it.
void addFormatOptions(CLI::App& command, std::string& format, FormatSettings& settings) {
    std::vector<std::string> names;
    // The accepted names come from the table, so a new row is selectable without a change here.
    for (const Format& f : kFormats) names.emplace_back(f.name);
    command.add_option("-f,--format", format, "output format")
        ->required()
        ->check(CLI::IsMember(names));
    // default_str changes only what the help shows. Without the option the field keeps the value
    // FormatSettings gave it, so a default has to be changed in both places; the same holds for
    // --line-end and --batch.
    command
        .add_option("--delimiter", settings.delimiterWord,
                    help(kDelimiterOption, "field delimiter (\"tab\" for a tab)"))
        ->default_str(",");
    command.add_flag("--no-header", settings.noHeader,
                     help(kNoHeaderOption, "no line of column names"));
    command.add_option("--null", settings.null,
                       help(kNullOption, "text for a null value (default: empty)"));
    command
        .add_option("--line-end", settings.lineEnd,
                    help(kLineEndOption,
                         "line ends, crlf (RFC 4180, what spreadsheets expect) "
                         "or lf"))
        ->check(CLI::IsMember({"crlf", "lf"}))
        ->default_str("crlf");
    command.add_flag("--bom", settings.bom,
                     help(kBomOption, "a UTF-8 byte order mark first, for spreadsheets"));
    command.add_flag("--append", settings.append,
                     help(kAppendOption,
                          "add the tables to the database file -o names, if "
                          "there is one (many databases into one)"));
    addDialectOption(command, settings.dialect, help(kDialectOption, "SQL dialect"));
    command.add_option("--batch", settings.batch, help(kBatchOption, "rows per INSERT statement"))
        ->check(countOf(1))
        ->default_str("500");
    // Kept so that --if-not-exists can name it below; CLI11 applies an exclusion in both
    // directions, whichever flag comes first.
    CLI::Option* drop =
        command.add_flag("--drop", settings.drop,
                         help(kDropOption, "DROP TABLE IF EXISTS before each CREATE TABLE"));
    command
        .add_flag("--if-not-exists", settings.ifNotExists,
                  help(kIfNotExistsOption,
                       "CREATE TABLE IF NOT EXISTS, adding the rows to a table that exists"))
        ->excludes(drop);
}

std::string outputHelp() {
    // The second list is the negation of this test, so each format is named in exactly one of the
    // two.
    const auto perTable = [](const Format& f) { return f.output == Format::Output::PerTable; };
    return "for " + names_of(perTable) +
           ", a directory for one file per table (NAME.csv, ...), or the one file of the "
           "stream when it is a file or ends in the format's extension (orders.csv); for " +
           names_of([&](const Format& f) { return !perTable(f); }) +
           ", the one file of the export; - or none: standard output";
}

// Run after the parse and before a writer is made. It throws a usage Failure at the first
// conflict, so the order of the checks decides which message the user sees.
void settleFormatOptions(const CLI::App& command, const Format& format, bool haveOutput,
                         FormatSettings& settings) {
    const std::string name = format.name;
    if (format.toStdout == Format::Stdout::None && !haveOutput)
        throw Failure(kExitUsage, "--format " + name + " needs -o FILE");
    if (format.built != nullptr && !format.built())
        throw Failure(kExitUsage, std::string("this rbs was built without ") + format.library);
    // Before anything is written: a library missing at run time fails as a build without it.
    if (format.open != nullptr) format.open();
    for (const OptionName& option : kOptionNames) {
        // count() is how often the option stood on the command line, so a default never trips
        // this. With --format sql and --delimiter given, the bit is not in kSqlOptions and the
        // message reads "--delimiter does not apply to --format sql (only to csv)".
        if ((format.options & option.bit) != 0 || command.get_option(option.name)->count() == 0)
            continue;
        throw Failure(kExitUsage, std::string(option.name) + " does not apply to --format " + name +
                                      " (only to " + takers(option.bit) + ")");
    }
    // Last, so that a delimiter given to a format without one is reported as not applying, even
    // when the word itself is also malformed.
    settings.delimiter = parse_delimiter(settings.delimiterWord);
}

}  // namespace rbs::cli
