// SPDX-License-Identifier: MIT
// reader.cpp - see reader.h.
#include "reader.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "error.h"
#include "vs_rbs_proc.h"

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

// The stored row count in the section block: its third u16, in the machine's byte order.
constexpr std::size_t kSectionRowCountAt = 4;
static_assert(offsetof(RbsSection, rowCount) == kSectionRowCountAt);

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
    static int32_t on_break(int16_t code, uint32_t info, uintptr_t user1, uintptr_t) {
        Reader& r = reader_of(user1);
        r.sawBreak_ = true;
        try {
            if (code == SO_BREAK_RECORD) {
                r.finishRecord(info);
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
                r.text_.clear();
                r.column_ = 0;
                if (next == Visitor::Next::Go) return 0;
                (next == Visitor::Next::Skip ? r.skipRequested_ : r.stopRequested_) = true;
                return 1;
            }
            r.phase_ = code == SO_BREAK_SECTION ? Position::Phase::BeforeSection
                                                : Position::Phase::End;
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
        if (c >= r.values_.size()) return 0;
        Value& v = r.values_[c];
        if (value == nullptr) {
            v.kind = Kind::Null;
            return 0;
        }
        const auto* b = static_cast<const uint8_t*>(value);
        v.kind = r.kinds_[c];
        switch (v.kind) {
            case Kind::Integer:
            case Kind::Date: std::memcpy(&v.integer, value, 4); break;
            case Kind::Time: std::memcpy(&v.time, value, 4); break;
            case Kind::Real:  // the file's little-endian IEEE single
                v.real = std::bit_cast<float>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                              uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
                break;
            case Kind::Double: {
                uint64_t bits = 0;
                for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
                v.real8 = std::bit_cast<double>(bits);
                break;
            }
            case Kind::Money: std::memcpy(v.money.data(), value, 8); break;
            case Kind::Text:
            case Kind::Null: v.kind = Kind::Null; break;  // no fixed-size form to read
        }
        return 0;
    }

    static void append(Reader& r, Value& v, const char* segment, int16_t length) {
        const auto n = static_cast<uint32_t>(length < 0 ? 0
                                             : length > SO_TEXT_SEGMENT_MAX ? SO_TEXT_SEGMENT_MAX
                                                                            : length);
        r.text_.append(segment, n);
        v.textRef.size += n;
    }

    static int32_t on_text(const char* segment, int16_t length, int16_t, uintptr_t user1,
                           uintptr_t) {
        Reader& r = reader_of(user1);
        const std::size_t c = r.column_++;
        r.lastText_ = c;
        if (c >= r.values_.size()) return 0;
        Value& v = r.values_[c];
        if (segment == nullptr) {
            v.kind = Kind::Null;
            return 0;
        }
        try {
            v.kind = Kind::Text;
            v.textRef = {static_cast<uint32_t>(r.text_.size()), 0};
            append(r, v, segment, length);
        } catch (...) {
            r.error_ = std::current_exception();
            v.kind = Kind::Null;
        }
        return 0;
    }

    static int32_t on_text_more(const char* segment, int16_t length, int16_t, uintptr_t user1,
                                uintptr_t) {
        Reader& r = reader_of(user1);
        if (segment == nullptr || r.lastText_ >= r.values_.size()) return 0;
        Value& v = r.values_[r.lastText_];
        if (v.kind != Kind::Text) return 0;
        try {
            append(r, v, segment, length);
        } catch (...) {
            r.error_ = std::current_exception();
        }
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

}  // namespace

// ---- Reader ----------------------------------------------------------------------------------

Reader::Reader(const std::string& dataPath, const OpenOptions& options)
    : connection_(dataPath, options, kReaderRoutines, reinterpret_cast<uintptr_t>(this)) {
    text_.reserve(4096);
    first_ = tell();
}

void Reader::installValueRoutines(bool on) {
    const FilterRoutines& r = connection_.rtn();
    for (const auto& [id, routine] : kReaderRoutines) {
        if (id == SO_FIELD || id == SO_TEXT || id == SO_TEXT_MORE)
            r.setSoRtn(id, on ? routine : nullptr, connection_.proc());
    }
}

void Reader::useColumns() {
    kinds_.clear();
    for (const Column& column : current_->columns) kinds_.push_back(value_kind(column.type));
    values_.assign(kinds_.size(), Value{});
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
    record_.values = values_;
}

void Reader::read(Mode mode) {
    mode_ = mode;
    haveRecord_ = stopRequested_ = skipRequested_ = sawBreak_ = false;
    text_.clear();
    column_ = 0;
    connection_.rtn().streamRead(connection_.stream(), connection_.proc());
    // A read that reaches no break delivers nothing, now or later: the data is at its end.
    if (!sawBreak_) phase_ = Position::Phase::End;
    if (error_) {
        auto error = std::exchange(error_, nullptr);
        std::rethrow_exception(error);
    }
    connection_.checkReads();
}

void Reader::announce() {
    announcing_ = std::make_shared<Section>();
    announcing_->index = nextIndex_++;
    connection_.rtn().streamSection(connection_.stream(), connection_.proc());
    const std::shared_ptr<Section> section = std::move(announcing_);
    announcing_.reset();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    current_ = section;
    useColumns();
    row_ = 0;
    phase_ = Position::Phase::InSection;
    // The place of its first record, for rewind, whose section block holds the stored count.
    sectionStart_.reset();
    auto start = std::make_shared<Position>(tell());
    uint16_t storedRows = 0;
    std::memcpy(&storedRows, start->sectionBlock.data() + kSectionRowCountAt, sizeof storedRows);
    section->storedRows = storedRows;
    sectionStart_ = std::move(start);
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
    }
    if (phase_ == Position::Phase::End) return p;
    const FilterRoutines& r = connection_.rtn();
    r.streamTell(connection_.stream(), connection_.proc());
    p.save.resize(connection_.library().saveSize());
    p.sectionBlock.resize(connection_.library().sectionSize());
    r.getData(p.save.data(), connection_.proc());
    r.getSectionData(p.sectionBlock.data(), connection_.proc());
    return p;
}

void Reader::seek(const Position& p) {
    if (p.phase == Position::Phase::End) {
        phase_ = Position::Phase::End;
        return;
    }
    if (p.save.size() != connection_.library().saveSize() ||
        p.sectionBlock.size() != connection_.library().sectionSize() ||
        (p.phase == Position::Phase::InSection && !p.section)) {
        throw std::invalid_argument("rbs::Reader::seek: not a position of this filter");
    }
    const FilterRoutines& r = connection_.rtn();
    r.setData(p.save.data(), connection_.proc());
    r.setSectionData(p.sectionBlock.data(), connection_.proc());
    r.streamSeek(connection_.stream(), connection_.proc());
    phase_ = p.phase;
    row_ = p.row;
    if (p.phase == Position::Phase::BeforeSection) {
        nextIndex_ = p.sectionIndex;
        return;
    }
    nextIndex_ = p.sectionIndex + 1;
    current_ = p.section;
    sectionStart_ = p.sectionStart;
    useColumns();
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
        tables_ = scanTables(*this);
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

std::vector<TableEntry> scanTables(Reader& reader, const Enough& enough) {
    std::vector<TableEntry> tables;
    while (!enough || !enough(tables)) {
        Position start = reader.tell();
        const Section* section = reader.nextSection();
        if (section == nullptr) break;
        TableEntry entry{std::move(start), *section, 0};
        reader.skipSection();
        entry.rows = reader.rowsRead();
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
