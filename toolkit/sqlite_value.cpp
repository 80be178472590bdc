// SPDX-License-Identifier: MIT
// sqlite_value.cpp - see sqlite_value.h.
#include "sqlite_value.h"

#include "cell.h"
#include "values.h"

namespace rbs {

SqliteValue sqliteValue(Cells& cells, const Record& record, std::size_t column, std::string& text) {
    const Cell cell = makeCell(cells, record, column, text);
    SqliteValue value;
    // Taken after makeCell and before any append below, so a date or time starts here: with 20
    // characters already in text, an HH:MM:SS gets offset 20 and size 8.
    value.offset = text.size();
    switch (cell.type) {
        case Cell::Type::Null: return value;
        case Cell::Type::Integer:
        case Cell::Type::DayNumber:
            value.how = SqliteValue::Integer;
            value.integer = cell.integer;
            return value;
        case Cell::Type::Real:
            value.how = SqliteValue::Real;
            value.real = cell.real;
            return value;
        case Cell::Type::Date: appendIsoDate(text, cell.integer); break;
        case Cell::Type::Time: appendTime(text, cell.seconds); break;
        case Cell::Type::Decimal:
        // makeCell has already put these characters in text, so the value starts at the cell's own
        // offset and nothing is appended.
        case Cell::Type::Text: value.offset = cell.offset; break;
    }
    value.how = SqliteValue::Text;
    // Holds for both cases above because the value is the last thing in the buffer.
    value.size = text.size() - value.offset;
    return value;
}

}  // namespace rbs
