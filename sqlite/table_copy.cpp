// SPDX-License-Identifier: MIT
// table_copy.cpp - see table_copy.h.
#include "table_copy.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace rbs::sqlite {

namespace {

// SQLite's white space around a number in a text.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// -1, 0, 1 as a sorts before, with or after b: numbers first, by value; then texts, by bytes.
int compare(const Key& a, const Key& b) {
    if (a.numeric != b.numeric) return a.numeric ? -1 : 1;
    if (a.numeric) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

Key numberKey(double d) {
    Key k;
    k.numeric = true;
    k.number = d + 0.0;  // -0 and 0 are one key
    return k;
}

Key textKey(std::string_view text) {
    // Any text SQLite may read as a number under an affinity reads as one here (more do:
    // a superset is all a lookup needs).
    std::string_view t = text;
    while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double d = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), d);
    // (Not a NaN, which would be equal to nothing and break the order.)
    if (!t.empty() && error == std::errc() && end == t.data() + t.size() && d == d)
        return numberKey(d);
    if (error == std::errc::result_out_of_range && end == t.data() + t.size()) {
        return numberKey(t.front() == '-' ? -std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::infinity());
    }
    Key k;
    k.text = text;
    return k;
}

void TableCopy::append(const std::vector<rbs::SqliteValue>& values, const std::string& text) {
    for (std::size_t c = 0; c < columns_; ++c) {
        const rbs::SqliteValue& v = values[c];
        CopyValue out;
        out.how = v.how;
        switch (v.how) {
            case rbs::SqliteValue::Null: break;
            case rbs::SqliteValue::Integer: out.integer = v.integer; break;
            case rbs::SqliteValue::Real: out.real = v.real; break;
            case rbs::SqliteValue::Text:
                out.offset = text_.size();
                out.size = static_cast<uint32_t>(v.size);
                text_.append(text, v.offset, v.size);
                break;
        }
        values_.push_back(out);
    }
}

std::optional<Key> TableCopy::keyOf(const CopyValue& v) const {
    switch (v.how) {
        case rbs::SqliteValue::Integer: return numberKey(static_cast<double>(v.integer));
        case rbs::SqliteValue::Real: return numberKey(v.real);
        case rbs::SqliteValue::Text: return textKey(text(v));
        default: return std::nullopt;
    }
}

std::pair<const TableCopy::Entry*, const TableCopy::Entry*> TableCopy::lookUp(
    std::size_t column, const Key& key) {
    auto& order = orders_[column];
    // A text entry's key is its row's text, found through the column.
    auto key_of = [&](const Entry& e) {
        if (e.numeric) return numberKey(e.number);
        Key k;
        k.text = text(value(e.row, column));
        return k;
    };
    if (!order) {
        auto made = std::make_unique<Order>();
        made->entries.reserve(rows());
        for (uint64_t row = 0; row < rows(); ++row) {
            const std::optional<Key> k = keyOf(value(row, column));
            if (!k) continue;
            made->entries.push_back(Entry{k->number, static_cast<uint32_t>(row), k->numeric});
        }
        std::sort(made->entries.begin(), made->entries.end(), [&](const Entry& a, const Entry& b) {
            const int c = compare(key_of(a), key_of(b));
            return c != 0 ? c < 0 : a.row < b.row;
        });
        for (std::size_t i = 0; i < made->entries.size(); ++i) {
            if (i == 0 || compare(key_of(made->entries[i - 1]), key_of(made->entries[i])) != 0)
                ++made->keys;
        }
        order = std::move(made);
    }
    const auto& entries = order->entries;
    const auto range = std::equal_range(
        entries.begin(), entries.end(), key, [&](const auto& a, const auto& b) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Entry>)
                return compare(key_of(a), b) < 0;
            else
                return compare(a, key_of(b)) < 0;
        });
    return {entries.data() + (range.first - entries.begin()),
            entries.data() + (range.second - entries.begin())};
}

double TableCopy::rowsPerKey(std::size_t column) const {
    const Order& order = *orders_[column];
    return order.keys == 0 ? 1 : static_cast<double>(order.entries.size()) / order.keys;
}

}  // namespace rbs::sqlite
