// SPDX-License-Identifier: MIT
// null_host.cpp - the filter alone: libvs_rbs.so loaded and driven as the toolkit drives it
// (rbs::Connection over the POSIX file handles), every table read to the end through output
// routines that only fold each value into a checksum (null_routines.h). What it costs is
// what the filter and the host's file reads cost, and nothing of any output format.
//
//   rbs-null-host DATAFILE [FILTER]   prints the records, fields and checksum read
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "database.h"
#include "null_routines.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: rbs-null-host DATAFILE [FILTER]\n", stderr);
        return 2;
    }
    try {
        bench::NullTotals totals;
        rbs::OpenOptions options;
        if (argc == 3) options.filterPath = argv[2];
        const rbs::Connection connection(argv[1], options, bench::kNullRoutines,
                                         reinterpret_cast<uintptr_t>(&totals));
        const rbs::FilterRoutines& r = connection.rtn();
        do {
            r.streamSection(connection.stream(), connection.proc());
            r.streamRead(connection.stream(), connection.proc());
        } while (totals.lastBreak == SO_BREAK_SECTION);
        connection.checkReads();
        std::printf("%" PRIu64 " records, %" PRIu64 " fields, checksum %" PRIu64 "\n",
                    totals.records, totals.fields, totals.sum);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs-null-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
