// SPDX-License-Identifier: MIT
// reader.cpp - see reader.h.
#include "reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "error.h"
#include "vs_rbs.h"

namespace rbs {

namespace {

std::string trim_trailing_blanks(const char* text, std::size_t capacity) {
    std::size_t n = strnlen(text, capacity);
    while (n > 0 && text[n - 1] == ' ') --n;
    return std::string(text, n);
}

ColumnType column_type(const FieldDef& def) {
    switch (def.storage) {
        case FIELD_STORAGE_INT32: return def.display == 6 ? ColumnType::Date : ColumnType::Integer;
        case FIELD_STORAGE_UINT32: return ColumnType::Time;
        case FIELD_STORAGE_REAL: return ColumnType::Real;
        case FIELD_STORAGE_DOUBLE: return ColumnType::Double;
        case FIELD_STORAGE_BCD: return ColumnType::Money;
        case FIELD_STORAGE_TEXT: return ColumnType::Text;
        default: return ColumnType::Unknown;
    }
}

Kind value_kind(ColumnType type) {
    switch (type) {
        case ColumnType::Integer: return Kind::Integer;
        case ColumnType::Real: return Kind::Real;
        case ColumnType::Double: return Kind::Double;
        case ColumnType::Date: return Kind::Date;
        case ColumnType::Time: return Kind::Time;
        case ColumnType::Money: return Kind::Money;
        case ColumnType::Text: return Kind::Text;
        case ColumnType::Unknown: break;
    }
    return Kind::Null;
}

// Copies a text segment of n bytes (at most SO_TEXT_SEGMENT_MAX) to `to`, which has room for
// SO_TEXT_SEGMENT_MAX: in 16-byte pieces, the last one ending at the segment's end, reading
// none of `from` past it. A copy of n bytes compiles to a string instruction, whose start-up
// cost more than the copy of these short texts.
[[gnu::always_inline]] inline void copy_segment(char* to, const char* from, uint32_t n) {
    if (n >= 16) {
        for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// The kinds whose value is 4 bytes, as bits 1 << kind.
constexpr unsigned kFourByteKinds =
    1u << static_cast<unsigned>(Kind::Integer) | 1u << static_cast<unsigned>(Kind::Date) |
    1u << static_cast<unsigned>(Kind::Time) | 1u << static_cast<unsigned>(Kind::Real);

// A record's first field follows its 10-byte header.
constexpr uint32_t kRecordHeaderSize = 10;

Reader& reader_of(uintptr_t user1) { return *reinterpret_cast<Reader*>(user1); }

}  // namespace

const char* columnTypeName(ColumnType type) {
    switch (type) {
        case ColumnType::Integer: return "integer";
        case ColumnType::Real: return "real";
        case ColumnType::Double: return "double";
        case ColumnType::Date: return "date";
        case ColumnType::Time: return "time";
        case ColumnType::Money: return "money";
        case ColumnType::Text: return "text";
        case ColumnType::Unknown: break;
    }
    return "unknown";
}

// ---- Reader: the output routines -----------------------------------------------------------

struct ReaderRoutines {
    // A value has been read: whether the filter took bytes past the end of the data file
    // for it (since the value before it, or since the record's break).
    static void mark_value(Reader& r, std::size_t column) {
        const uint64_t now = r.connection_.events().dataReadsPastEnd;
        r.lastValue_ = column;
        if (now == r.pastEndAtValue_) return;  // the flags are clear from the record's start
        r.pastEndAtValue_ = now;
        if (column < r.pastEndColumns_.size()) r.pastEndColumns_[column] = 1;
        r.anyPastEnd_ = true;
    }

    // The record whose break this is. Its fields lie one after the other, so once one of
    // them runs past the end every later one does too: the file ends inside the record when
    // its last value took bytes past the end and the stream stands past the end after it.
    // The record is then cut (true: not delivered). Any other value past the end is a note
    // whose characters lie past the end (the stream came back to the record for the fields
    // after it): null, in a record that is kept. With no value past the end, the walk after
    // the record may have left the file.
    static bool check_record(Reader& r, uint32_t position) {
        // The filter walks on after every record but the table's last stored one.
        const bool walked = ++r.breaks_ < r.current_->storedRows;
        const uint64_t now = r.connection_.events().dataReadsPastEnd;
        const bool walkLeft = now != r.pastEndAtValue_;
        r.pastEndAtValue_ = now;
        r.skippedColumn_ = 0;
        if (!r.anyPastEnd_) {
            if (walkLeft) {
                Damage d = r.damageHere(Damage::Kind::ChainLeavesFile);
                d.offset = position;
                d.row = r.row_ + 1;  // the rows before the walk, this one included
                r.note(d);
            }
            return false;
        }
        r.anyPastEnd_ = false;
        const std::size_t columns = r.pastEndColumns_.size();
        const bool cut = (r.lastValue_ >= columns || r.pastEndColumns_[r.lastValue_] != 0) &&
                         (walked ? walkLeft : r.streamPastFile());
        bool named = false;  // a cut is named at its first column past the end
        for (std::size_t c = 0; c < columns; ++c) {
            if (r.pastEndColumns_[c] == 0) continue;
            r.pastEndColumns_[c] = 0;
            if (named) continue;
            Damage d = r.damageHere(cut ? Damage::Kind::RecordCut : Damage::Kind::NotePastEnd);
            d.offset = position;
            d.column = c;
            d.columnName = r.current_->columns[c].name;
            r.note(d);
            if (cut) named = true;
            else if (c < r.values_.size()) r.values_[c].kind = Kind::Null;
        }
        return cut;
    }

    static int32_t on_break(int16_t code, uint32_t info, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        r.sawBreak_ = true;
        try {
            if (code == SO_BREAK_RECORD) {
                if (check_record(r, info)) {  // not delivered, nor counted: read on
                    r.textSize_ = 0;
                    r.column_ = 0;
                    return 0;
                }
                if (!r.positions_.pastEvery(info)) {
                    if (const std::optional<uint64_t> row = r.positions_.rowOf(info)) {
                        // Read already: not delivered again, and the table ends here (read()).
                        r.noteLoop(info, *row);
                        r.loopEnded_ = true;
                        r.textSize_ = 0;
                        r.column_ = 0;
                        return 1;
                    }
                }
                r.finishRecord(info);
                if (r.breaks_ < r.current_->storedRows) r.checkWalkEnd();
                if (r.progress_ && ++r.progressCount_ >= r.progressEvery_) {
                    r.progressCount_ = 0;
                    r.progress_(info);
                }
                switch (r.mode_) {
                    case Reader::Mode::Pull: r.haveRecord_ = true; return 1;
                    case Reader::Mode::Skip: r.column_ = 0; return 0;
                    case Reader::Mode::Stream: break;
                }
                const Visitor::Next next = r.visitor_->record(r.record_);
                r.textSize_ = 0;
                r.column_ = 0;
                if (next == Visitor::Next::Go) return 0;
                (next == Visitor::Next::Skip ? r.skipRequested_ : r.stopRequested_) = true;
                return 1;
            }
            if (r.phase_ == Position::Phase::InSection && r.row_ < r.current_->storedRows) {
                Damage d = r.damageHere(Damage::Kind::RowsMissing);
                d.stored = r.current_->storedRows;
                r.note(d);
            }
            r.phase_ = code == SO_BREAK_SECTION ? Position::Phase::BeforeSection
                                                : Position::Phase::End;
            if (code == SO_BREAK_END_OF_DATA) r.noteCatalogEnd();
            return 1;
        } catch (...) {
            r.error_ = std::current_exception();
            r.stopRequested_ = true;
            return 1;
        }
    }

    static int32_t on_field(const void* value, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        const std::size_t c = r.column_++;
        mark_value(r, c);
        if (c >= r.values_.size()) return 0;
        Value& v = r.values_[c];
        if (value == nullptr) {
            v.kind = Kind::Null;
            return 0;
        }
        const Kind kind = r.kinds_[c];
        v.kind = kind;
        if constexpr (std::endian::native == std::endian::little) {
            // Every fixed-size form is its 4 or 8 bytes as this machine keeps them: a copy of
            // either width, tested by the kind's bit, instead of a jump through the kinds.
            const unsigned bit = 1u << static_cast<unsigned>(kind);
            if ((bit & kFourByteKinds) != 0) std::memcpy(&v.integer, value, 4);
            else if (kind == Kind::Double) std::memcpy(&v.real8, value, 8);
            else if (kind == Kind::Money) std::memcpy(v.money.data(), value, 8);
            else v.kind = Kind::Null;  // no fixed-size form to read
            return 0;
        }
        const auto* b = static_cast<const uint8_t*>(value);
        switch (kind) {
            case Kind::Integer:
            case Kind::Date: std::memcpy(&v.integer, value, 4); break;
            case Kind::Time: std::memcpy(&v.time, value, 4); break;
            case Kind::Real:  // the file's little-endian IEEE single
                v.real = std::bit_cast<float>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                              uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
                break;
            case Kind::Double:  // the file's little-endian IEEE double, in one load
                v.real8 = std::bit_cast<double>(
                    uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 |
                    uint64_t{b[3]} << 24 | uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 |
                    uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56);
                break;
            case Kind::Money: std::memcpy(v.money.data(), value, 8); break;
            case Kind::Text:
            case Kind::Null: v.kind = Kind::Null; break;  // no fixed-size form to read
        }
        return 0;
    }

    // A segment followed by another stood for SO_TEXT_SEGMENT_MAX bytes of the value: the
    // blanks the filter trimmed from its end are put back, so the value is the stored text.
    // The store grows by doubling, so that putting down a segment is one copy. The segment is
    // the filter's only until the call returns (the next one is put in the same place), so
    // it is copied: no record could hold a view of it.
    static void append(Reader& r, Value& v, const char* segment, int16_t length, int16_t more) {
        auto n = static_cast<uint32_t>(length < 0 ? 0
                                       : length > SO_TEXT_SEGMENT_MAX ? SO_TEXT_SEGMENT_MAX
                                                                      : length);
        const std::size_t need = r.textSize_ + SO_TEXT_SEGMENT_MAX;
        if (r.text_.size() < need) r.text_.resize(std::max(need, 2 * r.text_.size()));
        char* const at = r.text_.data() + r.textSize_;
        copy_segment(at, segment, n);
        if (more != 0) {
            std::memset(at + n, ' ', SO_TEXT_SEGMENT_MAX - n);
            n = SO_TEXT_SEGMENT_MAX;
        }
        r.textSize_ += n;
        v.textRef.size += n;
    }

    static int32_t on_text(const char* segment, int16_t length, int16_t more, uintptr_t user1,
                           uintptr_t) {
        Reader& r = reader_of(user1);
        const std::size_t c = r.column_++;
        mark_value(r, c);
        r.lastText_ = c;
        if (c >= r.values_.size()) return 0;
        Value& v = r.values_[c];
        if (segment == nullptr) {
            v.kind = Kind::Null;
            return 0;
        }
        try {
            v.kind = Kind::Text;
            v.textRef = {static_cast<uint32_t>(r.textSize_), 0};
            append(r, v, segment, length, more);
        } catch (...) {
            r.error_ = std::current_exception();
            v.kind = Kind::Null;
        }
        return 0;
    }

    static int32_t on_text_more(const char* segment, int16_t length, int16_t more,
                                uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        mark_value(r, r.lastText_);
        if (segment == nullptr || r.lastText_ >= r.values_.size()) return 0;
        Value& v = r.values_[r.lastText_];
        if (v.kind != Kind::Text) return 0;
        try {
            append(r, v, segment, length, more);
        } catch (...) {
            r.error_ = std::current_exception();
        }
        return 0;
    }

    // While values are not delivered (a skipped section, deliverValues(false)) only where
    // each value ends is of interest; the record's values stay null.
    static int32_t on_skipped_field(const void*, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        mark_value(r, r.skippedColumn_++);
        return 0;
    }

    static int32_t on_skipped_text(const char*, int16_t, int16_t, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        mark_value(r, r.skippedColumn_++);
        return 0;
    }

    static int32_t on_skipped_text_more(const char*, int16_t, int16_t, uintptr_t user1,
                                        uintptr_t) {
        Reader& r = reader_of(user1);
        mark_value(r, r.skippedColumn_ == 0 ? 0 : r.skippedColumn_ - 1);
        return 0;
    }

    static int32_t on_section_name(const char* name, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        if (r.announcing_) r.announcing_->name = trim_trailing_blanks(name, 64);
        return 0;
    }

    static int32_t on_begin_fields(uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        if (r.announcing_) r.announcing_->columns.clear();
        return 0;
    }

    static int32_t on_field_def(const FieldDef* def, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        if (!r.announcing_) return 0;
        try {
            Column column;
            column.def = *def;
            column.name = trim_trailing_blanks(def->name, sizeof def->name);
            column.type = column_type(*def);
            column.width = def->width;
            column.alignRight = def->alignment == 1;
            r.announcing_->columns.push_back(std::move(column));
        } catch (...) {
            r.error_ = std::current_exception();
        }
        return 0;
    }
};

namespace {

const SoEntry kReaderRoutines[] = {
    soEntry<SO_BREAK>(&ReaderRoutines::on_break),
    soEntry<SO_FIELD>(&ReaderRoutines::on_field),
    soEntry<SO_TEXT>(&ReaderRoutines::on_text),
    soEntry<SO_TEXT_MORE>(&ReaderRoutines::on_text_more),
    soEntry<SO_SECTION_NAME>(&ReaderRoutines::on_section_name),
    soEntry<SO_BEGIN_FIELDS>(&ReaderRoutines::on_begin_fields),
    soEntry<SO_FIELD_DEF>(&ReaderRoutines::on_field_def),
};

const SoEntry kSkipRoutines[] = {
    soEntry<SO_FIELD>(&ReaderRoutines::on_skipped_field),
    soEntry<SO_TEXT>(&ReaderRoutines::on_skipped_text),
    soEntry<SO_TEXT_MORE>(&ReaderRoutines::on_skipped_text_more),
};

}  // namespace

// ---- Reader ----------------------------------------------------------------------------------

Reader::Reader(const std::string& dataPath, const OpenOptions& options)
    : connection_(dataPath, options, kReaderRoutines, reinterpret_cast<uintptr_t>(this)) {
    text_.resize(4096);
    first_ = tell();
}

void Reader::installValueRoutines(bool on) {
    const FilterRoutines& r = connection_.rtn();
    if (!on) {
        for (const auto& [id, routine] : kSkipRoutines) r.setSoRtn(id, routine, connection_.proc());
        return;
    }
    for (const auto& [id, routine] : kReaderRoutines) {
        if (id == SO_FIELD || id == SO_TEXT || id == SO_TEXT_MORE)
            r.setSoRtn(id, routine, connection_.proc());
    }
}

// Where no walk followed the record's last value (the table's last stored row), the stream
// still stands after it: VwStreamTell reads its position without moving anything (it is a
// save block's place, which no read uses). After a walk, the walk itself tells: it reads
// the next header, which lies after the record in a chain that is whole.
bool Reader::streamPastFile() {
    const FilterRoutines& r = connection_.rtn();
    r.streamTell(connection_.stream(), connection_.proc());
    scratch_.resize(connection_.library().saveSize());
    r.getData(scratch_.data(), connection_.proc());
    uint32_t position = 0;
    std::memcpy(&position, scratch_.data() + VW_SAVE_SEEK_POS_AT, sizeof position);
    return position > connection_.dataSize();
}

void Reader::noteLoop(uint32_t position, uint64_t toRow) {
    Damage d = damageHere(Damage::Kind::ChainLoops);
    d.offset = position;
    d.stored = static_cast<int64_t>(toRow);
    note(d);
}

// After a record that the filter walked on from, a walk that found no further live record
// leaves the table's count of records read at its stored count and the chain position where
// it stopped. The filter's own loop watch stops there when the chain comes back to a header
// it has met: when that is the header of a row read, the chain loops back to that row.
void Reader::checkWalkEnd() {
    const FilterRoutines& r = connection_.rtn();
    scratch_.resize(connection_.library().saveSize());
    r.getData(scratch_.data(), connection_.proc());
    uint16_t recordsRead = 0;
    uint32_t next = 0;
    std::memcpy(&recordsRead, scratch_.data() + VW_SAVE_RECORDS_READ_AT, sizeof recordsRead);
    std::memcpy(&next, scratch_.data() + VW_SAVE_NEXT_RECORD_AT, sizeof next);
    if (recordsRead < current_->storedRows) return;  // the walk found a record
    const uint32_t first = (next & ~uint32_t{1}) + kRecordHeaderSize;
    if (const std::optional<uint64_t> row = positions_.rowOf(first)) noteLoop(first, *row);
}

// A chain back at a row read already ends the table as its end does: what was not read of
// the stored rows is missing, and the filter goes on to the next table by its catalog.
void Reader::leaveLoopedTable() {
    loopEnded_ = false;
    if (phase_ != Position::Phase::InSection) return;  // the filter ended the table itself
    if (row_ < current_->storedRows) {
        Damage d = damageHere(Damage::Kind::RowsMissing);
        d.stored = current_->storedRows;
        note(d);
    }
    skipSection();
}

// The data has ended: when the structure file ended inside the table directory, the tables
// after those read are not there.
void Reader::noteCatalogEnd() {
    const FilterRoutines& r = connection_.rtn();
    scratch_.resize(connection_.library().sectionSize());
    if (scratch_.size() < VW_SECTION_CATALOG_END_AT + sizeof(uint16_t)) return;
    r.getSectionData(scratch_.data(), connection_.proc());
    uint16_t end = 0;
    std::memcpy(&end, scratch_.data() + VW_SECTION_CATALOG_END_AT, sizeof end);
    if (end != VW_CATALOG_DIRECTORY_CUT) return;
    Damage d;
    d.kind = Damage::Kind::DirectoryCut;
    d.table = nextIndex_;
    note(d);
}

void Reader::note(const Damage& d) {
    if (journal_ != nullptr) journal_->push_back(d);
    else damage_.note(d);
}

Damage Reader::damageHere(Damage::Kind kind) const {
    Damage d;
    d.kind = kind;
    d.table = current_->index;
    d.tableName = current_->name;
    d.row = row_;
    return d;
}

void Reader::useColumns() {
    kinds_.clear();
    for (const Column& column : current_->columns) kinds_.push_back(value_kind(column.type));
    values_.assign(kinds_.size(), Value{});
    pastEndColumns_.assign(kinds_.size(), 0);
    anyPastEnd_ = false;
}

void Reader::finishRecord(uint32_t position) {
    const std::size_t delivered = column_ < values_.size() ? column_ : values_.size();
    for (std::size_t c = 0; c < delivered; ++c) {
        Value& v = values_[c];
        if (v.kind != Kind::Text) continue;
        // A single empty segment is how the filter hands over a null note.
        if (v.textRef.size == 0) v.kind = Kind::Null;
        else v.text = std::string_view(text_.data() + v.textRef.offset, v.textRef.size);
    }
    for (std::size_t c = delivered; c < values_.size(); ++c) values_[c].kind = Kind::Null;
    record_.section = current_.get();
    record_.row = row_++;
    record_.position = position;
    positions_.add(position);
    record_.values = values_;
}

void Reader::read(Mode mode) {
    mode_ = mode;
    haveRecord_ = stopRequested_ = skipRequested_ = sawBreak_ = false;
    textSize_ = 0;
    column_ = 0;
    // Between calls the filter reads nothing of the data file.
    pastEndAtValue_ = connection_.events().dataReadsPastEnd;
    skippedColumn_ = 0;
    if (anyPastEnd_) pastEndColumns_.assign(pastEndColumns_.size(), 0);
    anyPastEnd_ = false;
    connection_.rtn().streamRead(connection_.stream(), connection_.proc());
    // A read that reaches no break delivers nothing, now or later: the data is at its end.
    if (!sawBreak_) phase_ = Position::Phase::End;
    if (loopEnded_) leaveLoopedTable();
    if (error_) {
        auto error = std::exchange(error_, nullptr);
        std::rethrow_exception(error);
    }
    connection_.checkReads();
}

void Reader::announce() {
    announcing_ = std::make_shared<Section>();
    announcing_->index = nextIndex_++;
    const uint64_t pastEnd = connection_.events().dataReadsPastEnd;
    connection_.rtn().streamSection(connection_.stream(), connection_.proc());
    const std::shared_ptr<Section> section = std::move(announcing_);
    announcing_.reset();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    current_ = section;
    useColumns();
    row_ = 0;
    breaks_ = 0;
    positions_.clear();
    phase_ = Position::Phase::InSection;
    // The place of its first record, for rewind, whose section block holds the stored count.
    sectionStart_.reset();
    auto start = std::make_shared<Position>(tell());
    uint16_t storedRows = 0;
    std::memcpy(&storedRows, start->sectionBlock->data() + VW_SECTION_ROW_COUNT_AT,
                sizeof storedRows);
    section->storedRows = storedRows;
    // Columns the entry stores that the section does not hold.
    uint16_t storedColumns = 0;
    if (start->sectionBlock->size() >= VW_SECTION_STORED_COLUMNS_AT + sizeof storedColumns)
        std::memcpy(&storedColumns, start->sectionBlock->data() + VW_SECTION_STORED_COLUMNS_AT,
                    sizeof storedColumns);
    if (storedColumns > section->columns.size()) {
        const bool over = section->columns.size() == VW_MAX_COLUMNS;
        Damage d = damageHere(over ? Damage::Kind::ColumnsOver : Damage::Kind::ColumnsCut);
        d.column = section->columns.size();
        d.stored = storedColumns;
        note(d);
    }
    sectionStart_ = std::move(start);
    // The section's walk to its first record met the end of the file.
    if (connection_.events().dataReadsPastEnd != pastEnd && storedRows > 0)
        note(damageHere(Damage::Kind::ChainLeavesFile));
}

const Section* Reader::nextSection() {
    if (phase_ == Position::Phase::InSection) skipSection();
    if (phase_ == Position::Phase::End) return nullptr;
    announce();
    return current_.get();
}

const Record* Reader::nextRecord() {
    if (phase_ != Position::Phase::InSection) return nullptr;
    read(Mode::Pull);
    return haveRecord_ ? &record_ : nullptr;
}

void Reader::skipSection() {
    if (phase_ != Position::Phase::InSection) return;
    const FilterRoutines& r = connection_.rtn();
    const int32_t code = r.streamNextTable(connection_.stream(), connection_.proc());
    phase_ = code == SO_BREAK_SECTION ? Position::Phase::BeforeSection : Position::Phase::End;
    if (phase_ == Position::Phase::End) noteCatalogEnd();
    connection_.checkReads();
}

void Reader::countSection() {
    if (phase_ != Position::Phase::InSection) return;
    installValueRoutines(false);
    try {
        while (phase_ == Position::Phase::InSection) read(Mode::Skip);
    } catch (...) {
        installValueRoutines(valuesOn_);
        throw;
    }
    installValueRoutines(valuesOn_);
}

void Reader::deliverValues(bool on) {
    if (on == valuesOn_) return;
    valuesOn_ = on;
    installValueRoutines(on);
}

void Reader::stream(Visitor& visitor) {
    for (;;) {
        if (phase_ == Position::Phase::End) return;
        if (phase_ == Position::Phase::BeforeSection) {
            announce();
            const Visitor::Next next = visitor.section(*current_);
            if (next == Visitor::Next::Stop) return;
            if (next == Visitor::Next::Skip) {
                skipSection();
                continue;
            }
        }
        visitor_ = &visitor;
        try {
            read(Mode::Stream);
        } catch (...) {
            visitor_ = nullptr;
            throw;
        }
        visitor_ = nullptr;
        const bool stop = stopRequested_;
        if (skipRequested_) skipSection();
        if (phase_ != Position::Phase::InSection) visitor.sectionEnd(*current_);
        if (stop) return;
    }
}

Position Reader::tell() {
    Position p;
    p.phase = phase_;
    p.row = row_;
    p.sectionIndex = phase_ == Position::Phase::InSection ? current_->index : nextIndex_;
    if (phase_ == Position::Phase::InSection) {
        p.section = current_;
        p.sectionStart = sectionStart_;
        p.chain = positions_.prefix();
    }
    if (phase_ == Position::Phase::End) return p;
    const FilterRoutines& r = connection_.rtn();
    r.streamTell(connection_.stream(), connection_.proc());
    p.save.resize(connection_.library().saveSize());
    r.getData(p.save.data(), connection_.proc());
    scratch_.resize(connection_.library().sectionSize());
    r.getSectionData(scratch_.data(), connection_.proc());
    if (p.sectionStart && *p.sectionStart->sectionBlock == scratch_)
        p.sectionBlock = p.sectionStart->sectionBlock;
    else
        p.sectionBlock = std::make_shared<const std::vector<uint8_t>>(scratch_);
    return p;
}

void Reader::seek(const Position& p) {
    if (p.phase == Position::Phase::End) {
        phase_ = Position::Phase::End;
        return;
    }
    if (p.save.size() != connection_.library().saveSize() ||
        !p.sectionBlock || p.sectionBlock->size() != connection_.library().sectionSize() ||
        (p.phase == Position::Phase::InSection && !p.section)) {
        throw std::invalid_argument("rbs::Reader::seek: not a position of this filter");
    }
    const FilterRoutines& r = connection_.rtn();
    r.setData(p.save.data(), connection_.proc());
    r.setSectionData(p.sectionBlock->data(), connection_.proc());
    r.streamSeek(connection_.stream(), connection_.proc());
    phase_ = p.phase;
    row_ = p.row;
    breaks_ = p.row;  // as delivered: a cut record before the place is not known here
    loopEnded_ = false;
    if (p.phase == Position::Phase::BeforeSection) {
        nextIndex_ = p.sectionIndex;
        positions_.clear();
        return;
    }
    nextIndex_ = p.sectionIndex + 1;
    current_ = p.section;
    sectionStart_ = p.sectionStart;
    useColumns();
    positions_.restore(p.chain);
}

void Reader::rewind() {
    if (phase_ != Position::Phase::InSection || !sectionStart_) return;
    const std::shared_ptr<const Position> start = sectionStart_;
    seek(*start);
    sectionStart_ = start;
}

const std::vector<TableEntry>& Reader::tables() {
    if (!scanned_) {
        const Position here = tell();
        seek(first_);
        tables_ = scanTables(*this, Scan::Catalog);
        scanned_ = true;
        seek(here);
    }
    return tables_;
}

const Section* Reader::openTable(std::size_t index) {
    const std::vector<TableEntry>& all = tables();
    if (index >= all.size()) return nullptr;
    seek(all[index].start);
    return nextSection();
}

std::vector<TableEntry> scanTables(Reader& reader, Scan scan, const Enough& enough) {
    std::vector<TableEntry> tables;
    while (!enough || !enough(tables)) {
        Position start = reader.tell();
        const Section* section = reader.nextSection();
        if (section == nullptr) break;
        TableEntry entry{std::move(start), *section, std::nullopt};
        if (scan == Scan::Records) {
            reader.countSection();
            entry.rows = reader.rowsRead();
        } else {
            reader.skipSection();
        }
        tables.push_back(std::move(entry));
    }
    return tables;
}

void Reader::onProgress(std::function<void(uint32_t)> progress, uint32_t every) {
    progress_ = std::move(progress);
    progressEvery_ = every == 0 ? 1 : every;
    progressCount_ = 0;
}

}  // namespace rbs
