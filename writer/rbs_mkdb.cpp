// SPDX-License-Identifier: MIT
// rbs_mkdb.cpp - the rbs-mkdb command: writes the named databases the project ships and
// measures with, always the same bytes for the same arguments.
//
//   rbs-mkdb sample DIR [--name NAME]          the sample database of sample.h (default SAMPLE)
//   rbs-mkdb bench DIR --rows N [--name NAME]  N rows of one layout (default BENCH)
//
// Each writes NAME1.RBF (structure), NAME2.RBF (data) and NAME3.RBF into DIR, creating DIR.
// Text is stored in code page 437, as the DOS program wrote it; dates are Julian day
// numbers, times seconds of the day, money amounts in cents.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "rbs_writer.h"
#include "sample.h"

namespace {

using namespace rbs::writer;

// A fixed-seed generator (splitmix64), so that the benchmark's content is the same
// whatever standard library the command is built with.
struct Generator {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// The most rows a table's unsigned 16-bit row count holds (65535 marks a table to pass over).
constexpr std::size_t kBenchRowsPerTable = 65534;

std::string benchName(Generator& g) {
    static const char* const syllables[] = {"ka", "lo",   "mi",  "ber", "tan",  "sch", "ul",
                                            "ri", "\x81", "wen", "dor", "\x82", "pa",  "st"};
    std::string s;
    const uint32_t n = 2 + g.below(5);
    for (uint32_t i = 0; i < n; ++i) s += syllables[g.below(14)];
    s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
    return s;
}

std::string benchRemark(Generator& g) {
    static const char* const words[] = {"delivered",  "late",    "on",     "time", "partial",
                                        "returned",   "invoice", "sent",   "paid", "open",
                                        "M\x81nchen", "Caf\x82", "urgent", "and"};
    std::string s;
    const uint32_t n = g.below(10);
    for (uint32_t i = 0; i < n; ++i) s += std::string(i ? " " : "") + words[g.below(14)];
    return s;
}

void makeBenchRecord(std::size_t table, std::size_t index, Record& r) {
    const uint64_t row = table * kBenchRowsPerTable + index;
    Generator g{row * 0x2545F4914F6CDD1Du + 1};
    const bool nulls = g.below(50) == 0;  // about one row in fifty has empty fields
    r.fields = {
        static_cast<int32_t>(row + 1),
        Text{benchName(g)},
        nulls ? Value{Null{}} : Value{Money{static_cast<int64_t>(g.below(2000000000)) - 100000000}},
        static_cast<int32_t>(g.below(1000)),
        static_cast<double>(g.below(10000000)) / 1000.0,
        julianDay(1970, 1, 1) + static_cast<int32_t>(g.below(20000)),
        nulls ? Value{Null{}} : Value{g.below(86400)},
        Text{benchRemark(g)},
    };
}

void bench(const std::string& dir, const std::string& name, std::size_t rows) {
    Database db;
    db.systemTables = true;
    std::vector<std::size_t> counts;
    for (std::size_t done = 0; done < rows || counts.empty(); done += kBenchRowsPerTable) {
        char tableName[9];
        std::snprintf(tableName, sizeof tableName, "BENCH%03zu", counts.size() + 1);
        db.tables.push_back(Table{.name = tableName,
                                  .columns = {{"ID", type::Integer, 4},
                                              {"NAME", type::Text, 20},
                                              {"AMOUNT", type::Money, 8},
                                              {"QTY", type::Integer, 4},
                                              {"RATIO", type::Double, 8},
                                              {"DAY", type::Date, 4},
                                              {"CLOCK", type::Time, 4},
                                              {"REMARK", type::Text, 60}}});
        counts.push_back(std::min(kBenchRowsPerTable, rows - done));
    }
    writeStreaming(db, counts, makeBenchRecord, dir, name);
}

int usage() {
    std::fputs(
        "usage: rbs-mkdb sample DIR [--name NAME]\n"
        "       rbs-mkdb bench DIR --rows N [--name NAME]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1], dir = argv[2];
    std::string name = command == "bench" ? "BENCH" : "SAMPLE";
    std::string rows;
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--name")
            name = argv[i + 1];
        else if (option == "--rows" && command == "bench")
            rows = argv[i + 1];
        else
            return usage();
    }
    try {
        std::filesystem::create_directories(dir);
        if (command == "sample" && rows.empty()) {
            write(sampleDatabase(), dir, name);
        } else if (command == "bench" && !rows.empty() &&
                   rows.find_first_not_of("0123456789") == std::string::npos) {
            bench(dir, name, std::stoull(rows));
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rbs-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
