// SPDX-License-Identifier: MIT
// writers.cpp - see writers.h.
#include "writers.h"

#include <cstdint>
#include <cstring>

#include "common.h"

namespace rbs::cli {

namespace {

// The bytes a writer looks for: any of four, or any below a bound (0: none is).
struct Marks {
    uint8_t any[4];
    uint8_t below;
};

// The bytes a JSON string must escape: control characters, the quote and the backslash.
constexpr Marks kJsonEscapes{{'"', '\\', '"', '"'}, 0x20};

constexpr std::size_t kBlock = 16;

// Whether one of the kBlock bytes at `at` is marked: compared all at once, through the vector
// extension of g++ and clang, which every target compiles (to single bytes where it has no
// vectors); each comparison looks at each byte on its own, so byte order does not matter.
// The vectors stay inside this function: passed or returned, their ABI differs by target
// (32-bit x86 without SSE). Inline, so that the marks are constants where they can be.
[[gnu::always_inline]] inline bool marked_block(const char* at, const Marks& m) {
    using Bytes = uint8_t __attribute__((vector_size(kBlock)));
    Bytes b;
    std::memcpy(&b, at, sizeof b);
    const auto hits =
        (b == m.any[0]) | (b == m.any[1]) | (b == m.any[2]) | (b == m.any[3]) | (b < m.below);
    uint64_t halves[2];
    static_assert(sizeof hits == sizeof halves);
    std::memcpy(halves, &hits, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Whether text holds a marked byte: kBlock at a time, the last block overlapping the ones
// before it. A shorter text is taken as its first and last eight bytes, and one shorter than
// eight padded with `pad`, a byte that is not marked.
[[gnu::always_inline]] inline bool any_marked(std::string_view text, char pad, const Marks& marks) {
    const std::size_t n = text.size();
    const char* const p = text.data();
    if (n < kBlock) {
        char pieces[kBlock];
        if (n >= 8) {
            std::memcpy(pieces, p, 8);
            std::memcpy(pieces + 8, p + n - 8, 8);
        } else {
            std::memset(pieces, pad, sizeof pieces);
            for (std::size_t i = 0; i < n; ++i) pieces[i] = p[i];
        }
        return marked_block(pieces, marks);
    }
    for (std::size_t i = 0; n - i > kBlock; i += kBlock)
        if (marked_block(p + i, marks)) return true;
    return marked_block(p + n - kBlock, marks);
}

// Puts text down at `at`; its end.
char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The same for a text of a few bytes (a line's end), without a call.
char* put_short(char* at, std::string_view text) {
    for (const char c : text) *at++ = c;
    return at;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // The characters between two that need an escape go out as one piece, passed over
    // sixteen at a time where they can be.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (text.size() - i >= kBlock && !marked_block(text.data() + i, kJsonEscapes))
            i += kBlock;
        if (i == text.size()) break;
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

namespace {

class CsvWriter final : public Writer {
public:
    CsvWriter(Cells& cells, const CsvOptions& options) : cells_(cells), options_(options) {
        // Numbers, ISO dates and times are made of these; with any other delimiter only
        // text can need quotes.
        plainIsSafe_ = std::string_view("0123456789+-.:eEinfa").find(options.delimiter) ==
                           std::string_view::npos &&
                       cells.options().dates != ValueOptions::Dates::Pattern &&
                       cells.options().timePattern.empty();
        // Quoted, the null text would read as a text equal to it: it must go bare.
        if (needs_quotes(options.null))
            throw Failure(kExitUsage, "--null cannot hold the delimiter, a quote or a line break");
    }

    void begin(const TableOut& table) override {
        columns_ = table.columns.size();
        // Per field a delimiter and the null text or "", and the line's end.
        rowRoom_ = columns_ * (1 + std::max<std::size_t>(options_.null.size(), 2)) +
                   options_.lineEnd.size();
        std::string& out = sink_->buffer();
        if (options_.bom) out += "\xEF\xBB\xBF";  // each table starts a file of its own
        if (!options_.header) return;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) out += options_.delimiter;
            field(out, table.columns[c]);
        }
        out += options_.lineEnd;
        sink_->maybeFlush();
    }

    void row(const rbs::Record& record) override {
        const std::size_t room = cells_.room(record) + rowRoom_;
        char* at = sink_->room(room);
        for (std::size_t c = 0; c < columns_; ++c) {
            if (c > 0) *at++ = options_.delimiter;
            // Put down in place; only a field that needs quotes is written again.
            char* const start = at;
            const Put put = cells_.put(record, c, at);
            at = put.end;
            const std::string_view text(start, static_cast<std::size_t>(at - start));
            if (put.kind == CellKind::Null) {
                at = put_short(at, options_.null);
            } else if (text.empty()) {
                at = put_text(at, "\"\"");
            } else if (((record.values[c].kind == rbs::Kind::Text || !plainIsSafe_) &&
                        needs_quotes(text)) ||
                       is_null_text(text)) {
                at = sink_->rewrite(start, text, cell_, quoted_, room, quoted);
            }
        }
        sink_->wrote(put_short(at, options_.lineEnd));
    }

    void end() override {}

private:
    // Whether the field holds the delimiter, a quote or a line break.
    bool needs_quotes(std::string_view text) const {
        const auto delimiter = static_cast<uint8_t>(options_.delimiter);
        return any_marked(text, delimiter == 'a' ? 'b' : 'a',
                          Marks{{delimiter, '"', '\r', '\n'}, 0});
    }

    // Whether the field reads as the --null text, which a value that is not null then must
    // not.
    bool is_null_text(std::string_view text) const {
        return !options_.null.empty() && text == options_.null;
    }

    void field(std::string& out, const std::string& text) {
        if (needs_quotes(text))
            quoted(out, text);
        else
            out += text;
    }

    static void quoted(std::string& out, const std::string& text) {
        out += '"';
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }

    Cells& cells_;
    CsvOptions options_;
    bool plainIsSafe_ = false;
    std::size_t columns_ = 0;
    std::size_t rowRoom_ = 0;  // the room a row takes besides its values'
    std::string cell_, quoted_;
};

// Whether text holds nothing a JSON string must escape.
bool json_plain(std::string_view text) { return !any_marked(text, 'a', kJsonEscapes); }

// How one table's records are written as objects, made once per table: what goes before each
// value, in one piece (`{"NAME":` before the first, `,"NAME":` before every other, and the
// same with a string's opening quote), and whether its dates and times are written in forms
// that never need escapes (ISO dates, HH:MM:SS), so that only text is looked at. The pieces
// lie in one string, each at a multiple of kBlock and followed by room to the next, so that
// each is put down in blocks of kBlock bytes.
struct JsonObjectForm {
    struct Piece {
        std::size_t at, size;
    };
    std::string pieces;
    std::vector<Piece> bare, quoted;
    std::size_t room = 0;  // the room a record takes besides its values'
    bool plainForms = false;
};

JsonObjectForm json_object_form(const TableOut& table, const Cells& cells) {
    JsonObjectForm form;
    const auto add = [&form](const std::string& piece) {
        const std::size_t blocks = (piece.size() + kBlock - 1) / kBlock;
        form.pieces += piece;
        form.pieces.resize(form.pieces.size() + blocks * kBlock - piece.size());
        return JsonObjectForm::Piece{form.pieces.size() - blocks * kBlock, piece.size()};
    };
    for (const auto& name : table.columns) {
        std::string key = form.bare.empty() ? "{" : ",";
        appendJsonString(key, name);
        key += ':';
        form.bare.push_back(add(key));
        form.quoted.push_back(add(key + '"'));
        // The piece in blocks, and a string's closing quote or "null".
        form.room += form.pieces.size() - form.quoted.back().at + 4;
    }
    form.room += 2;  // "{}", or the closing brace
    form.plainForms = cells.options().dates != ValueOptions::Dates::Pattern &&
                      cells.options().timePattern.empty();
    return form;
}

char* put_piece(char* at, const JsonObjectForm& form, JsonObjectForm::Piece piece) {
    const char* from = form.pieces.data() + piece.at;
    for (std::size_t i = 0; i < piece.size; i += kBlock) std::memcpy(at + i, from + i, kBlock);
    return at + piece.size;
}

// The object of one record, {"NAME": value, ...}, between `before` and `after`, into sink.
// Each value is put down where it goes, a string between quotes there (the opening one is put
// down first for the kinds of value that read as strings), and only a string that needs
// escapes is written again.
void put_object(Sink& sink, Cells& cells, const rbs::Record& record, const JsonObjectForm& form,
                std::string_view before, std::string_view after, std::string& cell,
                std::string& escaped) {
    const std::size_t room = cells.room(record) + form.room + before.size() + after.size();
    char* at = put_short(sink.room(room), before);
    if (form.bare.empty()) at = put_short(at, "{}");
    for (std::size_t c = 0; c < form.bare.size(); ++c) {
        const rbs::Kind value = record.values[c].kind;
        const bool text = value == rbs::Kind::Text;
        const bool quoted = text || value == rbs::Kind::Time || value == rbs::Kind::Date;
        at = put_piece(at, form, quoted ? form.quoted[c] : form.bare[c]);
        char* const start = at;
        const Put put = cells.put(record, c, at);
        at = put.end;
        if (put.kind == CellKind::String) {
            const std::string_view rendered(start, static_cast<std::size_t>(at - start));
            if (quoted && ((form.plainForms && !text) || json_plain(rendered))) {
                *at++ = '"';
            } else {
                at = sink.rewrite(
                    quoted ? start - 1 : start, rendered, cell, escaped, room,
                    [](std::string& out, const std::string& text) { appendJsonString(out, text); });
            }
            continue;
        }
        if (quoted) {  // a date that went out as its number, or null
            std::memmove(start - 1, start, static_cast<std::size_t>(at - start));
            --at;
        }
        if (put.kind == CellKind::Null) at = put_short(at, "null");
    }
    if (!form.bare.empty()) *at++ = '}';
    sink.wrote(put_short(at, after));
}

class JsonWriter final : public Writer {
public:
    JsonWriter(Cells& cells, bool keyed) : cells_(cells), keyed_(keyed) {}

    void begin(const TableOut& table) override {
        form_ = json_object_form(table, cells_);
        first_ = true;
        std::string& out = sink_->buffer();
        if (keyed_) {
            out += tables_++ == 0 ? "{\n" : ",\n";
            appendJsonString(out, table.name);
            out += ": ";
        }
        out += '[';
    }

    void row(const rbs::Record& record) override {
        put_object(*sink_, cells_, record, form_, first_ ? "\n  " : ",\n  ", "", cell_, escaped_);
        first_ = false;
    }

    void end() override {
        sink_->write(first_ ? "]" : "\n]");
        if (!keyed_) sink_->write("\n");
    }

    void finish() override {
        if (keyed_ && sink_ != nullptr) sink_->write(tables_ == 0 ? "{}\n" : "\n}\n");
    }

private:
    Cells& cells_;
    bool keyed_;
    int tables_ = 0;
    bool first_ = true;
    JsonObjectForm form_;
    std::string cell_, escaped_;
};

class JsonLinesWriter final : public Writer {
public:
    explicit JsonLinesWriter(Cells& cells) : cells_(cells) {}
    void begin(const TableOut& table) override { form_ = json_object_form(table, cells_); }
    void row(const rbs::Record& record) override {
        put_object(*sink_, cells_, record, form_, "", "\n", cell_, escaped_);
    }
    void end() override {}

private:
    Cells& cells_;
    JsonObjectForm form_;
    std::string cell_, escaped_;
};

// Each client's way with an error in a script decides the order of a table's statements, so
// that a CREATE that fails (the table exists) is never followed by its rows in a transaction
// that commits:
//   postgres  BEGIN, CREATE, INSERTs, COMMIT: after a failed statement the transaction is
//             aborted, its INSERTs fail and its COMMIT rolls back (with or without
//             ON_ERROR_STOP);
//   mysql     CREATE, then START TRANSACTION, INSERTs, COMMIT: a CREATE commits by itself,
//             and the client stops at the first error (unless told --force);
//   sqlite    the sqlite3 shell goes on after an error unless -bail, and commits: the rows
//             go into a table of a name of their own, which takes the table's name by ALTER
//             TABLE RENAME at the end of the transaction; when that fails, because the
//             table exists, it is dropped before COMMIT.
// --drop puts DROP TABLE IF EXISTS before the CREATE (in the transaction where the client
// has one); --if-not-exists makes it CREATE TABLE IF NOT EXISTS, which adds the rows to a
// table that exists.
class SqlWriter final : public Writer {
public:
    SqlWriter(Cells& cells, Dialect dialect, std::size_t batch, Existing existing)
        : cells_(cells), dialect_(dialect), batch_(batch == 0 ? 1 : batch), existing_(existing) {}

    void begin(const TableOut& table) override {
        pending_ = 0;
        std::string& out = sink_->buffer();
        // The script is UTF-8, whatever the client's or the database's encoding.
        if (dialect_ == Dialect::Mysql) out += "SET NAMES utf8mb4;\n";
        if (dialect_ == Dialect::Postgres) out += "SET client_encoding = 'UTF8';\n";
        if (dialect_ != Dialect::Mysql) out += "BEGIN;\n";
        name_.clear();
        appendIdentifier(name_, table.name, dialect_);
        if (existing_ == Existing::Drop) out += "DROP TABLE IF EXISTS " + name_ + ";\n";
        // The name the rows go in under until they are all there.
        const bool staged = dialect_ == Dialect::Sqlite && existing_ == Existing::Fail;
        const std::string intoName = staged ? "rbs loading " + table.name : table.name;
        staging_.clear();
        if (staged) appendIdentifier(staging_, intoName, dialect_);
        const std::string& into = staged ? staging_ : name_;
        out += createTable(intoName, table.columns, *table.section, cells_.options(), dialect_,
                           existing_);
        if (dialect_ == Dialect::Mysql) out += "START TRANSACTION;\n";
        insert_ = "INSERT INTO " + into + " (";
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) insert_ += ", ";
            appendIdentifier(insert_, table.columns[c], dialect_);
        }
        insert_ += ") VALUES\n";
        quoted_.clear();
        for (const auto& column : table.section->columns)
            quoted_.push_back(quotedInSql(column, dialect_));
    }

    void row(const rbs::Record& record) override {
        if (pending_ == 0) sink_->write(insert_);
        // Per value ", " and NULL or a string's quotes; ",\n(" before, ");\n" after.
        const std::size_t room = cells_.room(record) + 6 * quoted_.size() + 8;
        char* at = put_short(sink_->room(room), pending_ == 0 ? "(" : ",\n(");
        for (std::size_t c = 0; c < quoted_.size(); ++c) {
            if (c > 0) at = put_short(at, ", ");
            // Put down in place, after the opening quote for the kinds of value that read as
            // strings; only a value the dialect writes otherwise is written again.
            const rbs::Kind value = record.values[c].kind;
            const bool string =
                quoted_[c] || value == rbs::Kind::Text || value == rbs::Kind::Time ||
                (value == rbs::Kind::Date && cells_.options().dates != ValueOptions::Dates::Raw);
            if (string) *at++ = '\'';
            char* start = at;
            const Put put = cells_.put(record, c, start);
            std::string_view text(start, static_cast<std::size_t>(put.end - start));
            if (put.kind == CellKind::Null) {
                at = put_short(string ? start - 1 : start, "NULL");
            } else if (put.kind == CellKind::Number && !quoted_[c]) {
                if (string) {  // a date that went out as its number
                    std::memmove(--start, text.data(), text.size());
                    text = std::string_view(start, text.size());
                }
                at = numberAsIs(text) ? start + text.size() : again(start, text, false, room);
            } else if (string && plainInSql(text)) {
                at = put.end;
                *at++ = '\'';
            } else {
                at = again(string ? start - 1 : start, text, true, room);
            }
        }
        at = put_short(at, ")");
        if (++pending_ == batch_) {
            at = put_short(at, ";\n");
            pending_ = 0;
        }
        sink_->wrote(at);
    }

    bool needsColumns() const override { return true; }

    void end() override {
        if (pending_ > 0) sink_->write(";\n");
        pending_ = 0;
        if (!staging_.empty()) {
            sink_->write("ALTER TABLE " + staging_ + " RENAME TO " + name_ + ";\n");
            sink_->write("DROP TABLE IF EXISTS " + staging_ + ";\n");
        }
        sink_->write("COMMIT;\n");
    }

private:
    Cells& cells_;
    Dialect dialect_;
    std::size_t batch_;
    Existing existing_;
    std::string name_;     // the table's quoted name
    std::string staging_;  // the quoted name its rows go in under, or empty
    std::string insert_;
    std::vector<bool> quoted_;
    std::size_t pending_ = 0;
    std::string cell_, written_;

    // The value whose text was put down at `from`, written as the dialect writes it (a string
    // literal, or a number), and room for the rest of the record after it: its end.
    char* again(char* from, std::string_view text, bool literal, std::size_t room) {
        return sink_->rewrite(from, text, cell_, written_, room,
                              [&](std::string& out, const std::string& cell) {
                                  if (literal)
                                      appendStringLiteral(out, cell, dialect_);
                                  else
                                      appendNumber(out, cell, dialect_);
                              });
    }
};

}  // namespace

std::unique_ptr<Writer> makeCsvWriter(Cells& cells, const CsvOptions& options) {
    return std::make_unique<CsvWriter>(cells, options);
}
std::unique_ptr<Writer> makeJsonWriter(Cells& cells, bool keyed) {
    return std::make_unique<JsonWriter>(cells, keyed);
}
std::unique_ptr<Writer> makeJsonLinesWriter(Cells& cells) {
    return std::make_unique<JsonLinesWriter>(cells);
}
std::unique_ptr<Writer> makeSqlWriter(Cells& cells, Dialect dialect, std::size_t batch,
                                      Existing existing) {
    return std::make_unique<SqlWriter>(cells, dialect, batch, existing);
}

}  // namespace rbs::cli
