// SPDX-License-Identifier: MIT
// rbs_writer.cpp - lays an R:BASE database description out as the bytes of its files.
//
// The data file is made in two passes over the records in layout order: the first measures
// every record to learn where each header goes, the second encodes them with their next
// pointers known. Both passes encode through the same function, so a record's size can
// never disagree with its bytes. Records are encoded position-free (note offsets count from
// the record's own header), which is what lets the second pass hand bytes straight to a
// file. The structure file is made after the data file, when first record positions and
// row counts are known. The file layout itself is described in rbs_writer.h.
#include "rbs_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace rbs::writer {
namespace {

constexpr uint32_t kSettingsPos = 512;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kTableDirPos = 1024;
constexpr uint32_t kTableEntry = 42;
constexpr uint32_t kColumnEntry = 18;
constexpr uint32_t kDataStart = 64;
constexpr uint32_t kRecordHeader = 10;
// The reader's window over the column directory moves on after 28 entries (504 bytes).
constexpr uint32_t kColumnsPerWindow = 28;
// Row counts are unsigned 16-bit numbers, and 65535 marks a table to pass over.
constexpr std::size_t kMaxRowCount = 65534;
constexpr std::size_t kFlushSize = 1u << 20;

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

void append16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void append32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

void append64(Bytes& b, uint64_t v) {
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Copies s into b at `at`, blank-padded to n bytes; longer is refused, since a silently
// shortened name or picture would make a different database than the one described.
void putPadded(Bytes& b, std::size_t at, const std::string& s, std::size_t n, const char* what) {
    if (s.size() > n)
        throw std::invalid_argument(std::string(what) + " \"" + s + "\" is longer than " +
                                    std::to_string(n) + " bytes");
    std::fill_n(b.begin() + at, n, uint8_t{' '});
    std::copy(s.begin(), s.end(), b.begin() + at);
}

uint32_t even(uint32_t v) { return v + (v & 1u); }

// What a column's field holds, by the absolute value of its type code, as the reader
// chooses its decoder; codes outside 1..8 are read as text.
enum class Kind { Int4, Time4, Real4, Double8, Money8, Text, Note };

Kind kindOf(const Column& c) {
    switch (std::abs(static_cast<int>(c.type))) {
        case type::Integer:
        case type::Date: return Kind::Int4;
        case type::Time: return Kind::Time4;
        case type::Real: return Kind::Real4;
        case type::Double: return Kind::Double8;
        case type::Money: return Kind::Money8;
        case type::Note: return Kind::Note;
        default: return Kind::Text;
    }
}

// Names a field for an error message, which is only put together when it is thrown.
struct FieldRef {
    const Table& table;
    std::size_t record, field;
};

std::invalid_argument fault(const FieldRef& f, const char* what) {
    return std::invalid_argument("table \"" + f.table.name + "\", record " +
                                 std::to_string(f.record) + ", column " + std::to_string(f.field) +
                                 ": " + what);
}

void encodeMoney(Bytes& out, int64_t amount, const FieldRef& at) {
    constexpr int64_t kMax = 9999999999999999;  // 16 digits, four words of four
    if (amount > kMax || amount < -kMax) throw fault(at, "money amount has more than 16 digits");
    uint64_t m = static_cast<uint64_t>(amount < 0 ? -amount : amount);
    for (int k = 0; k < 4; ++k) {
        auto word = static_cast<int16_t>(m % 10000);
        m /= 10000;
        append16(out, static_cast<uint16_t>(amount < 0 ? -word : word));
    }
}

// Appends one field's bytes (for a note, its reference) to out.
void encodeField(Bytes& out, const Column& c, const Value& v, uint16_t noteOffset,
                 const FieldRef& at) {
    const Kind kind = kindOf(c);
    if (const auto* raw = std::get_if<Raw>(&v)) {
        out.insert(out.end(), raw->bytes.begin(), raw->bytes.end());
        return;
    }
    const bool null = std::holds_alternative<Null>(v);
    auto wrong = [&] { return fault(at, "value does not fit the column's type"); };
    switch (kind) {
        case Kind::Int4:
        case Kind::Time4:
            if (null)
                append32(out, kind == Kind::Time4 ? 0xFFFFFFFFu : 0x7FFFFFFFu);
            else if (const auto* i = std::get_if<int32_t>(&v))
                append32(out, static_cast<uint32_t>(*i));
            else if (const auto* u = std::get_if<uint32_t>(&v))
                append32(out, *u);
            else
                throw wrong();
            return;
        case Kind::Real4:
            if (null)
                append32(out, 0x7FFFFFFFu);
            else if (const auto* f = std::get_if<float>(&v))
                append32(out, std::bit_cast<uint32_t>(*f));
            else
                throw wrong();
            return;
        case Kind::Double8:
            if (null)
                append64(out, 0x7FFFFFFFu);
            else if (const auto* d = std::get_if<double>(&v))
                append64(out, std::bit_cast<uint64_t>(*d));
            else
                throw wrong();
            return;
        case Kind::Money8:
            // The null marker is word 1 = 32767; FF FF FF 7F at the start is what a database has.
            if (null)
                append64(out, 0x7FFFFFFFu);
            else if (const auto* m = std::get_if<Money>(&v))
                encodeMoney(out, m->amount, at);
            else
                throw wrong();
            return;
        case Kind::Text: {
            const std::size_t n = fieldSize(c);
            const std::size_t start = out.size();
            out.resize(start + n, ' ');
            if (null) {
                out[start] = out[start + 1] = 0xFF;
            } else if (const auto* t = std::get_if<Text>(&v)) {
                std::copy_n(t->bytes.begin(), std::min(n, t->bytes.size()), out.begin() + start);
            } else {
                throw wrong();
            }
            return;
        }
        case Kind::Note: {
            const Note* note = std::get_if<Note>(&v);
            if (!null && !note) throw wrong();
            append16(out, noteOffset);
            append16(out, static_cast<uint16_t>(null ? 4 : note->bytes.size()));
            return;
        }
    }
}

// A null note is one of four characters starting with FF, the marker databases use.
const std::string kNullNote = "\xFF\xFF\xFF\xFF";

const std::string* noteChars(const Column& c, const Value& v) {
    if (kindOf(c) != Kind::Note) return nullptr;
    if (std::holds_alternative<Null>(v)) return &kNullNote;
    if (const auto* n = std::get_if<Note>(&v)) return &n->bytes;
    return nullptr;
}

// Appends a whole record, header to the padding after its last note, to out. The bytes do
// not depend on where the record goes; header only serves to fill in place.
void encodeRecord(Bytes& out, const Table& t, std::size_t index, const Record& r, uint32_t next,
                  uint32_t header, RecordPlace* place) {
    if (r.fields.size() != t.columns.size())
        throw std::invalid_argument("table \"" + t.name + "\", record " + std::to_string(index) +
                                    ": " + std::to_string(r.fields.size()) + " fields for " +
                                    std::to_string(t.columns.size()) + " columns");
    const std::size_t start = out.size();
    append32(out, next);
    append32(out, 0);
    append16(out, static_cast<uint16_t>(r.status));

    // The notes go after the fields, so where they start is known once the fields' sizes are.
    std::size_t fieldsEnd = kRecordHeader;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto* raw = std::get_if<Raw>(&r.fields[i]);
        fieldsEnd += raw ? raw->bytes.size() : fieldSize(t.columns[i]);
    }
    std::vector<std::size_t> notePos(t.columns.size(), 0);
    std::size_t cursor = fieldsEnd;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const std::string* chars = noteChars(t.columns[i], r.fields[i]);
        if (!chars) continue;
        if (chars->size() > 32767) throw fault({t, index, i}, "note longer than 32767 bytes");
        cursor += cursor & 1;
        notePos[i] = cursor;
        cursor += chars->size();
    }

