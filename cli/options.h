// SPDX-License-Identifier: MIT
// options.h - what the subcommands of rbs share on their command lines: a subcommand's own
// options record, the database argument, and each option more than one subcommand takes
// (--type, --encoding, --filter, -q, --dialect), each added by one function so that it reads
// and defaults alike everywhere; and the toolkit's Reader over the database they name.
#ifndef RBS_CLI_OPTIONS_H
#define RBS_CLI_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "common.h"
#include "database.h"

namespace rbs::cli {

// A subcommand whose options record lives as long as the app and is handed to run once the
// command line has been parsed. Returns the subcommand and the record its options fill.
template <class Options>
std::pair<CLI::App*, Options*> addCommand(CLI::App& app, const std::string& name,
                                          const std::string& description, void (*run)(Options&)) {
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(name, description);
    command->callback([options, run] { run(*options); });
    return {command, options.get()};
}

// DB, the database argument.
void addDbArgument(CLI::App& command, DatabaseOptions& options);
// --type: the file type id handed to the filter.
void addTypeOption(CLI::App& command, DatabaseOptions& options);
// --encoding: the code page of the text, for commands that show text.
void addEncodingOption(CLI::App& command, DatabaseOptions& options);
// --filter: where libvs_rbs.so is.
void addFilterOption(CLI::App& command, DatabaseOptions& options);
// DB with --type, --encoding (unless the command shows bytes as they come) and --filter.
void addDbOptions(CLI::App& command, DatabaseOptions& options, bool encoding = true);
// -q, --quiet: no progress bar.
void addQuietOption(CLI::App& command, bool& quiet);
// --dialect sqlite|postgres|mysql (default sqlite), with the help text given.
CLI::Option* addDialectOption(CLI::App& command, std::string& dialect,
                              const std::string& description);

// --limit N and --offset N: which records of each table are taken (show, export). N is a
// whole number, 0 or more; anything else is a usage error.
struct RowWindow {
    uint64_t limit = 0;  // 0: all
    uint64_t offset = 0;
    // Whether the record at row (0 for a table's first) is taken, and whether none after it is.
    bool takes(uint64_t row) const { return row >= offset && (limit == 0 || row - offset < limit); }
    bool endsBefore(uint64_t row) const {
        return limit != 0 && row >= offset && row - offset >= limit;
    }
};
void addRowWindowOptions(CLI::App& command, RowWindow& window);

// A validator for counts: digits only, at least `least`, with a message that says so.
CLI::Validator countOf(uint64_t least);

// resolveDataFile, then the toolkit's Reader over it.
std::unique_ptr<rbs::Reader> openReader(const DatabaseOptions& options);
rbs::OpenOptions openOptions(const DatabaseOptions& options);

}  // namespace rbs::cli

#endif  // RBS_CLI_OPTIONS_H
