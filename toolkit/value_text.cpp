// SPDX-License-Identifier: MIT
// value_text.cpp - see value_text.h.
#include "value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "date_format.h"
#include "values.h"

namespace rbs {

namespace {

// Indexed by Diagnostics::Kind, so the order must follow that enum, as must the words in lines().
// An entry left out at the end would compile and be a null pointer.
const char* const kReported[Diagnostics::kKinds] = {
    "real number is not finite; exported as null",
    "no columns, which an SQL table cannot have; left out",
    "date before 1900-03-01, where spreadsheets disagree on the calendar; written as ISO text",
    "more rows than a worksheet holds; the rest go on in the next sheets",
    "text longer than a spreadsheet cell holds (32,767 characters); cut there",
    "text holds NUL characters, which this output's text cannot hold; they are left out",
};

}  // namespace

// Every case is counted, but only the first kShown of a kind make a line; later ones return before
// any name is converted. Rows are counted from 0 in the record and from 1 in the message, so row 0
// is shown as row 1.
void Diagnostics::report(Kind kind, const Record& record, std::size_t column) {
    if (++counts_[kind] > kShown) return;
    const std::string table = codepage_.toUtf8(record.section->name);
    const std::string name = codepage_.toUtf8(record.section->columns[column].name);
    lines_.push_back("rbs: warning: table " + table + ", row " + std::to_string(record.row + 1) +
                     ", column " + name + ": " + kReported[kind] + "\n");
}

// Uses the same counter per kind as the overload for records, so both draw on one allowance of
// kShown lines.
void Diagnostics::report(Kind kind, const Section& section) {
    if (++counts_[kind] > kShown) return;
    lines_.push_back("rbs: warning: table " + codepage_.toUtf8(section.name) + ": " +
                     kReported[kind] + "\n");
}

const char* Diagnostics::describe(Kind kind) { return kReported[kind]; }

std::vector<std::string> Diagnostics::lines() const {
    static const char* const what[] = {"real numbers", "tables", "dates", "tables", "texts",
                                       "texts"};
    static_assert(std::size(what) == kKinds, "the words of every kind's count");
    std::vector<std::string> out = lines_;
    for (int k = 0; k < kKinds; ++k) {
        // The count runs on past kShown, and the difference is what was held back: kShown + 3
        // cases give "3 more".
        if (counts_[k] > kShown) {
            out.push_back("rbs: warning: " + std::to_string(counts_[k] - kShown) + " more " +
                          what[k] + " like these not shown\n");
        }
    }
    return out;
}

// The lines are dropped once printed, but the counts stay, so a kind that has used up its kShown
// lines gets no new ones afterwards.
void Diagnostics::summary() {
    for (const auto& line : lines()) std::fputs(line.c_str(), stderr);
    lines_.clear();
}

// makes_ is set when the length of some text cannot be told beforehand from the value: a date or
// time pattern, or a code page without a bound. Such values are turned into text while room is
// asked for, and putMade() then only copies them.
Cells::Cells(const Codepage& codepage, const ValueOptions& options,
             Diagnostics& diagnostics, DamageLog& damage, NonFinite nonFinite)
    : codepage_(codepage), options_(options), diagnostics_(diagnostics), damage_(damage),
      nonFinite_(nonFinite),
      makes_(options.dates == ValueOptions::Dates::Pattern || !options.timePattern.empty() ||
             !codepage.bounded()) {}

Cells::Cells(const Codepage& codepage, const ValueOptions& options, Diagnostics& diagnostics,
             DamageLog& damage, NonFinite nonFinite, Own)
    : Cells(codepage, options, diagnostics, damage, nonFinite) {
    // Set in the body because a constructor that delegates cannot initialize members itself.
    own_ = true;
}

// The default writes nothing: the end it returns is the start it was given, and the cell is null.
Put Cells::putOwn(const Record&, std::size_t, char* at) { return {at, CellKind::Null}; }

// Turns a value that cannot be delivered into a null cell and a note in the damage log. `at` comes
// back unmoved, so the cell takes no bytes; `stored` keeps the raw number for the report.
Put Cells::damaged(Damage::Kind kind, const Record& record, std::size_t column, char* at,
                  int64_t stored) {
    Damage d;
    d.kind = kind;
    d.table = record.section->index;
    d.tableName = record.section->name;
    d.row = record.row;
    d.column = column;
    d.columnName = record.section->columns[column].name;
    d.offset = record.position;
    d.stored = stored;
    damage_.note(d);
    return {at, CellKind::Null};
}

namespace {

// The text a value of a kind other than text puts down is at most this long.
constexpr std::size_t kRooms[] = {
    0,             // Null
    kIntegerRoom,  // Integer
    kRealRoom,     // Real
    kRealRoom,     // Double
    kIntegerRoom,  // Date: ISO, or the day number
    kTimeRoom,     // Time
    kMoneyRoom,    // Money
    0,             // Text: by its length
};
// Dates share the integer's room whether written as ISO text or as a day number, so the ISO form
// must fit in it.
static_assert(kIsoDateRoom <= kIntegerRoom);

// "nan", "inf", "-inf" where the output takes them as text.
template <typename T>
char* put_non_finite(char* at, T value) {
    // NaN is tested first because it compares false with everything and would otherwise come out
    // as "inf".
    const std::string_view text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace

// Keeps one text per column, overwritten by the next record, so a record's cells must be put down
// before room is asked for the next one. The reference returned holds only until a higher column
// makes made_ grow.
Cells::Made& Cells::make(const Value& v, std::size_t column) {
    if (made_.size() <= column) made_.resize(column + 1);
    Made& made = made_[column];
    made.text.clear();
    // Only formatDate() can clear this; setting it each time keeps a failed date of an earlier
    // record from marking this value.
    made.mapped = true;
    if (v.kind == Kind::Date) made.mapped = formatDate(made.text, v.integer, options_.datePattern);
    else if (v.kind == Kind::Time) formatTime(made.text, v.time, options_.timePattern);
    else codepage_.appendUtf8(made.text, trimmedText(v.text));
    return made;
}

// Exact for a value made here, an upper bound for the others. Text is reckoned at the most UTF-8
// bytes each stored byte can become, before any trimming.
inline std::size_t Cells::room_of(const Record& record, std::size_t column) {
    const Value& v = record.values[column];
    if (makes_ && madeByRoom(v)) return make(v, column).text.size();
    return v.kind == Kind::Text ? Codepage::kUtf8PerByte * v.text.size()
                                : kRooms[static_cast<int>(v.kind)];
}

std::size_t Cells::valueRoom(const Record& record, std::size_t column) {
    return room_of(record, column);
}

std::size_t Cells::room(const Record& record) {
    std::size_t total = 0;
    if (makes_) {
        for (std::size_t c = 0; c < record.values.size(); ++c) total += room_of(record, c);
        return total;
    }
    // The same sum as room_of() gives, without asking for each value whether it must be made,
    // since makes_ is off for all of them.
    for (const Value& v : record.values)
        total += v.kind == Kind::Text ? Codepage::kUtf8PerByte * v.text.size()
                                      : kRooms[static_cast<int>(v.kind)];
    return total;
}

// Relies on make() having run for this very record and column, which happens when its room is
// asked for; made_ is neither filled nor checked here.
Put Cells::putMade(const Record& record, std::size_t column, char* at) {
    const Value& v = record.values[column];
    const Made& made = made_[column];
    // No date column takes a date outside the years: null, and the day number in the report.
    if (!made.mapped) return damaged(Damage::Kind::DateOutOfRange, record, column, at, v.integer);
    char* end = at;
    std::memcpy(end, made.text.data(), made.text.size());
    end += made.text.size();
    // std::remove closes the gaps in place and returns the new end: 'A', NUL, 'B' becomes two
    // bytes. The cell may thus end short of its room.
    if (v.kind == Kind::Text && options_.dropNul) end = std::remove(at, end, '\0');
    return {end, CellKind::String};
}

// The text form still goes out as a Number cell, though it holds letters. In the other mode
// nothing is written, and the null is reported to the diagnostics rather than the damage log.
Put Cells::notFinite(const Record& record, std::size_t column, char* at) {
    const Value& v = record.values[column];
    if (nonFinite_ == NonFinite::Text) {
        at = v.kind == Kind::Real ? put_non_finite(at, v.real) : put_non_finite(at, v.real8);
        return {at, CellKind::Number};
    }
    diagnostics_.report(Diagnostics::NotFinite, record, column);
    return {at, CellKind::Null};
}

CellKind Cells::render(const Record& record, std::size_t column, std::string& out) {
    // Most values are put down in a buffer of their own, then appended.
    constexpr std::size_t kLocal = 256;
    // Must come before put(): besides the size, this call makes the text that put() may copy.
    const std::size_t room = valueRoom(record, column);
    if (room <= kLocal) {
        char text[kLocal];
        const Put put = this->put(record, column, text);
        out.append(text, static_cast<std::size_t>(put.end - text));
        return put.kind;
    }
    const std::size_t size = out.size();
    // The string grows to the full room first, and only then is its data pointer taken, as growing
    // may move it. With 10 bytes present and a room of 300 it becomes 310; if put() writes 120,
    // the last resize cuts it to 130.
    out.resize(size + room);
    const Put put = this->put(record, column, out.data() + size);
    out.resize(static_cast<std::size_t>(put.end - out.data()));
    return put.kind;
}

}  // namespace rbs
