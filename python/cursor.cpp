// SPDX-License-Identifier: MIT
// cursor.cpp - see cursor.h.
#include "cursor.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif
#include <limits>
#include <numeric>
#include <utility>

namespace rbs::python {

namespace {
// Asks for the cache line at `address` to be written: read ahead, a batch's storage was last
// read on the other processor, and a store to a line held there stalls until the line is
// taken back. x86 needs its own instruction for this (the compiler's write hint is a read
// prefetch there unless the target names it, and the line comes back shared), given, as any
// instruction past the baseline, only to a processor that says it has it. A hint only, so an
// address past the storage is harmless.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool hasPrefetchForWrite() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when the processor does not have the leaf asked for, so the feature
    // bit counts only after that test.
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
}

// Asked once, when the program or module is loaded, so that a prefetch costs one test of a bool
// and not a cpuid.
const bool kPrefetchForWrite = hasPrefetchForWrite();

void prefetchForWrite(uintptr_t address) {
    // The memory operand only gives the instruction its address: no value is loaded into the
    // program. volatile keeps the statement, which has no outputs.
    if (kPrefetchForWrite)
        asm volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(address)));
}
#else
void prefetchForWrite(uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
}
#endif

// The rows ahead of the one being made whose storage is asked for.
constexpr std::size_t kRowsAhead = 4;

// Whether a cell of this type goes into a column of that type.
bool fits(rbs::ColumnType column, rbs::Cell::Type cell) {
    using T = rbs::Cell::Type;
    // Null is in no column's list, so a null cell fits nowhere and holds() turns it away like a
    // cell of the wrong type; both end as null.
    switch (column) {
        case rbs::ColumnType::Integer: return cell == T::Integer;
        case rbs::ColumnType::Real:
        case rbs::ColumnType::Double: return cell == T::Real;
        case rbs::ColumnType::Date: return cell == T::Date || cell == T::DayNumber;
        case rbs::ColumnType::Time: return cell == T::Time;
        case rbs::ColumnType::Money: return cell == T::Decimal;
        case rbs::ColumnType::Text:
        case rbs::ColumnType::Unknown: return cell == T::Text;
    }
    // Reached only by a column type outside the enumerators: such a column holds no cell, and all
    // its values read as null.
    return false;
}

}  // namespace

// Members are made in the order the class declares them, and the later ones use the earlier: the
// reader needs db_, rows_ the reader, cells_ the code page, the diagnostics and the reader's
// damage log. The parameter db is empty once moved from, so everything after it goes through db_.
Cursor::Cursor(std::shared_ptr<Database> db, std::size_t table, std::vector<std::size_t> columns,
               uint64_t offset, std::optional<uint64_t> limit)
    : db_(std::move(db)),
      table_(table),
      reader_(db_->dataPath(), db_->openOptions()),
      rows_(reader_, db_->tables().at(table_), db_->places(table_), &db_->guard()),
      codepage_(db_->options().encoding),
      diagnostics_(codepage_),
      cells_(codepage_, db_->options().values, diagnostics_, reader_.damage(),
             rbs::NonFinite::Null),
      columns_(std::move(columns)),
      left_(limit) {
    // Points into the database's own tables, which db_ keeps alive as long as the cursor.
    section_ = &db_->tables().at(table_).section;
    if (columns_.empty()) {
        columns_.resize(section_->columns.size());
        std::iota(columns_.begin(), columns_.end(), std::size_t{0});
    }
    const std::vector<std::string> all = db_->columnNames(*section_);
    const rbs::ValueOptions& values = db_->options().values;
    // at() throws std::out_of_range for a column index the section does not have, so a bad list
    // fails here and not while rows are read.
    for (std::size_t c : columns_) {
        names_.push_back(all.at(c));
        rbs::ColumnType type = section_->columns.at(c).type;
        // Must come before the mask below: these values arrive as Text cells, which a column still
        // typed Date or Time would turn into nulls.
        if ((type == rbs::ColumnType::Date && values.dates == rbs::ValueOptions::Dates::Pattern) ||
            (type == rbs::ColumnType::Time && !values.timePattern.empty()))
            type = rbs::ColumnType::Text;
        types_.push_back(type);
        // One bit per cell type, so that holds() tests a cell with one AND. A Date column gets two
        // bits, Date and DayNumber; an Integer column gets one.
        uint32_t fitting = 0;
        for (unsigned t = 0; t <= static_cast<unsigned>(rbs::Cell::Type::Text); ++t)  // the last
            if (fits(type, static_cast<rbs::Cell::Type>(t))) fitting |= 1u << t;
        fitting_.push_back(fitting);
    }
    rows_.seek(offset);
}

