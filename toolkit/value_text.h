// SPDX-License-Identifier: MIT
// value_text.h - one value of a record as the text a host puts down, and the reports about
// values that cannot be shown as they are: one implementation for the command and every host.
//
// The mapping (the README's table): integers in decimal; reals and doubles in the shortest
// form that reads back to the same number; money as an exact decimal with currencyDigits
// digits after the point (the database's currency digits: the stored amount counts the
// currency's smallest unit); dates as ISO 8601 (or a strftime pattern, or the stored day
// number: Dates::Raw); times as HH:MM:SS; text and notes without their trailing blanks,
// from the code page to UTF-8. A value the file holds but no output can represent is damage
// (damage.h), noted in the reader's DamageLog: a money value that is not a packed decimal
// becomes null, and so does a date outside the years 1 to 9999 (every output's date column
// refuses it; Dates::Raw still gives its day number, which is not damage). What is only the
// output's limit is a warning (Diagnostics) with table, row and column: a real that is not
// finite becomes null (or nan/inf where the output has text for it), and a table without
// columns, which no SQL table can hold, is left out of the SQL outputs; so are what a host's
// own format cannot hold (the xlsx export's dates before 1900-03-01, its tables longer
// than a worksheet and its texts longer than a cell).
//
// A host with typed cells (SQLite, OGR, Python) takes integers, reals and doubles from the
// Value itself and renders the rest: money gives its exact decimal text (CellKind::Number,
// for a host's decimal or numeric type), a date its ISO or pattern text (String) or its day
// number (Number), a time "HH:MM:SS", text its UTF-8.
#ifndef RBS_TOOLKIT_VALUE_TEXT_H
#define RBS_TOOLKIT_VALUE_TEXT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codepage.h"
#include "damage.h"
#include "reader.h"
#include "values.h"

namespace rbs {

struct ValueOptions {
    enum class Dates { Iso, Raw, Pattern };
    Dates dates = Dates::Iso;
    std::string datePattern;  // for Pattern
    std::string timePattern;  // strftime; empty: HH:MM:SS
    bool dropNul = false;     // NUL bytes left out of text, for clients that cannot hold them
    int currencyDigits = 2;   // the decimal digits of the database's currency (--currency-digits)
};

// Reports for stderr, each kind at most kShown times and then a count. They are kept until
// summary(), once the command has succeeded: a failed command says only why it failed.
class Diagnostics {
public:
    enum Kind {
        NotFinite,
        NoColumns,
        DateBefore1900,  // xlsx: a date a spreadsheet cannot hold as a date (before 1900-03-01)
        SheetContinued,  // xlsx: a table longer than a worksheet
        TextCut,         // xlsx: a text longer than a cell holds
        NulDropped,      // a text with NUL characters, which the output's strings cannot hold
        kKinds
    };
    explicit Diagnostics(const Codepage& codepage) : codepage_(codepage) {}
    void report(Kind kind, const Record& record, std::size_t column);
    // A report of a whole table (NoColumns, SheetContinued).
    void report(Kind kind, const Section& section);
    // The reports, each a line ending in "\n", and a count of each kind beyond kShown; a
    // host shows them its own way.
    std::vector<std::string> lines() const;
    // Writes lines() to stderr and forgets the reports (the counts stay).
    void summary();
    // Reports of a kind so far, and what one says: for outputs that list them per table.
    uint64_t count(Kind kind) const { return counts_[kind]; }
    static const char* describe(Kind kind);

private:
    static constexpr int kShown = 20;
    const Codepage& codepage_;
    uint64_t counts_[kKinds] = {};
    std::vector<std::string> lines_;
};

enum class CellKind { Null, Number, String };

// What a real that is not finite becomes: null, or the text nan, inf or -inf where the output
// has text for it.
enum class NonFinite { Null, Text };

// What put() put down: its end, and what it is.
struct Put {
    char* end;
    CellKind kind;
};

// The writers put down what put() gives, straight into their output: a writer makes room()
// for a record once, then puts each of its values down without a test of its own. A host
// that writes values it computed itself through the writers (`rbs query`: the results of SQL)
// puts them down in its own Cells.
class Cells {
public:
    Cells(const Codepage& codepage, const ValueOptions& options, Diagnostics& diagnostics,
          DamageLog& damage, NonFinite nonFinite);
    virtual ~Cells() = default;
    // The most bytes put() writes for the values of record, together. A value whose text has
    // no bound known before it is made (through a date or time pattern, or a code page of
    // several bytes a character) is made here, and put() copies it: the record's values are
    // put after its room() and before the next record's.
    virtual std::size_t room(const Record& record);
    // Puts the value of `column` down at `at`, where room() was made for the record: its
    // end (`at` itself for a null) and what it is. Inline, in the writers' loops.
    Put put(const Record& record, std::size_t column, char* at);
    // Appends the value of `column` to out and says what it is (nothing is appended for a
    // null): put() for one value.
    CellKind render(const Record& record, std::size_t column, std::string& out);
    const Codepage& codepage() const { return codepage_; }
    const ValueOptions& options() const { return options_; }
    const DamageLog& damage() const { return damage_; }

protected:
    // For a host whose cells are its own: put() is its putOwn(), and room() its own too.
    struct Own {};
    Cells(const Codepage& codepage, const ValueOptions& options, Diagnostics& diagnostics,
          DamageLog& damage, NonFinite nonFinite, Own);
    virtual Put putOwn(const Record& record, std::size_t column, char* at);
    NonFinite nonFinite() const { return nonFinite_; }
    // room() of one value.
    virtual std::size_t valueRoom(const Record& record, std::size_t column);

private:
    struct Made {
        std::string text;
        bool mapped = false;  // false: a date outside the years a pattern writes
    };
    // Whether the value is one room() makes (a pattern's, or text of a page without a bound).
    bool madeByRoom(const Value& value) const;
    std::size_t room_of(const Record& record, std::size_t column);
    Made& make(const Value& value, std::size_t column);
    // The ways of put() that are not taken for most values, out of its line.
    Put putMade(const Record& record, std::size_t column, char* at);
    Put notFinite(const Record& record, std::size_t column, char* at);
    Put damaged(Damage::Kind kind, const Record& record, std::size_t column, char* at,
                int64_t stored);

