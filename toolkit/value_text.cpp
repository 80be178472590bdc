// SPDX-License-Identifier: MIT
// value_text.cpp - see value_text.h.
#include "value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "date_format.h"
#include "values.h"

namespace rbs {

namespace {

const char* const kReported[Diagnostics::kKinds] = {
    "real number is not finite; exported as null",
    "no columns, which an SQL table cannot have; left out",
    "date before 1900-03-01, where spreadsheets disagree on the calendar; written as ISO text",
    "more rows than a worksheet holds; the rest go on in the next sheets",
    "text longer than a spreadsheet cell holds (32,767 characters); cut there",
    "text holds NUL characters, which this output's text cannot hold; they are left out",
};

}  // namespace

void Diagnostics::report(Kind kind, const Record& record, std::size_t column) {
    if (++counts_[kind] > kShown) return;
    const std::string table = codepage_.toUtf8(record.section->name);
    const std::string name = codepage_.toUtf8(record.section->columns[column].name);
    lines_.push_back("rbs: warning: table " + table + ", row " + std::to_string(record.row + 1) +
                     ", column " + name + ": " + kReported[kind] + "\n");
}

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
        if (counts_[k] > kShown) {
            out.push_back("rbs: warning: " + std::to_string(counts_[k] - kShown) + " more " +
                          what[k] + " like these not shown\n");
        }
    }
    return out;
}

void Diagnostics::summary() {
    for (const auto& line : lines()) std::fputs(line.c_str(), stderr);
    lines_.clear();
}

Cells::Cells(const Codepage& codepage, const ValueOptions& options,
             Diagnostics& diagnostics, DamageLog& damage, NonFinite nonFinite)
    : codepage_(codepage), options_(options), diagnostics_(diagnostics), damage_(damage),
      nonFinite_(nonFinite) {}

void Cells::damaged(Damage::Kind kind, const Record& record, std::size_t column,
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
}

namespace {

// "nan", "inf", "-inf" where the output takes them as text.
template <typename T>
bool non_finite(T value, std::string& out) {
    if (std::isfinite(value)) return false;
    out += std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    return true;
}

}  // namespace

CellKind Cells::render(const Record& record, std::size_t column, std::string& out) {
    const std::size_t start = out.size();
    const Value& v = record.values[column];
    switch (v.kind) {
        case Kind::Null: return CellKind::Null;
        case Kind::Integer: appendInteger(out, v.integer); return CellKind::Number;
        case Kind::Real:
            if (non_finite(v.real, out)) break;
            appendReal(out, v.real);
            return CellKind::Number;
        case Kind::Double:
            if (non_finite(v.real8, out)) break;
            appendDouble(out, v.real8);
            return CellKind::Number;
        case Kind::Money:
            if (appendMoney(out, v.money, options_.currencyDigits)) return CellKind::Number;
            damaged(Damage::Kind::BadMoney, record, column, 0);
            return CellKind::Null;
        case Kind::Date: {
            bool mapped = false;
            switch (options_.dates) {
                case ValueOptions::Dates::Iso: mapped = appendIsoDate(out, v.integer); break;
                case ValueOptions::Dates::Pattern:
                    mapped = formatDate(out, v.integer, options_.datePattern);
                    break;
                case ValueOptions::Dates::Raw: break;
            }
            if (mapped) return CellKind::String;
            if (options_.dates == ValueOptions::Dates::Raw) {
                appendInteger(out, v.integer);
                return CellKind::Number;
            }
            // No date column takes it: null, and the day number in the report.
            damaged(Damage::Kind::DateOutOfRange, record, column, v.integer);
            return CellKind::Null;
        }
        case Kind::Time:
            if (options_.timePattern.empty()) appendTime(out, v.time);
            else formatTime(out, v.time, options_.timePattern);
            return CellKind::String;
        case Kind::Text: {
            std::string_view text = v.text;
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            const std::size_t from = out.size();
            codepage_.appendUtf8(out, text);
            if (options_.dropNul) out.erase(std::remove(out.begin() + from, out.end(), '\0'), out.end());
            return CellKind::String;
        }
    }
    // A real that is not finite.
    if (nonFinite_ == NonFinite::Text) return CellKind::Number;
    out.resize(start);
    diagnostics_.report(Diagnostics::NotFinite, record, column);
    return CellKind::Null;
}

}  // namespace rbs
