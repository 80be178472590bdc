// SPDX-License-Identifier: MIT
// dropped.h - databases given to rbs without a command, as Explorer starts a program with
// the file dropped on it (or double-clicked with rbs.exe) as its only argument.
//
// Each database is written beside itself as one file a user opens by double-clicking it:
// a workbook, NAME.xlsx, when this build has the xlsx writer, else a web page, NAME.html
// (which the command says), through `rbs export DB -f FORMAT -o FILE`, as a user would
// write it. A file of that name is never replaced: the next free "NAME (2).xlsx" is taken.
// Each file written is named on standard output, damage as the export reports it; then,
// when rbs owns its console window (Explorer opened it, not cmd), it waits for a key, so
// that the window does not close before it is read.
#ifndef RBS_CLI_DROPPED_H
#define RBS_CLI_DROPPED_H

#include <string>
#include <vector>

namespace rbs::cli {

// Whether the command line (its words, the program first) is databases without a command:
// its first word names no command (commands) and an existing file or folder.
bool isDropped(const std::vector<std::string>& words, const std::vector<std::string>& commands);

// Writes each database of words[1...] as above, running each export through `command` (a
// command line, the program first: main.cpp). The exit code: the export's for one database;
// for several, 0, 11 when some were damaged, or 12 when some failed.
int runDropped(const std::vector<std::string>& words,
               int (*command)(const std::vector<std::string>& words));

}  // namespace rbs::cli

#endif  // RBS_CLI_DROPPED_H