    if (place) {
        place->header = header;
        place->fields.clear();
        place->notes.assign(t.columns.size(), 0);
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        // Note offsets count 2-byte units from the status word, two bytes before the fields.
        const std::size_t units = notePos[i] ? (notePos[i] - 8) / 2 : 0;
        if (units > 0xFFFF) throw fault({t, index, i}, "note lies too far from its record");
        if (place) {
            place->fields.push_back(header + static_cast<uint32_t>(out.size() - start));
            if (notePos[i]) place->notes[i] = header + static_cast<uint32_t>(notePos[i]);
        }
        encodeField(out, t.columns[i], r.fields[i], static_cast<uint16_t>(units),
                    FieldRef{t, index, i});
    }
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const std::string* chars = noteChars(t.columns[i], r.fields[i]);
        if (!chars) continue;
        out.resize(start + notePos[i], 0);
        out.insert(out.end(), chars->begin(), chars->end());
    }
    out.resize(start + even(static_cast<uint32_t>(out.size() - start)), 0);
}

Table systemTable(const char* name, std::vector<Column> columns,
                  std::vector<std::vector<std::string>> rows) {
    Table t{.name = name, .columns = std::move(columns)};
    for (auto& row : rows) {
        Record r;
        for (auto& s : row) r.fields.push_back(Text{s});
        t.records.push_back(std::move(r));
    }
    return t;
}

