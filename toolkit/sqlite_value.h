// SPDX-License-Identifier: MIT
// sqlite_value.h - the SQLite value of one cell: what `--format sqlite` stores and what the
// SQLite module's virtual tables give, one rule for both.
//
// The cell (cell.h) in SQLite's types: integers and day numbers (--dates raw) are integers,
// reals and doubles reals, money its exact decimal text (never a binary float), a date its
// ISO text, a time HH:MM:SS, text its UTF-8; a null cell is null.
#ifndef RBS_TOOLKIT_SQLITE_VALUE_H
#define RBS_TOOLKIT_SQLITE_VALUE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "value_text.h"

namespace rbs {

struct SqliteValue {
    enum How : uint8_t { Null, Integer, Real, Text } how = Null;
    int64_t integer = 0;
    double real = 0;
    std::size_t offset = 0, size = 0;  // Text: where it lies in the text buffer
};

// The value of `column`; a text is appended to `text`, and nothing else is.
SqliteValue sqliteValue(Cells& cells, const Record& record, std::size_t column, std::string& text);

}  // namespace rbs

#endif  // RBS_TOOLKIT_SQLITE_VALUE_H
