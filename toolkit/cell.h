// SPDX-License-Identifier: MIT
// cell.h - one value of a record as a typed cell: what a host with types of its own (SQLite,
// OGR, Python) maps onto them, each in one switch, so that no host renders a value to text
// only to read it back.
//
// A cell is made by the export's rules (value_text.h, Cells), so what an export writes as
// null is a null cell, and the damage and warnings are the export's: an integer; a real (a
// real as the double nearest its shortest text, 0.1 for 0.1f, or a double); money as its
// exact decimal text (decimalValue gives the double nearest it, for hosts that take money as
// a float); a date as its calendar date (--dates iso: years 1 to 9999, a date outside them
// is damage and null) or its stored day number (--dates raw); a time as its seconds (0 to
// 86400, 24:00:00 the end of the day); text as UTF-8. A date or time through a pattern is
// the pattern's text, and a real that is not finite is null, or its text (nan, inf, -inf)
// where the Cells say so.
#ifndef RBS_TOOLKIT_CELL_H
#define RBS_TOOLKIT_CELL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "value_text.h"
#include "values.h"

namespace rbs {

struct Cell {
    enum class Type : uint8_t { Null, Integer, Real, Decimal, Date, DayNumber, Time, Text };
    Type type = Type::Null;
    int32_t integer = 0;               // Integer; Date and DayNumber: the stored day number
    double real = 0;                   // Real
    CivilDate date{};                  // Date
    uint32_t seconds = 0;              // Time
    std::size_t offset = 0, size = 0;  // Decimal, Text: where the text lies in the buffer

    std::string_view text(const std::string& buffer) const {
        return std::string_view(buffer).substr(offset, size);
    }
};

// The cell of `column`; its text (Decimal, Text) is appended to `buffer`, nothing else is.
Cell makeCell(Cells& cells, const Record& record, std::size_t column, std::string& buffer);
// The double nearest a Decimal cell's amount.
double decimalValue(const Cell& cell, const std::string& buffer);

}  // namespace rbs

#endif  // RBS_TOOLKIT_CELL_H