const std::vector<Table>& systemTables() {
    static const std::vector<Table> tables = [] {
        const Column name{"SYS_NAME", type::Text, 18}, value{"SYS_VAL", type::Text, 40};
        const Column table{"SYS_TBL", type::Text, 8}, text{"SYS_TEXT", type::Text, 80};
        std::vector<Table> t;
        t.push_back(
            systemTable("SYSINFO", {name, value}, {{"CODEPAGE", "437"}, {"WRITER", "rbs_writer"}}));
        t.push_back(systemTable("SYSRULES", {table, name, text}, {}));
        t.push_back(systemTable("SYSVIEWS", {table, name, text}, {}));
        t.push_back(systemTable("RULES", {table, name, text}, {}));
        t.push_back(systemTable("VIEWS", {table, name, text}, {}));
        t.push_back(systemTable("FORMS", {table, name, text}, {{"", "", ""}}));
        t.push_back(systemTable("REPORTS", {table, name, text}, {}));
        return t;
    }();
    return tables;
}

// One table directory entry and where its records come from.
struct Entry {
    const Table* table;
    std::size_t count;  // records
    std::size_t user;   // index in Database::tables, or npos for a system table
    bool made;          // records come from the RecordMaker
};
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::vector<Entry> entriesOf(const Database& db, const std::vector<std::size_t>* counts) {
    std::vector<Entry> e;
    if (db.systemTables)
        for (const Table& t : systemTables()) e.push_back({&t, t.records.size(), npos, false});
    for (std::size_t i = 0; i < db.tables.size(); ++i) {
        const Table& t = db.tables[i];
        e.push_back({&t, counts ? (*counts)[i] : t.records.size(), i, counts != nullptr});
    }
    return e;
}

const Record& recordOf(const Entry& e, std::size_t r, const RecordMaker* make, Record& scratch) {
    if (!e.made) return e.table->records[r];
    scratch.fields.clear();
    scratch.status = 1;
    scratch.nextOverride.reset();
    (*make)(e.user, r, scratch);
    return scratch;
}

// Calls f(entry, record) in layout order.
template <class F>
void inLayoutOrder(const std::vector<Entry>& entries, bool interleave, F f) {
    if (!interleave) {
        for (std::size_t e = 0; e < entries.size(); ++e)
            for (std::size_t r = 0; r < entries[e].count; ++r) f(e, r);
        return;
    }
    std::size_t rounds = 0;
    for (const Entry& e : entries) rounds = std::max(rounds, e.count);
    for (std::size_t r = 0; r < rounds; ++r)
        for (std::size_t e = 0; e < entries.size(); ++e)
            if (r < entries[e].count) f(e, r);
}

// What the structure file needs to know from the data file.
struct DataSummary {
    std::vector<uint32_t> firstRecord;  // per entry, as stored
    std::vector<uint16_t> rowCount;     // per entry, as stored
    uint32_t end = 0;
};

