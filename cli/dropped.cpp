// SPDX-License-Identifier: MIT
// dropped.cpp - see dropped.h.
#include "dropped.h"

#include <algorithm>
#include <cstdio>

#include "common.h"
#include "data_file.h"
#include "error.h"
#include "formats.h"
#include "names.h"
#include "platform.h"
#include "posix_block_file.h"

namespace rbs::cli {

namespace {

// The format of the file written: xlsx where this build has it, else html.
const Format& chosen_format() {
    // `built` is null for a format that depends on no optional library, and that counts as
    // present; otherwise it is called to ask.
    const Format& xlsx = findFormat("xlsx");
    return xlsx.built == nullptr || xlsx.built() ? xlsx : findFormat("html");
}

// NAME.EXT beside the data file, or the first "NAME (N).EXT" that is free.
std::string free_name(const std::string& dataFile, const char* extension) {
    const std::string name = rbs::databaseName(rbs::baseName(dataFile));
    std::string path = rbs::besidePath(dataFile, name + extension);
    // Counting starts at 2, as the plain name stands for the first: with orders.xlsx taken the
    // next try is "orders (2).xlsx", then "orders (3).xlsx".
    for (int n = 2; rbs::pathExists(path); ++n)
        path = rbs::besidePath(dataFile, name + " (" + std::to_string(n) + ")" + extension);
    return path;
}

}  // namespace

// Only the first word after the program is looked at. A command's name wins over a file or folder
// called the same, and a leading '-' is left to the option parser. Later words are not tested
// here: one that does not exist fails on its own in runDropped.
bool isDropped(const std::vector<std::string>& words, const std::vector<std::string>& commands) {
    if (words.size() < 2 || words[1].empty() || words[1][0] == '-') return false;
    if (std::find(commands.begin(), commands.end(), words[1]) != commands.end()) return false;
    return rbs::pathExists(words[1]);
}

int runDropped(const std::vector<std::string>& words,
               int (*command)(const std::vector<std::string>& words)) {
    const Format& format = chosen_format();
    if (format.name != std::string("xlsx")) {
        std::printf(
            "rbs: this rbs has no workbook writer (no %s): writing each database as a "
            "web page (%s) instead\n",
            findFormat("xlsx").library, format.extension);
    }
    // `last` starts as a success so that the loop condition lets the first database through; after
    // an interrupted export the remaining ones are not started.
    int last = kExitOk, damaged = 0, failed = 0;
    for (std::size_t i = 1; i < words.size() && last != kExitInterrupted; ++i) {
        const std::string& db = words[i];
        try {
            const std::string target = free_name(rbs::resolveDataFile(db), format.extension);
            // Sends out what is buffered before the export writes output of its own, so that the
            // lines keep their order.
            std::fflush(stdout);
            last = command({words[0], "export", db, "--format", format.name, "-o", target});
            if (last == kExitOk || last == kExitDamaged)
                std::printf("rbs: wrote %s%s\n", target.c_str(),
                            last == kExitDamaged ? ", with the damage named above" : "");
        } catch (const rbs::Error& e) {
            // Standard output is buffered and standard error is not, so without this the message
            // could appear ahead of earlier lines.
            std::fflush(stdout);
            std::fprintf(stderr, "rbs: %s\n", e.what());
            last = exitFor(e.kind());
        }
        // Damage still left a file, so it is counted apart from failures; an error caught above
        // lands here too, through its exit code.
        if (last == kExitDamaged)
            ++damaged;
        else if (last != kExitOk)
            ++failed;
    }
    // Must come before the wait for a key, or the last lines could still be in the buffer while
    // the user looks at the window.
    std::fflush(stdout);
    platform::holdOwnConsole();
    if (words.size() == 2 || last == kExitInterrupted) return last;
    // A failure outranks damage: codes of 0, kExitDamaged and some other error give damaged = 1
    // and failed = 1, hence kExitSomeFailed.
    return failed > 0 ? kExitSomeFailed : damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace rbs::cli
