// common.cpp - see common.h.
#include "common.h"

#include <CLI/CLI.hpp>

namespace rbscli {

const char* const kExitCodeHelp =
    "Exit codes:\n"
    "    0  success (also when the reader of the output closes the pipe)\n"
    "    1  internal error\n"
    "    2  usage error\n"
    "    3  no such file\n"
    "    4  not the data file of an R:BASE database, or no table in its structure file\n"
    "    5  structure file not found beside the data file\n"
    "    6  a database file cannot be read\n"
    "    7  output exists (use --force)\n"
    "    8  output cannot be written\n"
    "    9  no such table\n"
    "   10  the filter library cannot be loaded\n"
    "  130  interrupted\n";

void addDbOptions(CLI::App& command, DbOptions& options, bool encoding) {
    command.add_option("DB", options.db,
                       "the database: its data file (NAME2.RBF), structure file (NAME1.RBF), "
                       "third file, or its name without digit and extension (NAME)")
        ->required();
    command.add_option("--type", options.type,
                       "file type id handed to the filter (default: 1211 for .RBS, else 1210)");
    if (encoding) {
        command.add_option("--encoding", options.encoding,
                           "code page of the database's text (any iconv name)")
            ->default_str("CP437");
    }
    command.add_option("--filter", options.filter,
                       "path of libvs_rbs.so (default: $RBS_FILTER, then beside rbs, then the "
                       "install libdir)");
}

}  // namespace rbscli