// Fewer than `rows` means the table's end or the limit was reached; CellsAhead stops its thread on
// that. out.cells then has exactly the returned count times columns_.size() cells.
std::size_t Cursor::readCells(std::size_t rows, CellRows& out) {
    out.cells.clear();
    out.text.clear();
    const std::size_t rowBytes = columns_.size() * sizeof(BatchCell);
    std::size_t n = 0;
    for (; n < rows; ++n) {
        const rbs::Record* record = next();
        if (record == nullptr) break;
        // Worked out as an integer, since the address may lie past the storage, where pointer
        // arithmetic is not allowed. data() is asked again for each row because growing the vector
        // can move it.
        const uintptr_t ahead =
            reinterpret_cast<uintptr_t>(out.cells.data()) + (n + kRowsAhead) * rowBytes;
        // One request per 64-byte line: 10 columns are 160 bytes, so the offsets are 0, 64 and
        // 128.
        for (std::size_t k = 0; k < rowBytes; k += 64) prefetchForWrite(ahead + k);
        prefetchForWrite(reinterpret_cast<uintptr_t>(out.text.data()) + out.text.size() + 256);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::size_t textStart = out.text.size();
            const rbs::Cell cell = rbs::makeCell(cells_, *record, columns_[i], out.text);
            // Added before the check, as a null: a cell turned away below still keeps its place,
            // and the cells after it stay under their own columns.
            BatchCell& b = out.cells.emplace_back();
            if (!holds(*record, i, cell)) {
                // Drops whatever text the cell that was turned away had added to the batch.
                out.text.resize(textStart);
                continue;
            }
            b.type = cell.type;
            switch (cell.type) {
                case rbs::Cell::Type::Null: break;
                case rbs::Cell::Type::Integer:
                case rbs::Cell::Type::DayNumber: b.number = cell.integer; break;
                case rbs::Cell::Type::Real: b.real = cell.real; break;
                case rbs::Cell::Type::Date:
                    b.number = cell.date.year;
                    b.month = static_cast<uint8_t>(cell.date.month);
                    b.day = static_cast<uint8_t>(cell.date.day);
                    break;
                case rbs::Cell::Type::Time: b.number = cell.seconds; break;
                case rbs::Cell::Type::Decimal:
                case rbs::Cell::Type::Text:
                    // An offset and not a pointer, as out.text may move while later cells add to
                    // it; textOf() resolves it.
                    b.number = static_cast<int64_t>(cell.offset);
                    b.size = static_cast<uint32_t>(cell.size);
                    break;
            }
        }
    }
    return n;
}

// A limit that is used up returns before the reader is touched, so nothing past it is read or
// reported. Only a record really delivered counts against the limit.
const rbs::Record* Cursor::next() {
    if (left_ && *left_ == 0) return nullptr;
    const rbs::Record* record = rows_.next();
    if (record != nullptr && left_) --*left_;
    return record;
}

std::string Cursor::describe(const rbs::Damage& damage) const {
    return rbs::describe(damage, codepage_);
}

std::optional<uint32_t> Cursor::timeOfDay(const rbs::Record& record, std::size_t column) {
    const uint32_t seconds = record.values[column].time;  // a time cell's seconds
    // 86399 is 23:59:59, the last time that passes.
    if (seconds < 86400) return seconds;
    // Only the first one builds a sentence, later ones are just counted. Each call counts, so a
    // value must be asked for once.
    if (endOfDay_++ == 0) {
        endOfDayLine_ = "table " + codepage_.toUtf8(record.section->name) + ", row " +
                        std::to_string(record.row + 1) + ", column " +
                        codepage_.toUtf8(record.section->columns[column].name) +
                        ": time 24:00:00, the end of the day, has no datetime.time; read as None";
    }
    return std::nullopt;
}

