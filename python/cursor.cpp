// SPDX-License-Identifier: MIT
// cursor.cpp - see cursor.h.
#include "cursor.h"

#include <limits>
#include <numeric>
#include <utility>

namespace rbspy {

Cursor::Cursor(std::shared_ptr<Database> db, std::size_t table, std::vector<std::size_t> columns,
               uint64_t offset, std::optional<uint64_t> limit)
    : db_(std::move(db)),
      table_(table),
      reader_(db_->dataPath(), db_->openOptions()),
      rows_(reader_, db_->tables().at(table_), db_->places(table_), &db_->guard()),
      codepage_(db_->options().encoding),
      diagnostics_(codepage_),
      cells_(codepage_, db_->options().values, diagnostics_, reader_.damage(), true),
      columns_(std::move(columns)),
      left_(limit) {
    section_ = &db_->tables().at(table_).section;
    if (columns_.empty()) {
        columns_.resize(section_->columns.size());
        std::iota(columns_.begin(), columns_.end(), std::size_t{0});
    }
    const std::vector<std::string> all = db_->columnNames(*section_);
    for (std::size_t c : columns_) names_.push_back(all.at(c));
    rows_.seek(offset);
}

const rbs::Record* Cursor::next() {
    if (left_ && *left_ == 0) return nullptr;
    const rbs::Record* record = rows_.next();
    if (record != nullptr && left_) --*left_;
    return record;
}

std::string Cursor::describe(const rbs::Damage& damage) const {
    return rbs::describe(damage, codepage_);
}

std::optional<uint32_t> Cursor::timeOfDay(const rbs::Record& record, std::size_t column) {
    const uint32_t seconds = record.values[column].time;
    if (seconds < 86400) return seconds;
    if (endOfDay_++ == 0) {
        endOfDayLine_ = "table " + codepage_.toUtf8(record.section->name) + ", row " +
                        std::to_string(record.row + 1) + ", column " +
                        codepage_.toUtf8(record.section->columns[column].name) +
                        ": time 24:00:00, the end of the day, has no datetime.time; read as None";
    }
    return std::nullopt;
}

std::vector<std::string> Cursor::reportLines() const {
    std::vector<std::string> lines;
    for (const rbs::Damage& d : damage().entries()) lines.push_back(describe(d));
    if (endOfDay_ > 0) {
        const std::string more =
            endOfDay_ > 1 ? " (and " + std::to_string(endOfDay_ - 1) + " more like it)" : "";
        lines.push_back(endOfDayLine_ + more);
    }
    return lines;
}

std::size_t Cursor::readColumns(std::size_t rows, std::vector<ColumnData>& out) {
    out.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        ColumnData& d = out[i];
        d.type = section_->columns[columns_[i]].type;
        // Dates and times through a pattern are its text.
        const rbs::ValueOptions& values = db_->options().values;
        if ((d.type == rbs::ColumnType::Date && values.dates == rbs::ValueOptions::Dates::Pattern) ||
            (d.type == rbs::ColumnType::Time && !values.timePattern.empty()))
            d.type = rbs::ColumnType::Text;
        d.null.clear();
        d.integers.clear();
        d.reals.clear();
        d.doubles.clear();
        d.text.clear();
        d.ends.clear();
    }
    constexpr float kNullReal = std::numeric_limits<float>::quiet_NaN();
    constexpr double kNullDouble = std::numeric_limits<double>::quiet_NaN();
    std::size_t n = 0;
    for (; n < rows; ++n) {
        const rbs::Record* record = next();
        if (record == nullptr) break;
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const std::size_t c = columns_[i];
            const rbs::Value& v = record->values[c];
            ColumnData& d = out[i];
            bool null = v.kind == rbs::Kind::Null;
            switch (d.type) {
                case rbs::ColumnType::Integer:
                    null = v.kind != rbs::Kind::Integer;
                    d.integers.push_back(null ? 0 : v.integer);
                    break;
                case rbs::ColumnType::Real:
                    null = v.kind != rbs::Kind::Real;
                    d.reals.push_back(null ? kNullReal : v.real);
                    break;
                case rbs::ColumnType::Double:
                    null = v.kind != rbs::Kind::Double;
                    d.doubles.push_back(null ? kNullDouble : v.real8);
                    break;
                case rbs::ColumnType::Date:
                    scratch_.clear();
                    null = v.kind != rbs::Kind::Date ||
                           cells_.render(*record, c, scratch_) == rbs::CellKind::Null;
                    d.integers.push_back(null ? 0 : v.integer);
                    break;
                case rbs::ColumnType::Time: {
                    const std::optional<uint32_t> seconds =
                        v.kind == rbs::Kind::Time ? timeOfDay(*record, c) : std::nullopt;
                    null = !seconds;
                    d.integers.push_back(null ? 0 : static_cast<int32_t>(*seconds));
                    break;
                }
                case rbs::ColumnType::Money:
                case rbs::ColumnType::Text:
                case rbs::ColumnType::Unknown:
                    null = cells_.render(*record, c, d.text) == rbs::CellKind::Null;
                    d.ends.push_back(static_cast<uint32_t>(d.text.size()));
                    break;
            }
            d.null.push_back(null ? 1 : 0);
        }
    }
    return n;
}

}  // namespace rbspy
