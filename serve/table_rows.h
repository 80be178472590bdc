// SPDX-License-Identifier: MIT
// table_rows.h - one request's reading of one table: a page of rows (filtered, sorted), one
// row by its number, or every row in order, each value as the exports render it (Cells,
// value_text.h).
//
// Rows are reached through the table's kept places (position_index.h, shared by the
// requests): a read that wants row N starts at the kept place at or before N and passes over
// the rows between with the value routines off, offering its own places as it goes; so a deep
// page costs the whole way only the first time, and at most one spacing of rows after. This
// is the one place in rbs serve that seeks: a table cursor of the toolkit's would replace it.
//
// A filter (text anywhere in the row, a column's value) and a sort read the whole table
// (the matches counted); a sort keeps only the sort keys of the rows up to the page's end,
// and reads the page's rows again by their numbers. Memory is bounded by pages, not tables.
#ifndef RBS_SERVE_TABLE_ROWS_H
#define RBS_SERVE_TABLE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "codepage.h"
#include "value_text.h"

namespace rbs::serve {

struct Cell {
    rbs::CellKind kind = rbs::CellKind::Null;
    std::string text;
    bool reported = false;  // a value the file holds that no output can show (now null)
};

struct Row {
    uint64_t row = 0;  // 0 for the table's first
    std::vector<Cell> cells;
};

struct RowQuery {
    uint64_t offset = 0;
    uint64_t limit = 50;
    std::string anywhere;               // text anywhere in the row, ignoring case
    std::optional<std::size_t> column;  // with equals: that column's value is exactly it
    std::string equals;
    std::optional<std::size_t> sort;  // a column
    bool descending = false;
    bool filtered() const { return !anywhere.empty() || column.has_value(); }
};

struct RowPage {
    std::vector<Row> rows;
    uint64_t matched = 0;  // rows that match (all of the table's read rows without a filter)
};

class TableRows {
public:
    TableRows(const Catalog& catalog, const DatabaseInfo& database, const TableInfo& table);
    RowPage page(const RowQuery& query);
    // Row `row`, or none past the table's end.
    std::optional<Row> at(uint64_t row);
    // Every record from the first, until visit returns false.
    void each(const std::function<bool(const rbs::Record&)>& visit);
    // Every row from the first, rendered, until visit returns false.
    void eachRow(const std::function<bool(const Row&)>& visit);
    // Whether a rendered row holds `folded` (foldCase) in any value.
    static bool holds(const Row& row, const std::string& folded);
    rbs::Cells& cells() { return *cells_; }
    const rbs::Codepage& codepage() const { return codepage_; }
    rbs::Reader& reader() { return *reader_; }

private:
    // Leaves the reader just before `row` (true), or at the table's end before it (false).
    bool goTo(uint64_t row);
    const rbs::Record* next();  // offers the place before the record, notes the end
    Row render(const rbs::Record& record);

    const TableInfo& table_;
    SharedPlaces& places_;
    rbs::Codepage codepage_;
    std::unique_ptr<rbs::Reader> reader_;
    rbs::Diagnostics diagnostics_;
    rbs::ValueOptions values_;
    std::unique_ptr<rbs::Cells> cells_;
    bool open_ = false;  // the reader is within the table
};

}  // namespace rbs::serve

#endif  // RBS_SERVE_TABLE_ROWS_H