std::vector<Cursor::Report> Cursor::reports() const {
    std::vector<Report> lines;
    for (const rbs::Damage& d : damage().entries()) lines.push_back({describe(d), &d});
    // The export's warnings (a real that is not finite, read as None), in its words.
    for (std::string line : diagnostics_.lines()) {
        constexpr std::string_view kLead = "rbs: warning: ";
        // rfind from position 0 can match only at the start, so this tests for a prefix without
        // searching the whole line.
        if (line.rfind(kLead, 0) == 0) line.erase(0, kLead.size());
        while (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back({line});
    }
    if (endOfDay_ > 0) {
        // With 3 such times met, the first one's sentence ends in " (and 2 more like it)".
        const std::string more =
            endOfDay_ > 1 ? " (and " + std::to_string(endOfDay_ - 1) + " more like it)" : "";
        lines.push_back({endOfDayLine_ + more});
    }
    return lines;
}

// Every row adds one entry to `null` and to each vector its column's type uses, so index r is the
// same row in all of them.
std::size_t Cursor::readColumns(std::size_t rows, std::vector<ColumnData>& out) {
    out.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ColumnData& d = out[i];
        d.type = types_[i];
        d.null.clear();
        d.integers.clear();
        d.reals.clear();
        d.doubles.clear();
        d.text.clear();
        d.ends.clear();
    }
    constexpr float kNullReal = std::numeric_limits<float>::quiet_NaN();
    constexpr double kNullDouble = std::numeric_limits<double>::quiet_NaN();
    std::size_t n = 0;
    for (; n < rows; ++n) {
        const rbs::Record* record = next();
        if (record == nullptr) break;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            ColumnData& d = out[i];
            // A column's storage is its type's (a null keeps its place).
            const std::size_t textStart = d.text.size();
            rbs::Cell cell = rbs::makeCell(cells_, *record, columns_[i], d.text);
            if (!holds(*record, i, cell)) {
                d.text.resize(textStart);
                // From here on the value is handled as any null.
                cell = rbs::Cell{};
            }
            const bool null = cell.type == rbs::Cell::Type::Null;
            int32_t integer = 0;
            double real = 0;
            switch (cell.type) {
                case rbs::Cell::Type::Null:
                case rbs::Cell::Type::Text: break;
                case rbs::Cell::Type::Integer:
                case rbs::Cell::Type::Date:
                case rbs::Cell::Type::DayNumber: integer = cell.integer; break;
                case rbs::Cell::Type::Real: real = cell.real; break;
                // Reads the digits from the column's text, where makeCell has just put them.
                case rbs::Cell::Type::Decimal: real = rbs::decimalValue(cell, d.text); break;
                case rbs::Cell::Type::Time: integer = static_cast<int32_t>(cell.seconds); break;
            }
            // Chosen by the column's type and not the cell's, so that a null, whose cell says
            // nothing of the column, still fills its place.
            switch (d.type) {
                case rbs::ColumnType::Integer:
                case rbs::ColumnType::Date:
                case rbs::ColumnType::Time: d.integers.push_back(integer); break;
                case rbs::ColumnType::Real:  // the float for frames, the double for rows
                    // A null is NaN in `reals` but 0 in `doubles`, where only the `null` flag
                    // tells it from a real zero.
                    d.reals.push_back(null ? kNullReal : static_cast<float>(real));
                    d.doubles.push_back(real);
                    break;
                case rbs::ColumnType::Double: d.doubles.push_back(null ? kNullDouble : real); break;
                // Money keeps both forms, the double here and the end of its exact text below. A
                // null adds 0 and no text.
                case rbs::ColumnType::Money: d.doubles.push_back(real); [[fallthrough]];
                case rbs::ColumnType::Text:
                case rbs::ColumnType::Unknown:
                    // Texts "ab", null and "cde" give the ends 2, 2 and 5: each row starts where
                    // the one before it ends.
                    d.ends.push_back(static_cast<uint32_t>(d.text.size()));
                    break;
            }
            d.null.push_back(null ? 1 : 0);
        }
    }
    return n;
}

}  // namespace rbs::python
