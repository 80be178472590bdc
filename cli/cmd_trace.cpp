// SPDX-License-Identifier: MIT
// cmd_trace.cpp - rbs trace: the canonical protocol trace of a database, every output call
// of the filter as one line (toolkit/trace.h), for host developers. Breaks are answered as
// the Trace does by default: 0 after a record, 1 at the end of a table.
#include <CLI/CLI.hpp>
#include <exception>

#include "commands.h"
#include "options.h"
#include "output.h"
#include "trace.h"

namespace rbs::cli {

namespace {

void run(DatabaseOptions& o) {
    const std::string data = resolveDataFile(o.db);
    rbs::Trace trace;
    Sink& out = standardOutput();
    std::exception_ptr error;
    int16_t lastCode = 0;
    // Lines go out at every break, so memory holds one record; nothing may unwind through
    // the filter, so a failed write stops the read and is thrown once it has returned.
    auto drain = [&] {
        for (const auto& line : trace.lines()) {
            out.write(line);
            out.put('\n');
        }
        trace.clear();
    };
    trace.answer = [&](int16_t code, uint32_t) -> int32_t {
        lastCode = code;
        try {
            drain();
            checkInterrupted();
        } catch (...) {
            error = std::current_exception();
            return 1;
        }
        return code == SO_BREAK_RECORD ? 0 : 1;
    };
    rbs::Connection connection(data, openOptions(o), rbs::Trace::routines(),
                               reinterpret_cast<uintptr_t>(&trace));
    const rbs::FilterRoutines& r = connection.rtn();
    while (lastCode != SO_BREAK_END_OF_DATA && !error) {
        lastCode = 0;
        r.streamSection(connection.stream(), connection.proc());
        r.streamRead(connection.stream(), connection.proc());
        if (lastCode == 0) break;  // no break at all: nothing more will come
    }
    if (error) std::rethrow_exception(error);
    drain();
    out.flush();
    connection.checkReads();
}

}  // namespace

void addTraceCommand(CLI::App& app) {
    auto [command, options] =
        addCommand(app, "trace", "print every output call of the filter, one a line", run);
    addDbOptions(*command, *options, false);  // the trace shows bytes as they come
}

}  // namespace rbs::cli
