// SPDX-License-Identifier: MIT
// filter_bench.cpp - micro-benchmarks of the filter's hot path: the next-byte fetch, each
// field decoder, and a whole read of a database through a null host whose routines touch
// every value handed to them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "decode/money.h"
#include "decode/numbers.h"
#include "decode/text.h"
#include "io/char_stream.h"
#include "memory_file.h"
#include "null_routines.h"
#include "output.h"
#include "rbs_writer.h"
#include "vs_rbs.h"
#include "vs_rbs_proc.h"

namespace {

// The null host of null_routines.h, installed on an instance record of the linked filter.
void install_sink(RbsProc* proc, bench::NullTotals& totals) {
    rbs::installRoutines(bench::kNullRoutines, &VwSetSoRtn, proc);
    VwSetUser(reinterpret_cast<uintptr_t>(&totals), 0, proc);
}

void BM_Fetch(benchmark::State& state) {
    const std::vector<uint8_t> bytes(1 << 20, 0x5A);
    for (auto _ : state) {
        CharStream* stream = VwBlockToChar(bench::open_memory(bytes));
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes.size(); ++i) sum += static_cast<uint32_t>(VwCharNext(stream));
        benchmark::DoNotOptimize(sum);
        VwCharBlockClose(stream);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Fetch);

// One decoder over a data file holding `count` fields of `size` bytes each.
template <int (*Decode)(RbsProc*)>
void decode_bench(benchmark::State& state, int16_t width, std::vector<uint8_t> field) {
    constexpr int kFields = 4096;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kFields; ++i) bytes.insert(bytes.end(), field.begin(), field.end());
    RbsProc* proc = VwAllocProc();
    std::memset(static_cast<void*>(proc), 0, VW_CLEARED_SIZE);
    CharStream* stream = nullptr;
    VwLocalUp(bench::open_memory(bytes), &stream, proc);
    bench::NullTotals s;
    install_sink(proc, s);
    proc->work.dataFile = stream;
    proc->section.columns[0].width = width;
    for (auto _ : state) {
        VwCharSeek(stream, 0, VW_SEEK_SET);
        for (int i = 0; i < kFields; ++i) Decode(proc);
    }
    benchmark::DoNotOptimize(s.sum);
    state.SetItemsProcessed(state.iterations() * kFields);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    BlockFile back = nullptr;
    VwLocalDown(stream, &back, proc);
    bench::mf_close(back);
    VwFreeProc(proc);
}

int read_note_here(RbsProc* proc) {
    // The reference's offset 0 points at the reference itself: a 4-byte note, read by seeking
    // back inside the buffer as every note is.
    read_note(VwCharTell(proc->work.dataFile), proc);
    return 0;
}

void BM_Integer(benchmark::State& s) { decode_bench<read_integer>(s, 10, {1, 2, 0, 0}); }
void BM_Real(benchmark::State& s) { decode_bench<read_real>(s, 8, {0, 0, 0x80, 0x3f}); }
void BM_Double(benchmark::State& s) {
    decode_bench<read_double>(s, 15, {0, 0, 0, 0, 0, 0, 8, 0x40});
}
void BM_Date(benchmark::State& s) { decode_bench<read_date>(s, 8, {0x19, 0x66, 0x25, 0}); }
void BM_Time(benchmark::State& s) { decode_bench<read_time>(s, 8, {0x80, 0x51, 0x01, 0}); }
void BM_Money(benchmark::State& s) {
    decode_bench<read_money>(s, 15, {0x29, 0x09, 0x01, 0, 0, 0, 0, 0});
}
void BM_Text20(benchmark::State& s) {
    std::vector<uint8_t> field(20, ' ');
    std::memcpy(field.data(), "Hans Mueller", 12);
    decode_bench<read_text>(s, 20, field);
}
void BM_Text60(benchmark::State& s) {
    std::vector<uint8_t> field(60, 'x');
    decode_bench<read_text>(s, 60, field);
}
void BM_Note(benchmark::State& s) { decode_bench<read_note_here>(s, 25, {0, 0, 4, 0}); }
BENCHMARK(BM_Integer);
BENCHMARK(BM_Real);
BENCHMARK(BM_Double);
BENCHMARK(BM_Date);
BENCHMARK(BM_Time);
BENCHMARK(BM_Money);
BENCHMARK(BM_Text20);
BENCHMARK(BM_Text60);
BENCHMARK(BM_Note);

// The benchmark layout: integer id, 20-byte text, money, integer, double, date, time, 60-byte
// text.
rbs::writer::Files mixed_database(int rows) {
    rbs::writer::Database db;
    rbs::writer::Table t;
    t.name = "BENCH";
    t.columns = {{"ID", rbs::writer::type::Integer, 4},   {"NAME", rbs::writer::type::Text, 20},
                 {"AMOUNT", rbs::writer::type::Money, 8}, {"QTY", rbs::writer::type::Integer, 4},
                 {"RATIO", rbs::writer::type::Double, 8}, {"DAY", rbs::writer::type::Date, 4},
                 {"CLOCK", rbs::writer::type::Time, 4},   {"REMARK", rbs::writer::type::Text, 60}};
    for (int i = 0; i < rows; ++i)
        t.records.push_back(rbs::writer::Record{
            .fields = {int32_t{i}, rbs::writer::Text{"Name " + std::to_string(i)},
                       rbs::writer::Money{i * 101LL}, int32_t{i % 97}, i * 0.5,
                       int32_t{2451545 + i % 3650}, uint32_t(i % 86400),
                       rbs::writer::Text{"Remark for row " + std::to_string(i)}}});
    db.tables = {t};
    return rbs::writer::build(db);
}

