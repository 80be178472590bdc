// SPDX-License-Identifier: MIT
// cursor.h - the rows of one table, read by a Reader of the cursor's own, from a first row
// to a limit, and the rendering of their values as the toolkit renders them.
//
// A cursor starts at its table's first record, or at `offset`, through the toolkit's table
// cursor (table_cursor.h) over the table's places, which the database keeps for every
// cursor of the table (shared_database.h). Nothing here touches Python: every call is made
// with the GIL released, and module.cpp turns what it gives into Python values.
//
// Values are the toolkit's typed cells (cell.h: its code page conversion, exact money text,
// calendar and range rule), each put into its column's storage in one switch. What the
// reader finds wrong (a record the data file ends inside, which is not delivered; fewer
// rows than stored; a chain that leaves the file; a money value that is not a packed
// decimal or a date outside the years 1 to 9999, which read as null) is in the reader's
// damage log (damage.h), one entry per kind per table; reports() words each entry as the
// exports do. A time of 24:00:00 (the end of the day, which datetime.time cannot hold)
// reads as null too, and is reported, but is no damage: it is in the file as it should be.
#ifndef RBS_PYTHON_CURSOR_H
#define RBS_PYTHON_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell.h"
#include "codepage.h"
#include "damage.h"
#include "reader.h"
#include "shared_database.h"
#include "table_cursor.h"
#include "value_text.h"

namespace rbs::python {

// One column of many rows, as to_pandas builds a column from it.
struct ColumnData {
    rbs::ColumnType type = rbs::ColumnType::Unknown;
    std::vector<uint8_t> null;      // per row: 1 when null
    std::vector<int32_t> integers;  // Integer; Date: the day number; Time: seconds
    std::vector<float> reals;       // Real (NaN for a null)
    // Double (NaN for a null); Real: the double nearest its shortest text; Money: the double
    // nearest it
    std::vector<double> doubles;
    std::string text;            // Text, Money: every row's text, one after another
    std::vector<uint32_t> ends;  // Text, Money: where each row's text ends
};

// A value of a batch of rows: the toolkit's cell (cell.h) in the fields its type uses, in 16
// bytes, so that a batch of 1,024 rows stays in the processor's cache and, read ahead, is
// handed from one processor's cache to the other's in as few lines as it can be.
struct BatchCell {
    rbs::Cell::Type type = rbs::Cell::Type::Null;
    uint8_t month = 0, day = 0;  // Date
    uint32_t size = 0;           // Decimal, Text: the text's bytes
    union {
        // Integer, DayNumber: the value; Date: the year; Time: the seconds; Decimal, Text:
        // where the text starts in the batch's text
        int64_t number = 0;
        double real;  // Real
    };
};
static_assert(sizeof(BatchCell) == 16);

// Rows as cells, one row's cells (one per column of the cursor) after another; their text
// (Decimal, Text) lies in `text`. A cell that its column cannot hold (a damaged catalog, a
// time of 24:00:00) is null.
struct CellRows {
    std::vector<BatchCell> cells;
    std::string text;

    std::string_view textOf(const BatchCell& cell) const {
        return std::string_view(text).substr(static_cast<std::size_t>(cell.number), cell.size);
    }
};

class Cursor {
public:
    // `columns` indexes the section's columns; an empty list is all of them.
    Cursor(std::shared_ptr<Database> db, std::size_t table, std::vector<std::size_t> columns,
           uint64_t offset, std::optional<uint64_t> limit);
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const rbs::Section& section() const { return *section_; }
    const std::vector<std::size_t>& columns() const { return columns_; }
    const std::vector<std::string>& names() const { return names_; }  // of columns()
    const DatabaseOptions& options() const { return db_->options(); }

    // The next record, or null at the table's end or the limit.
    const rbs::Record* next();
    // The seconds of a time value; none for 24:00:00, which is reported.
    std::optional<uint32_t> timeOfDay(const rbs::Record& record, std::size_t column);
    // Up to `rows` records as cells into `out` (reusing its storage); the number read.
    std::size_t readCells(std::size_t rows, CellRows& out);
    // Up to `rows` records into one ColumnData per column of columns() (reusing out's
    // storage); the number read.
    std::size_t readColumns(std::size_t rows, std::vector<ColumnData>& out);

    const rbs::DamageLog& damage() const { return reader_.damage(); }
    // A damage's sentence, and a name of the database in UTF-8.
    std::string describe(const rbs::Damage& damage) const;
    std::string utf8(const std::string& name) const { return codepage_.toUtf8(name); }
    // Every report so far, each a sentence as the exports word it, with its damage entry
    // (null for a report that is no damage).
    struct Report {
        std::string line;
        const rbs::Damage* damage = nullptr;
    };
    std::vector<Report> reports() const;
    bool reported() const {
        return !damage().empty() || endOfDay_ > 0 ||
               diagnostics_.count(rbs::Diagnostics::NotFinite) > 0;
    }

private:
    // Whether column i of columns() holds the cell made of it for `record`: a cell of another
    // type (a damaged catalog) and a time of 24:00:00 (reported) are null.
    bool holds(const rbs::Record& record, std::size_t i, const rbs::Cell& cell) {
        if ((fitting_[i] & 1u << static_cast<unsigned>(cell.type)) == 0) return false;
        return cell.type != rbs::Cell::Type::Time || cell.seconds < 86400 ||
               timeOfDay(record, columns_[i]).has_value();
    }

    std::shared_ptr<Database> db_;
    std::size_t table_;
    rbs::Reader reader_;
    rbs::TableCursor rows_;
    rbs::Codepage codepage_;
    rbs::Diagnostics diagnostics_;
    rbs::Cells cells_;
    const rbs::Section* section_ = nullptr;  // the catalog's
    std::vector<std::size_t> columns_;
    std::vector<std::string> names_;
    // Of each of columns(): its type as its values come (a date or time through a pattern is
    // text), and the cell types it holds, a bit each.
    std::vector<rbs::ColumnType> types_;
    std::vector<uint32_t> fitting_;
    std::optional<uint64_t> left_;  // rows before the limit
    uint64_t endOfDay_ = 0;         // times of 24:00:00 met
    std::string endOfDayLine_;      // the first one's report
    std::string scratch_;
};

}  // namespace rbs::python

#endif  // RBS_PYTHON_CURSOR_H