    const Codepage& codepage_;
    const ValueOptions& options_;
    Diagnostics& diagnostics_;
    DamageLog& damage_;
    NonFinite nonFinite_;
    bool own_ = false;
    // Whether room() makes some values, and the last one made of each column.
    bool makes_;
    std::vector<Made> made_;
};

// Text without its trailing blanks.
inline std::string_view trimmedText(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

inline bool Cells::madeByRoom(const Value& v) const {
    switch (v.kind) {
        case Kind::Date: return options_.dates == ValueOptions::Dates::Pattern;
        case Kind::Time: return !options_.timePattern.empty();
        case Kind::Text: return !codepage_.bounded();
        default: return false;
    }
}

[[gnu::always_inline]] inline Put Cells::put(const Record& record, std::size_t column, char* at) {
    if (own_) return putOwn(record, column, at);
    const Value& v = record.values[column];
    if (makes_ && madeByRoom(v)) return putMade(record, column, at);
    switch (v.kind) {
        case Kind::Null: break;
        case Kind::Integer: return {putInteger(at, v.integer), CellKind::Number};
        case Kind::Real:
            if (!std::isfinite(v.real)) return notFinite(record, column, at);
            return {putReal(at, v.real), CellKind::Number};
        case Kind::Double:
            if (!std::isfinite(v.real8)) return notFinite(record, column, at);
            return {putDouble(at, v.real8), CellKind::Number};
        case Kind::Money:
            if (char* end = putMoney(at, v.money, options_.currencyDigits))
                return {end, CellKind::Number};
            return damaged(Damage::Kind::BadMoney, record, column, at, 0);
        case Kind::Date:
            if (options_.dates == ValueOptions::Dates::Raw)
                return {putInteger(at, v.integer), CellKind::Number};
            if (char* end = putIsoDate(at, v.integer)) return {end, CellKind::String};
            // No date column takes it: null, and the day number in the report.
            return damaged(Damage::Kind::DateOutOfRange, record, column, at, v.integer);
        case Kind::Time: return {putTime(at, v.time), CellKind::String};
        case Kind::Text: {
            char* end = codepage_.putUtf8(at, trimmedText(v.text));
            if (options_.dropNul) end = std::remove(at, end, '\0');
            return {end, CellKind::String};
        }
    }
    return {at, CellKind::Null};
}

}  // namespace rbs

#endif  // RBS_TOOLKIT_VALUE_TEXT_H
