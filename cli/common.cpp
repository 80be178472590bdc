// SPDX-License-Identifier: MIT
// common.cpp - see common.h.
#include "common.h"

#include <cstdio>

#include "codepage.h"
#include "damage.h"

namespace rbs::cli {

// Turns the outcome of a command into what the user meets: exit codes, their help text and the
// damage report. Errors of the toolkit get their code through exitFor(), while endOnDamage()
// throws a Failure that carries its own, so with damage it does not return to its caller.
Exit exitFor(rbs::Error::Kind kind) {
    // There is no default case, so a compiler can warn when a new Kind is not handled; such a
    // value falls through to the internal error.
    switch (kind) {
        case rbs::Error::Kind::NoSuchFile: return kExitNoSuchFile;
        case rbs::Error::Kind::NotDatabase: return kExitNotDatabase;
        case rbs::Error::Kind::NoStructure: return kExitNoStructure;
        case rbs::Error::Kind::Unreadable: return kExitUnreadable;
        case rbs::Error::Kind::FilterMissing: return kExitNoFilter;
        case rbs::Error::Kind::BadEncoding: return kExitUsage;
        case rbs::Error::Kind::OutOfMemory: return kExitInternal;
        case rbs::Error::Kind::Ambiguous: return kExitUsage;
        case rbs::Error::Kind::NoSuchTable: return kExitNoSuchTable;
    }
    return kExitInternal;
}

// Written by hand, so a change to the Exit enum has to be made here too.
const char* const kExitCodeHelp =
    "Exit codes:\n"
    "    0  success (also when the reader of the output closes the pipe)\n"
    "    1  internal error\n"
    "    2  usage error (for query also an SQL error)\n"
    "    3  no such file\n"
    "    4  not the data file of an R:BASE database, or no table in its structure file\n"
    "    5  structure file not found beside the data file\n"
    "    6  a database file cannot be read\n"
    "    7  output exists (use --force)\n"
    "    8  output cannot be written\n"
    "    9  no such table\n"
    "   10  the filter library cannot be loaded\n"
    "   11  done, with damage (each damaged table or incomplete database named on stderr;\n"
    "       with --strict: nothing written)\n"
    "   12  of many databases, some failed (each named on stderr); the others were done\n"
    "   13  another run is writing into the output folder (it holds its lock)\n"
    "  130  interrupted\n";

std::string counted(uint64_t n, const std::string& noun) {
    // Gives "0 rows", "1 row", "2 rows"; only nouns with a plain s in the plural fit.
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

void endOnDamage(const rbs::DamageLog& damage, const rbs::Codepage& codepage, const std::string& db,
                 bool strict) {
    if (damage.empty()) return;
    // Pushes out what stdio still holds, so that on a shared terminal the listing comes before the
    // damage lines.
    std::fflush(stdout);
    for (const rbs::Damage& d : damage.entries())
        std::fprintf(stderr, "rbs: damage: %s\n", rbs::describe(d, codepage).c_str());
    // The flag strict changes only the wording; holding back the output is up to the caller.
    throw Failure(kExitDamaged, db + ": damage in " + counted(damage.tables(), "table") +
                                    (strict ? "; nothing written (--strict)"
                                            : "; all that is in the files was read"));
}

}  // namespace rbs::cli