// Lays out the data file. Its bytes collect in out; when flush is given, it is handed out
// whenever it has grown large, and at the end.
DataSummary layData(const std::vector<Entry>& entries, bool interleave, const RecordMaker* make,
                    Bytes& out, const std::function<void(Bytes&)>* flush,
                    std::vector<TablePlace>* places) {
    std::vector<std::vector<uint32_t>> pos(entries.size());
    std::vector<std::size_t> live(entries.size(), 0);
    Record scratch;
    Bytes measure;
    uint64_t at = kDataStart;
    inLayoutOrder(entries, interleave, [&](std::size_t e, std::size_t r) {
        const Record& rec = recordOf(entries[e], r, make, scratch);
        measure.clear();
        encodeRecord(measure, *entries[e].table, r, rec, 0, 0, nullptr);
        pos[e].push_back(static_cast<uint32_t>(at));
        live[e] += rec.status >= 1;
        at += measure.size();
        if (at > 0xFFFFFFFFu) throw std::invalid_argument("data file larger than 4 GiB");
    });
    const uint64_t end = at;

    out.assign(kDataStart, 0);
    at = kDataStart;
    inLayoutOrder(entries, interleave, [&](std::size_t e, std::size_t r) {
        if (at != pos[e][r])
            throw std::logic_error("a record came out differently in the second pass");
        const Record& rec = recordOf(entries[e], r, make, scratch);
        const uint32_t next = rec.nextOverride.value_or(r + 1 < pos[e].size() ? pos[e][r + 1] : 0);
        RecordPlace* place =
            places && entries[e].user != npos ? &(*places)[entries[e].user].records[r] : nullptr;
        const std::size_t before = out.size();
        encodeRecord(out, *entries[e].table, r, rec, next, pos[e][r], place);
        at += out.size() - before;
        if (flush && out.size() >= kFlushSize) {
            (*flush)(out);
            out.clear();
        }
    });
    if (at != end) throw std::logic_error("a record came out differently in the second pass");
    if (flush) {
        (*flush)(out);
        out.clear();
    }

    DataSummary s;
    s.end = static_cast<uint32_t>(end);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const Table& t = *entries[e].table;
        if (!t.rowCountOverride && live[e] > kMaxRowCount)
            throw std::invalid_argument("table \"" + t.name + "\" has " + std::to_string(live[e]) +
                                        " live records; a row count holds at most 65534 "
                                        "(store another with rowCountOverride)");
        s.firstRecord.push_back(t.firstRecordOverride.value_or(pos[e].empty() ? s.end : pos[e][0]));
        s.rowCount.push_back(t.rowCountOverride.value_or(static_cast<uint16_t>(live[e])));
    }
    return s;
}

Bytes layStructure(const Settings& settings, const std::vector<Entry>& entries,
                   const DataSummary& data, Layout& layout) {
    const uint32_t columnDirPos =
        kTableDirPos + kTableEntry * static_cast<uint32_t>(entries.size());
    if (entries.size() > 0xFFFF || columnDirPos + 1 > 0xFFFF)
        throw std::invalid_argument(
            "too many tables: the column directory's position must fit "
            "in 16 bits");
    std::size_t columns = 0;
    for (const Entry& e : entries) columns += e.table->columns.size();

    Bytes b(columnDirPos + kColumnEntry * columns, 0);
    put16(b, 6, static_cast<uint16_t>(kSettingsPos));
    put16(b, 14, static_cast<uint16_t>(kTableDirPos + 1));
    put16(b, 16, static_cast<uint16_t>(columnDirPos + 1));
    put16(b, 50, static_cast<uint16_t>(entries.size()));

    putPadded(b, kSettingsPos + 27, settings.datePicture, 30, "date picture");
    b[kSettingsPos + 57] = settings.dateOption1;
    b[kSettingsPos + 59] = settings.dateOption2;
    b[kSettingsPos + 61] = settings.dateOption3;
    putPadded(b, kSettingsPos + 63, settings.timePicture, 20, "time picture");
    b[kSettingsPos + 99] = settings.moneyOption;

    layout.settingsPos = kSettingsPos;
    layout.tableDirPos = kTableDirPos;
    layout.columnDirPos = columnDirPos;

    // Every block the reader takes must be whole: one at each table entry, and one at each
    // table's first column and after every 28 of its columns, the last 28 included.
    std::size_t end = kSettingsPos + kBlock;
    std::size_t column = 0;  // index of the table's first column in the column directory
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Table& t = *entries[i].table;
        if (column + 1 > 32767)
            throw std::invalid_argument("too many columns: table \"" + t.name +
                                        "\" would start past column 32767");
        if (t.columns.size() > 0xFFFF)
            throw std::invalid_argument("table \"" + t.name + "\" has more than 65535 columns");
        const std::size_t entry = kTableDirPos + kTableEntry * i;
        const std::size_t first = columnDirPos + kColumnEntry * column;
        putPadded(b, entry, t.name, 8, "table name");
        put16(b, entry + 26,
              t.columnCountOverride.value_or(static_cast<uint16_t>(t.columns.size())));
        put16(b, entry + 28, data.rowCount[i]);
        put32(b, entry + 32, data.firstRecord[i]);
        put16(b, entry + 40,
              static_cast<uint16_t>(
                  t.firstColumnOverride.value_or(static_cast<int16_t>(column + 1))));
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            const std::size_t at = first + kColumnEntry * c;
            putPadded(b, at, t.columns[c].name, 8, "column name");
            put16(b, at + 10, static_cast<uint16_t>(t.columns[c].type));
            put16(b, at + 12, static_cast<uint16_t>(t.columns[c].width));
        }
        end = std::max(
            {end, entry + kBlock,
             first + (t.columns.size() / kColumnsPerWindow) * (kColumnsPerWindow * kColumnEntry) +
                 kBlock});
        if (entries[i].user != npos) {
            TablePlace& p = layout.tables[entries[i].user];
            p.entry = static_cast<uint32_t>(entry);
            p.columnEntry = static_cast<uint32_t>(first);
            p.firstRecord = data.firstRecord[i];
        }
        column += t.columns.size();
    }
    b.resize((end + kBlock - 1) / kBlock * kBlock, 0);
    return b;
}

