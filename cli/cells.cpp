// cells.cpp - see cells.h.
#include "cells.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common.h"
#include "values.h"

namespace rbscli {

void addValueOptions(CLI::App& command, ValueOptions& options, std::string& datesWord) {
    command.add_option("--dates", datesWord, "dates as iso (YYYY-MM-DD) or raw (the day number)")
        ->check(CLI::IsMember({"iso", "raw"}))
        ->default_str("iso");
    command.add_option("--date-format", options.datePattern,
                       "dates through this strftime pattern, e.g. %d.%m.%Y");
    command.add_option("--money-scale", options.moneyScale,
                       "digits after the decimal point of money amounts (0 to 16)")
        ->check(CLI::Range(0, 16))
        ->default_str("2");
}

void settleValueOptions(ValueOptions& options, const std::string& datesWord) {
    if (!options.datePattern.empty()) {
        if (datesWord == "raw") throw Failure(kExitUsage, "--dates raw and --date-format exclude each other");
        options.dates = ValueOptions::Dates::Pattern;
    } else {
        options.dates = datesWord == "raw" ? ValueOptions::Dates::Raw : ValueOptions::Dates::Iso;
    }
}

namespace {

const char* const kReported[Diagnostics::kKinds] = {
    "money value is not a packed decimal; exported as null",
    "date outside the years 1 to 9999; exported as its day number",
    "real number is not finite; exported as null",
    "no columns, which an SQL table cannot have; left out",
    "date before 1900-03-01, where spreadsheets disagree on the calendar; written as ISO text",
    "more rows than a worksheet holds; the rest go on in the next sheets",
};

}  // namespace

void Diagnostics::report(Kind kind, const rbs::Record& record, std::size_t column) {
    if (++counts_[kind] > kShown) return;
    const std::string table = codepage_.toUtf8(record.section->name);
    const std::string name = codepage_.toUtf8(record.section->columns[column].name);
    lines_.push_back("rbs: warning: table " + table + ", row " + std::to_string(record.row + 1) +
                     ", column " + name + ": " + kReported[kind] + "\n");
}

void Diagnostics::report(Kind kind, const rbs::Section& section) {
    if (++counts_[kind] > kShown) return;
    lines_.push_back("rbs: warning: table " + codepage_.toUtf8(section.name) + ": " +
                     kReported[kind] + "\n");
}

const char* Diagnostics::describe(Kind kind) { return kReported[kind]; }

void Diagnostics::summary() {
    static const char* const what[kKinds] = {"money values", "dates", "real numbers",
                                             "tables",       "dates", "tables"};
    for (const auto& line : lines_) std::fputs(line.c_str(), stderr);
    lines_.clear();
    for (int k = 0; k < kKinds; ++k) {
        if (counts_[k] > kShown) {
            std::fprintf(stderr, "rbs: warning: %llu more %s like these not shown\n",
                         static_cast<unsigned long long>(counts_[k] - kShown), what[k]);
        }
    }
}

Cells::Cells(const rbs::Codepage& codepage, const ValueOptions& options,
             Diagnostics& diagnostics, bool nonFiniteAsText)
    : codepage_(codepage), options_(options), diagnostics_(diagnostics),
      nonFiniteAsText_(nonFiniteAsText) {}

namespace {

// "nan", "inf", "-inf" where the output takes them as text.
template <typename T>
bool non_finite(T value, std::string& out) {
    if (std::isfinite(value)) return false;
    out += std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    return true;
}

bool append_date_pattern(std::string& out, int32_t julianDay, const std::string& pattern) {
    const rbs::CivilDate date = rbs::civilFromJulianDay(julianDay);
    if (date.year < 1 || date.year > 9999) return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year) - 1900;
    tm.tm_mon = date.month - 1;
    tm.tm_mday = date.day;
    tm.tm_wday = static_cast<int>((static_cast<int64_t>(julianDay) + 1) % 7);
    tm.tm_yday = static_cast<int>(julianDay - [&] {
        // Julian day of January 1st of the same year.
        const int64_t y = date.year - 1;
        return 1721426 + 365 * y + y / 4 - y / 100 + y / 400;
    }());
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm);
    out.append(buffer, n);
    return true;
}

}  // namespace

CellKind Cells::render(const rbs::Record& record, std::size_t column, std::string& out) {
    const std::size_t start = out.size();
    const rbs::Value& v = record.values[column];
    switch (v.kind) {
        case rbs::Kind::Null: return CellKind::Null;
        case rbs::Kind::Integer: {
            char buffer[16];
            const char* end = std::to_chars(buffer, buffer + sizeof buffer, v.integer).ptr;
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            return CellKind::Number;
        }
        case rbs::Kind::Real:
            if (non_finite(v.real, out)) break;
            rbs::appendReal(out, v.real);
            return CellKind::Number;
        case rbs::Kind::Double:
            if (non_finite(v.real8, out)) break;
            rbs::appendDouble(out, v.real8);
            return CellKind::Number;
        case rbs::Kind::Money:
            if (rbs::appendMoney(out, v.money, options_.moneyScale)) return CellKind::Number;
            diagnostics_.report(Diagnostics::BadMoney, record, column);
            return CellKind::Null;
        case rbs::Kind::Date: {
            bool mapped = false;
            switch (options_.dates) {
                case ValueOptions::Dates::Iso: mapped = rbs::appendIsoDate(out, v.integer); break;
                case ValueOptions::Dates::Pattern:
                    mapped = append_date_pattern(out, v.integer, options_.datePattern);
                    break;
                case ValueOptions::Dates::Raw: break;
            }
            if (mapped) return CellKind::String;
            if (options_.dates != ValueOptions::Dates::Raw)
                diagnostics_.report(Diagnostics::DateOutOfRange, record, column);
            out += std::to_string(v.integer);
            return CellKind::Number;
        }
        case rbs::Kind::Time: rbs::appendTime(out, v.time); return CellKind::String;
        case rbs::Kind::Text: {
            std::string_view text = v.text;
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            codepage_.appendUtf8(out, text);
            return CellKind::String;
        }
    }
    // A real that is not finite.
    if (nonFiniteAsText_) return CellKind::Number;
    out.resize(start);
    diagnostics_.report(Diagnostics::NotFinite, record, column);
    return CellKind::Null;
}

}  // namespace rbscli
