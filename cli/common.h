// SPDX-License-Identifier: MIT
// common.h - what every subcommand of rbs shares: the exit codes, the failures that lead
// to them, the database argument and the options that go with it.
//
// Every failure is one line on stderr, "rbs: FILE: reason", and one exit code:
//    0  success (a closed output pipe also ends quietly with 0)
//    1  an unexpected internal error
//    2  usage: unknown option, bad value, a combination that cannot work
//    3  no such file: the database cannot be found
//    4  not the data file of an R:BASE database, or no table in its structure file
//    5  the structure file is not beside the data file
//    6  a database file cannot be read
//    7  an output file exists (give --force)
//    8  an output cannot be written
//    9  no such table in the database
//   10  the filter library cannot be loaded
//   11  done, with damage: what is in the files was written, and each damaged table (or
//       incomplete database of a run over many) named (with --strict: nothing written)
//   12  of many databases, some could not be read or written; the others were
//  130  interrupted
#ifndef RBS_CLI_COMMON_H
#define RBS_CLI_COMMON_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_file.h"
#include "error.h"

namespace rbs {
class Codepage;
class DamageLog;
}  // namespace rbs

namespace rbs::cli {

enum Exit : int {
    kExitOk = 0,
    kExitInternal = 1,
    kExitUsage = 2,
    kExitNoSuchFile = 3,
    kExitNotDatabase = 4,
    kExitNoStructure = 5,
    kExitUnreadable = 6,
    kExitOutputExists = 7,
    kExitOutputFailed = 8,
    kExitNoSuchTable = 9,
    kExitNoFilter = 10,
    kExitDamaged = 11,
    kExitSomeFailed = 12,
    kExitLocked = 13,
    kExitInterrupted = 130,
};

// The exit code of a toolkit failure.
Exit exitFor(rbs::Error::Kind kind);

// The exit-code table above, for --help.
extern const char* const kExitCodeHelp;

// A failure of the command itself (the toolkit throws rbs::Error for its own).
struct Failure : std::runtime_error {
    Failure(Exit code, const std::string& message) : std::runtime_error(message), code(code) {}
    Exit code;
};

// Thrown when stdout's reader has gone away: the command ends quietly.
struct ClosedPipe {};

// The database as a user names it, and how to read it.
struct DatabaseOptions {
    std::string db;
    uint16_t type = 0;  // 0: 1211 for .RBS data files, else 1210
    std::string encoding = "CP437";
    std::string filter;  // the filter library; empty: search
};

// The damage a reader found, one line per kind per table ("rbs: damage: table T: ..."), then
// Failure(kExitDamaged) naming the database; nothing when there is none. Called once the
// outputs are complete, or before they are kept when damage is to stop them (--strict).
void endOnDamage(const rbs::DamageLog& damage, const rbs::Codepage& codepage, const std::string& db,
                 bool strict);

// "1 table", "2 tables": a count and its noun, in the plural unless the count is one.
std::string counted(uint64_t n, const std::string& noun);

// The data file for whatever the user has at hand (data_file.h); an ambiguous name is a
// usage error.
using rbs::resolveDataFile;

}  // namespace rbs::cli

#endif  // RBS_CLI_COMMON_H