void applyPatches(Bytes& b, const std::vector<Patch>& patches, Patch::File file,
                  const std::optional<uint32_t>& cut) {
    for (const Patch& p : patches) {
        if (p.file != file) continue;
        if (b.size() < p.offset + p.bytes.size()) b.resize(p.offset + p.bytes.size(), 0);
        std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + p.offset);
    }
    if (cut && *cut < b.size()) b.resize(*cut);
}

std::string fileName(const std::string& dir, const std::string& base, char digit,
                     const std::string& ext) {
    return (std::filesystem::path(dir) / (base + digit + "." + ext)).string();
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
}

void writeCompanions(const Bytes& structure, const std::string& dir, const std::string& base,
                     const std::string& ext) {
    writeFile(fileName(dir, base, '1', ext), structure);
    writeFile(fileName(dir, base, '3', ext), Bytes(kBlock, 0));
}

}  // namespace

std::size_t fieldSize(const Column& c) {
    switch (kindOf(c)) {
        case Kind::Double8:
        case Kind::Money8: return 8;
        case Kind::Text: {
            const int code = std::abs(static_cast<int>(c.type));
            if (code != type::Text) return 15;  // the reader's width for unknown codes
            // Raised to even, as the reader does, but for 32767: no even width is above it.
            const int w = c.width == INT16_MAX ? c.width : c.width + (c.width & 1);
            return static_cast<std::size_t>(std::max(w, 4));
        }
        default: return 4;
    }
}

Files build(const Database& db) {
    const std::vector<Entry> entries = entriesOf(db, nullptr);
    Files f;
    f.layout.tables.resize(db.tables.size());
    for (std::size_t i = 0; i < db.tables.size(); ++i)
        f.layout.tables[i].records.resize(db.tables[i].records.size());
    const DataSummary data =
        layData(entries, db.interleave, nullptr, f.data, nullptr, &f.layout.tables);
    f.layout.dataEnd = data.end;
    f.structure = layStructure(db.settings, entries, data, f.layout);
    applyPatches(f.structure, db.patches, Patch::Structure, db.truncateStructure);
    applyPatches(f.data, db.patches, Patch::Data, db.truncateData);
    return f;
}

void write(const Database& db, const std::string& directory, const std::string& baseName,
           const std::string& extension) {
    const Files f = build(db);
    writeFile(fileName(directory, baseName, '2', extension), f.data);
    writeCompanions(f.structure, directory, baseName, extension);
}

void writeStreaming(const Database& db, const std::vector<std::size_t>& counts,
                    const RecordMaker& make, const std::string& directory,
                    const std::string& baseName, const std::string& extension) {
    if (counts.size() != db.tables.size())
        throw std::invalid_argument("one record count is needed per table");
    for (const Table& t : db.tables)
        if (!t.records.empty())
            throw std::invalid_argument("table \"" + t.name + "\": records come from the maker");
    if (db.truncateData || std::any_of(db.patches.begin(), db.patches.end(),
                                       [](const Patch& p) { return p.file == Patch::Data; }))
        throw std::invalid_argument("the data file cannot be patched when it is streamed");

    const std::string dataPath = fileName(directory, baseName, '2', extension);
    std::ofstream file(dataPath, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + dataPath);
    const std::function<void(Bytes&)> flush = [&](Bytes& b) {
        file.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    const std::vector<Entry> entries = entriesOf(db, &counts);
    Bytes buffer;
    const DataSummary data = layData(entries, db.interleave, &make, buffer, &flush, nullptr);
    file.close();
    if (!file) throw std::runtime_error("cannot write " + dataPath);

    Layout layout;
    layout.tables.resize(db.tables.size());
    Bytes structure = layStructure(db.settings, entries, data, layout);
    applyPatches(structure, db.patches, Patch::Structure, db.truncateStructure);
    writeCompanions(structure, directory, baseName, extension);
}

}  // namespace rbs::writer
