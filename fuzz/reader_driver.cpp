// SPDX-License-Identifier: MIT
// reader_driver.cpp - see reader_driver.h.
#include "reader_driver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cells.h"
#include "common.h"
#include "error.h"
#include "export.h"
#include "filter_library.h"
#include "formats.h"
#include "reader.h"
#include "value_text.h"

namespace rbs::fuzz {

namespace {

namespace fs = std::filesystem;

// The folder of this process: made at the first input, its outputs removed after each, and
// itself when the process ends.
struct WorkFolder {
    fs::path path;
    WorkFolder() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("rbs-fuzz-reader-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& work_folder() {
    static const WorkFolder folder;
    return folder.path;
}

void write_file(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

struct Run {
    const char* format;
    const char* dialect;  // of sql
    bool everyTable;      // writes every table, also one without columns (SQL cannot)
};
constexpr Run kRuns[] = {
    {"csv", "", true},        {"json", "", true},         {"jsonl", "", true},
    {"sql", "sqlite", false}, {"sql", "postgres", false}, {"sql", "mysql", false},
    {"sqlite", "", false},    {"xlsx", "", false},        {"html", "", true}};

rbs::cli::ExportOptions options_for(uint8_t choice, const std::string& db) {
    rbs::cli::ExportOptions o;
    o.db.db = db;
    o.quiet = true;
    std::string dates = (choice & 1) != 0 ? "raw" : "iso";  // --dates
    if ((choice & 6) == 2) {
        o.values.datePattern = "%d.%m.%Y";
        dates = "iso";
    }
    o.values.currencyDigits = choice >> 4;  // 0 to 15
    rbs::cli::settleValueOptions(o.values, dates);
    return o;
}

// Every record of every table, with its values' text, as `rbs tables -v` reads them: the
// rows of each table.
std::vector<uint64_t> count_rows(const std::string& db, const rbs::cli::ExportOptions& o) {
    rbs::Reader reader(db);
    const rbs::Codepage codepage(o.db.encoding);
    rbs::Diagnostics diagnostics(codepage);
    rbs::Cells cells(codepage, o.values, diagnostics, reader.damage(), rbs::NonFinite::Null);
    (void)diagnostics.lines();
    reader.tables();
    std::vector<uint64_t> rows;
    std::string text;
    while (const rbs::Section* section = reader.nextSection()) {
        uint64_t n = 0;
        while (const rbs::Record* record = reader.nextRecord()) {
            for (std::size_t c = 0; c < section->columns.size(); ++c) {
                text.clear();
                cells.render(*record, c, text);
            }
            ++n;
        }
        rows.push_back(n);
    }
    for (const rbs::Damage& d : reader.damage().entries()) (void)rbs::describe(d, codepage);
    return rows;
}

}  // namespace

Outcome run_reader_input(std::span<const uint8_t> input) {
    // The filter library stays loaded between inputs: every reader loads it again, and
    // unloading it would take the fuzzer's coverage counters in it away.
    static const std::shared_ptr<const rbs::FilterLibrary> loaded = rbs::FilterLibrary::load("");
    const DatabaseInput parts = split_database_input(input);
    const fs::path& folder = work_folder();
    const std::string db = (folder / "F2.RBF").string();
    write_file(folder / "F1.RBF", parts.structure);
    write_file(db, parts.data);
    const uint8_t choice = parts.control.empty() ? 0 : parts.control[0];
    Outcome outcome;
    try {
        const rbs::cli::ExportOptions o = options_for(choice, db);
        std::vector<uint64_t> rows;
        try {
            rows = count_rows(db, o);
        } catch (const rbs::Error&) {
            return outcome;  // refused: every export is refused too
        }
        for (const Run& run : kRuns) {
            rbs::cli::ExportOptions each = o;
            each.format = run.format;
            each.settings.dialect = run.dialect[0] != '\0' ? run.dialect : "sqlite";
            const rbs::cli::Format& format = rbs::cli::findFormat(run.format);
            const fs::path out = folder / (std::string("out.") + run.format);
            try {
                const rbs::cli::ExportResult result = rbs::cli::exportDatabase(
                    each, format, db, out.string(), {.overwrite = true, .quiet = true});
                std::vector<uint64_t> written;
                for (const auto& t : result.tables) written.push_back(t.rowsWritten);
                // A format that takes no table without columns leaves such tables out.
                if (run.everyTable && written != rows)
                    outcome.fault = std::string(run.format) + " wrote other rows than were read";
            } catch (const rbs::cli::Failure& f) {
                // Only a format this build lacks, or its library missing, may refuse.
                if (f.code != rbs::cli::kExitUsage)
                    outcome.fault = std::string(run.format) + ": " + f.what();
            }
            fs::remove_all(out);
            if (!outcome.fault.empty()) break;
        }
    } catch (const rbs::Error& e) {
        outcome.fault = std::string("refused after a scan that was not: ") + e.what();
    } catch (const std::exception& e) {
        outcome.fault = std::string("exception: ") + e.what();
    }
    return outcome;
}

}  // namespace rbs::fuzz
