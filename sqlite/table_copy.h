// SPDX-License-Identifier: MIT
// table_copy.h - a table's values held in memory, and per column its rows in the order of
// their values: what the module answers an equality on a column from (the inner table of a
// join, a correlated lookup), as SQLite over a copy answers it from an automatic index.
//
// SQLite compares values of different types through affinities (the text '5' may equal the
// integer 5), so a key stands for every value SQLite may find equal to it: a number (an
// integer, a real, or a text that reads as a number) by its double, any other text by its
// bytes; nulls have none. A lookup thus finds a superset of the rows equal to a value (two
// integers beyond 2^53 may share a double, '5.0' finds '5'), and SQLite tests each row it is
// handed. Memory: 16 bytes a value and the values' texts, and 16 bytes a row for each column
// looked up.
#ifndef RBS_SQLITE_TABLE_COPY_H
#define RBS_SQLITE_TABLE_COPY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_value.h"

namespace rbs::sqlite {

struct CopyValue {
    rbs::SqliteValue::How how = rbs::SqliteValue::Null;
    uint32_t size = 0;  // Text
    union {
        int64_t integer;
        double real;
        uint64_t offset;  // Text: in the copy's text
    };
    CopyValue() : integer(0) {}
};

// What a value is looked up by: a number, or a text that reads as none.
struct Key {
    bool numeric = false;
    double number = 0;
    std::string_view text;
};
Key numberKey(double d);
Key textKey(std::string_view text);

class TableCopy {
public:
    // A row's place in a column's order.
    struct Entry {
        double number;
        uint32_t row;
        bool numeric;
    };

    explicit TableCopy(std::size_t columns) : columns_(columns), orders_(columns) {}

    // Appends the next row's values, rendered as the cursors render them.
    void append(const std::vector<rbs::SqliteValue>& values, const std::string& text);
    uint64_t rows() const { return columns_ ? values_.size() / columns_ : 0; }
    const CopyValue& value(uint64_t row, std::size_t column) const {
        return values_[row * columns_ + column];
    }
    std::string_view text(const CopyValue& v) const {
        return std::string_view(text_).substr(v.offset, v.size);
    }

    // The rows whose value in `column` may equal the key, ascending; the column's order is
    // made on its first lookup.
    std::pair<const Entry*, const Entry*> lookUp(std::size_t column, const Key& key);
    // Whether a column's order is made, and then how many rows a key finds on average.
    bool ordered(std::size_t column) const { return orders_[column] != nullptr; }
    double rowsPerKey(std::size_t column) const;

private:
    struct Order {
        std::vector<Entry> entries;
        std::size_t keys = 0;
    };
    std::optional<Key> keyOf(const CopyValue& v) const;

    std::size_t columns_;
    std::vector<CopyValue> values_;
    std::string text_;
    std::vector<std::unique_ptr<Order>> orders_;
};

}  // namespace rbs::sqlite

#endif  // RBS_SQLITE_TABLE_COPY_H
