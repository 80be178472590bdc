// SPDX-License-Identifier: MIT
// options.cpp - see options.h.
#include "options.h"

#include "cells.h"
#include "system_codepage.h"
#include "system_library.h"
#include "value_options.h"

namespace rbs::cli {

// Each add function binds an option to a field of a record the caller owns, and CLI11 fills that
// field when it parses, so the record must outlive the parse; addCommand sees to that by holding
// it in the callback. Checks see the raw text during parsing, so a bad value ends there, before a
// database is opened. Once the record is filled, openReader resolves the DB argument and opens a
// Reader with the filter path and type id taken from the same record.
void addDbArgument(CLI::App& command, DatabaseOptions& options) {
    command
        .add_option("DB", options.db,
                    "the database: its data file (NAME2.RBF), structure file (NAME1.RBF), "
                    "third file, or its name without digit and extension (NAME)")
        ->required();
}

void addTypeOption(CLI::App& command, DatabaseOptions& options) {
    command
        .add_option("--type", options.type,
                    "file type id handed to the filter (default: 1211 for .RBS, else 1210)")
        ->check(CLI::Validator(
            [](const std::string& id) -> std::string {
                // An empty string means accepted. Ids are compared as text, so a known id with a
                // leading zero is refused.
                if (id == std::to_string(RBS_FILE_RBASE) ||
                    id == std::to_string(RBS_FILE_RBASE_5000))
                    return {};
                return "file type " + id + " is not one the filter reads (" +
                       std::to_string(RBS_FILE_RBASE) + " or " +
                       std::to_string(RBS_FILE_RBASE_5000) + ")";
            },
            "ID"));
}

// The least value is captured by copy, because the validator is run long after this call has
// returned.
CLI::Validator countOf(uint64_t least) {
    return CLI::Validator(
        [least](const std::string& text) -> std::string {
            // Nineteen digits at most: 9999999999999999999 is below the 64-bit limit of
            // 18446744073709551615, so stoull cannot overflow. Requiring digits also keeps out
            // signs and spaces, which stoull would accept.
            const bool digits = !text.empty() && text.size() <= 19 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && std::stoull(text) >= least) return {};
            return "takes a whole number, " + std::to_string(least) + " or more, not " + text;
        },
        "N");
}

// With --limit 2 --offset 3, RowWindow takes rows 3 and 4, and endsBefore(5) is true since 5 - 3
// reaches 2. The default_str texts are only for the help; the zeros in force are the members'
// initial values.
void addRowWindowOptions(CLI::App& command, RowWindow& window) {
    command.add_option("--limit", window.limit, "at most N records per table (0: all)")
        ->check(countOf(0))
        ->default_str("0");
    command.add_option("--offset", window.offset, "skip the first N records of each table")
        ->check(countOf(0))
        ->default_str("0");
}

void addEncodingOption(CLI::App& command, DatabaseOptions& options) {
    command
        .add_option(
            "--encoding", options.encoding,
            std::string("code page of the database's text (") + rbs::kSystemCodepageNames + ")")
        ->check(valueCheck([](auto n, auto v) { rbs::encodingOption(n, v); }, "--encoding"))
        ->default_str("CP437");
}

void addFilterOption(CLI::App& command, DatabaseOptions& options) {
    command.add_option("--filter", options.filter,
                       std::string("path of ") + rbs::system_library::kFilterFileName +
                           (rbs::system_library::kFilterBeyondProgramFolder
                                ? " (default: $RBS_FILTER, then beside rbs, then the install "
                                  "libdir)"
                                : " (default: $RBS_FILTER, then beside rbs.exe only)"));
}

// With encoding false the option is not registered at all, rather than accepted and ignored.
void addDbOptions(CLI::App& command, DatabaseOptions& options, bool encoding) {
    addDbArgument(command, options);
    addTypeOption(command, options);
    if (encoding) addEncodingOption(command, options);
    addFilterOption(command, options);
}

void addQuietOption(CLI::App& command, bool& quiet) {
    command.add_flag("-q,--quiet", quiet, "no progress bar");
}

// IsMember compares exactly, so "SQLite" is refused. The option is returned so that a caller can
// put further conditions on it.
CLI::Option* addDialectOption(CLI::App& command, std::string& dialect,
                              const std::string& description) {
    return command.add_option("--dialect", dialect, description)
        ->check(CLI::IsMember({"sqlite", "postgres", "mysql"}))
        ->default_str("sqlite");
}

// The encoding is not passed on here: a command that shows text has to take it from the record
// itself.
rbs::OpenOptions openOptions(const DatabaseOptions& options) {
    rbs::OpenOptions open;
    open.filterPath = options.filter;
    open.fileId = options.type;
    return open;
}

std::unique_ptr<rbs::Reader> openReader(const DatabaseOptions& options) {
    return std::make_unique<rbs::Reader>(resolveDataFile(options.db), openOptions(options));
}

}  // namespace rbs::cli
