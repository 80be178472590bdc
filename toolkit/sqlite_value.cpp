// SPDX-License-Identifier: MIT
// sqlite_value.cpp - see sqlite_value.h.
#include "sqlite_value.h"

#include <cmath>

#include "values.h"

namespace rbs {

// Settles integers and finite floats from the value's kind alone; the rest are rendered into the
// shared buffer, and the render result picks null, day number or text.
SqliteValue sqliteValue(Cells& cells, const Record& record, std::size_t column, std::string& text) {
    const Value& v = record.values[column];
    SqliteValue cell;
    if (v.kind == Kind::Integer) {
        cell.how = SqliteValue::Integer;
        cell.integer = v.integer;
        return cell;
    }
    // NaN and the infinities fail this test and go on to be rendered.
    if ((v.kind == Kind::Real && std::isfinite(v.real)) ||
        (v.kind == Kind::Double && std::isfinite(v.real8))) {
        cell.how = SqliteValue::Real;
        cell.real = v.kind == Kind::Real ? realAsDouble(v.real) : v.real8;
        return cell;
    }
    // An offset, unlike a pointer, stays valid when a later append reallocates the buffer.
    cell.offset = text.size();
    const CellKind kind = cells.render(record, column, text);
    cell.size = text.size() - cell.offset;
    if (kind == CellKind::Null) {
        cell.how = SqliteValue::Null;
    } else if (kind == CellKind::Number && v.kind == Kind::Date) {  // a day number
        cell.how = SqliteValue::Integer;
        cell.integer = v.integer;
        // Takes the rendered digits back out: with 10 bytes before and 5 rendered, the size
        // returns to 10.
        text.resize(cell.offset);
        cell.size = 0;
    } else {
        cell.how = SqliteValue::Text;
    }
    return cell;
}

}  // namespace rbs