// Reads the whole database once through the linked filter, with routines installed and user
// as the first user word; the sibling table must hold the structure file.
void read_through_filter(const rbs::writer::Files& files, rbs::SoRoutines routines,
                         uintptr_t user) {
    RbsProc* proc = VwAllocProc();
    CharStream* stream = nullptr;
    VwLocalUp(bench::open_memory(files.data), &stream, proc);
    rbs::installRoutines(routines, &VwSetSoRtn, proc);
    VwSetUser(user, 0, proc);
    FilterInfo info;
    if (VwStreamOpen(stream, RBS_FILE_RBASE, "BENCH2.RBF", &info, proc) == VW_OK) {
        VwStreamSection(stream, proc);
        VwStreamRead(stream, proc);
        VwStreamClose(stream, proc);
    }
    BlockFile back = nullptr;
    VwLocalDown(stream, &back, proc);
    bench::mf_close(back);
    VwFreeProc(proc);
}

void BM_WholeRead(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const rbs::writer::Files files = mixed_database(rows);
    const std::map<std::string, std::vector<uint8_t>> named = {{"BENCH1.RBF", files.structure}};
    bench::siblings = &named;
    bench::NullTotals s;
    for (auto _ : state)
        read_through_filter(files, bench::kNullRoutines, reinterpret_cast<uintptr_t>(&s));
    if (s.records != static_cast<uint64_t>(rows) * state.iterations())
        state.SkipWithError("not every record was read");
    benchmark::DoNotOptimize(s.sum);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(s.records), benchmark::Counter::kIsRate);
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(s.fields), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files.data.size()));
}
BENCHMARK(BM_WholeRead)->Arg(10000)->Unit(benchmark::kMillisecond);

// The output calls alone: for every record of the same database, the nine calls the filter
// makes for it (six fixed-size values, two text segments, the record's break) in the same
// order, the values where the file has them and each segment copied to the instance record's
// text buffer at the length the filter sent it with, noted beforehand. No decoding and no
// chain walk: what any filter of this interface pays for these records. The rest of
// BM_WholeRead's time is the filter's own.
struct SentRecord {
    uint32_t first;  // the record's first field
    int16_t lengths[2];
};
int32_t note_text(const char*, int16_t length, int16_t, uintptr_t user, uintptr_t) {
    auto& sent = *reinterpret_cast<std::vector<SentRecord>*>(user);
    if (sent.empty() || sent.back().lengths[1] >= 0)
        sent.push_back({0, {length, -1}});
    else
        sent.back().lengths[1] = length;
    return 0;
}
int32_t note_break(int16_t code, uint32_t info, uintptr_t user, uintptr_t) {
    if (code == SO_BREAK_RECORD)
        reinterpret_cast<std::vector<SentRecord>*>(user)->back().first = info;
    return code == SO_BREAK_RECORD ? 0 : 1;
}

void BM_OutputCallsOnly(benchmark::State& state) {
    // Field offsets in a record of the layout.
    constexpr int kId = 0, kName = 4, kAmount = 24, kQty = 32, kRatio = 36, kDay = 44, kClock = 48,
                  kRemark = 52;
    const rbs::writer::Files files = mixed_database(static_cast<int>(state.range(0)));
    const std::map<std::string, std::vector<uint8_t>> named = {{"BENCH1.RBF", files.structure}};
    bench::siblings = &named;
    std::vector<SentRecord> sent;
    const rbs::SoEntry noting[] = {rbs::soEntry<SO_TEXT>(&note_text),
                                   rbs::soEntry<SO_BREAK>(&note_break)};
    read_through_filter(files, noting, reinterpret_cast<uintptr_t>(&sent));
    RbsProc* proc = VwAllocProc();
    std::memset(static_cast<void*>(proc), 0, VW_CLEARED_SIZE);
    bench::NullTotals s;
    install_sink(proc, s);
    char* const buf = proc->work.textBuf;
    for (auto _ : state) {
        for (const SentRecord& r : sent) {
            const uint8_t* f = &files.data[r.first];
            so_field(proc, f + kId);
            std::memcpy(buf, f + kName, 20);
            buf[r.lengths[0]] = '\0';
            so_text(proc, buf, r.lengths[0], 0);
            for (const int at : {kAmount, kQty, kRatio, kDay, kClock}) so_field(proc, f + at);
            std::memcpy(buf, f + kRemark, 60);
            buf[r.lengths[1]] = '\0';
            so_text(proc, buf, r.lengths[1], 0);
            so_break(proc, SO_BREAK_RECORD, r.first);
        }
    }
    benchmark::DoNotOptimize(s.sum);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(s.records), benchmark::Counter::kIsRate);
    state.counters["fields/s"] =
        benchmark::Counter(static_cast<double>(s.fields), benchmark::Counter::kIsRate);
    VwFreeProc(proc);
}
BENCHMARK(BM_OutputCallsOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
