// SPDX-License-Identifier: MIT
// cell.cpp - see cell.h.
#include "cell.h"

#include <charconv>
#include <cmath>

namespace rbs {

// Makes a typed cell in one of two ways: a value with a native form is returned straight from the
// switch, and one that breaks out of it is rendered to text by the Cells. That text goes to the
// end of the caller's buffer and the cell keeps only its offset and size, so the buffer may grow,
// but cutting or clearing it leaves earlier cells without their text. decimalValue needs that same
// buffer to read a Decimal cell back.
Cell makeCell(Cells& cells, const Record& record, std::size_t column, std::string& buffer) {
    const Value& v = record.values[column];
    const ValueOptions& options = cells.options();
    Cell cell;
    switch (v.kind) {
        case Kind::Null: return cell;
        case Kind::Integer:
            cell.type = Cell::Type::Integer;
            cell.integer = v.integer;
            return cell;
        case Kind::Real:
            if (!std::isfinite(v.real)) break;
            cell.type = Cell::Type::Real;
            cell.real = realAsDouble(v.real);
            return cell;
        case Kind::Double:
            if (!std::isfinite(v.real8)) break;
            cell.type = Cell::Type::Real;
            cell.real = v.real8;
            return cell;
        case Kind::Date:
            cell.integer = v.integer;
            if (options.dates == ValueOptions::Dates::Raw) {
                cell.type = Cell::Type::DayNumber;
                return cell;
            }
            if (options.dates == ValueOptions::Dates::Iso) {
                cell.date = civilFromJulianDay(v.integer);
                // The years of an ISO date (appendIsoDate); the rest is damage, noted below.
                if (cell.date.year < 1 || cell.date.year > 9999) break;
                cell.type = Cell::Type::Date;
                return cell;
            }
            // Neither Raw nor Iso: the date is rendered as text below.
            break;
        case Kind::Time:
            if (!options.timePattern.empty()) break;
            cell.type = Cell::Type::Time;
            cell.seconds = v.time;
            return cell;
        case Kind::Money:
        case Kind::Text: break;
    }
    // The rest as the exports write it: the damage and warnings are noted there.
    cell.offset = buffer.size();
    // On null, whatever was appended is cut off again, so the buffer ends where it did before the
    // call.
    if (cells.render(record, column, buffer) == CellKind::Null) {
        buffer.resize(cell.offset);
        cell.offset = 0;
        cell.type = Cell::Type::Null;
        return cell;
    }
    cell.size = buffer.size() - cell.offset;
    cell.type = v.kind == Kind::Money ? Cell::Type::Decimal : Cell::Type::Text;
    return cell;
}

double decimalValue(const Cell& cell, const std::string& buffer) {
    double value = 0;
    const char* text = buffer.data() + cell.offset;
    // Independent of the locale; text that does not parse leaves the 0.
    std::from_chars(text, text + cell.size, value);
    return value;
}

}  // namespace rbs
