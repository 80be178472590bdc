// SPDX-License-Identifier: MIT
// table_rows.cpp - see table_rows.h.
#include "table_rows.h"

#include <algorithm>
#include <cstdlib>
#include <queue>

#include "case_fold.h"

namespace rbs::serve {

namespace {

// A row's place in a sort: nulls first, numbers by value, the rest by their text's bytes;
// equal keys keep the table's order.
struct SortKey {
    bool present = false;
    // Stays 0 for cells that are not numbers, while numbers leave text empty, so the comparison
    // can go through both fields without asking the kind.
    double number = 0;
    std::string text;
    uint64_t row = 0;
};

bool before(const SortKey& a, const SortKey& b, bool descending) {
    // Descending order puts nulls last. The row number at the end is compared upwards in both
    // directions, so equal keys never swap.
    if (a.present != b.present) return descending ? a.present : !a.present;
    if (a.number != b.number) return descending ? a.number > b.number : a.number < b.number;
    if (a.text != b.text) return descending ? a.text > b.text : a.text < b.text;
    return a.row < b.row;
}

SortKey key_of(const Row& row, std::size_t column) {
    SortKey key;
    key.row = row.row;
    const Cell& cell = row.cells[column];
    key.present = cell.kind != rbs::CellKind::Null;
    // Compared as text, "10" would come before "9"; as a number it follows it.
    if (cell.kind == rbs::CellKind::Number) {
        key.number = std::strtod(cell.text.c_str(), nullptr);
    } else {
        key.text = cell.text;
    }
    return key;
}

}  // namespace

// The table must be an element of database.tables, not a copy, because its position there, taken
// from its address, selects the kept places. Both objects must outlive this one, which holds
// references into them.
TableRows::TableRows(const Catalog& catalog, const DatabaseInfo& database, const TableInfo& table)
    : table_(table),
      places_(database.places[static_cast<std::size_t>(&table - database.tables.data())]),
      codepage_(catalog.options().encoding),
      reader_(catalog.openReader(database)),
      diagnostics_(codepage_),
      cells_(std::make_unique<rbs::Cells>(codepage_, values_, diagnostics_, reader_->damage(),
                                          rbs::NonFinite::Null)) {}

bool TableRows::goTo(uint64_t row) {
    // Reading on from here, when the reader is before the row; else from a place or the start.
    const bool onward = open_ && reader_->rowsRead() <= row;
    if (row > 0) places_.readFromWithin();
    const auto place = places_.atOrBefore(row);
    // A kept place is used only if it saves reading. At row 500 and wanting 700, a place at 640 is
    // sought, while one at 400 is ignored and reading goes on.
    if (place && (!onward || place->row > reader_->rowsRead())) {
        reader_->seek(*place);
    } else if (!onward && reader_->openTable(table_.index) == nullptr) {
        return false;
    }
    open_ = true;
    reader_->deliverValues(false);
    while (reader_->rowsRead() < row)
        if (next() == nullptr) break;
    // Turned back on even when the table ended early, so that later records carry their values.
    reader_->deliverValues(true);
    // True does not promise a row: in a table of 10 rows, goTo(10) succeeds and next then returns
    // null, while goTo(11) is false.
    return reader_->rowsRead() == row;
}

const rbs::Record* TableRows::next() {
    const uint64_t row = reader_->rowsRead();
    // The position has to be taken before the record is read; afterwards it would belong to the
    // following row.
    if (places_.wants(row)) places_.keep(row, reader_->tell());
    const rbs::Record* record = reader_->nextRecord();
    if (record == nullptr) places_.readEnded();
    return record;
}

Row TableRows::render(const rbs::Record& record) {
    Row row;
    row.row = record.row;
    row.cells.resize(record.values.size());
    for (std::size_t c = 0; c < record.values.size(); ++c) {
        Cell& cell = row.cells[c];
        cell.kind = cells_->render(record, c, cell.text);
        cell.reported =
            cell.kind == rbs::CellKind::Null && record.values[c].kind != rbs::Kind::Null;
    }
    return row;
}

// Each cell is searched alone, so a text spanning two cells is not found. The caller folds the
// text and handles an empty one, which would match any cell.
bool TableRows::holds(const Row& row, const std::string& folded) {
    for (const Cell& cell : row.cells)
        if (rbs::foldCase(cell.text).find(folded) != std::string::npos) return true;
    return false;
}

RowPage TableRows::page(const RowQuery& query) {
    RowPage page;
    if (!query.filtered() && !query.sort) {
        // Without a filter or a sort the count is already known, so only the page's own rows are
        // rendered.
        page.matched = table_.rowsRead;
        if (!goTo(query.offset)) return page;
        while (page.rows.size() < query.limit) {
            const rbs::Record* record = next();
            if (record == nullptr) break;
            page.rows.push_back(render(*record));
        }
        return page;
    }
    const std::string folded = rbs::foldCase(query.anywhere);
    const uint64_t end = query.offset + query.limit;
    const auto sorted = [&](const SortKey& a, const SortKey& b) {
        return before(a, b, query.descending);
    };
    // The keys of the first `end` rows in the sort's order; its top is the last of them.
    std::priority_queue<SortKey, std::vector<SortKey>, decltype(sorted)> keys(sorted);
    if (!goTo(0)) return page;
    for (const rbs::Record* record; (record = next()) != nullptr;) {
        Row row = render(*record);
        if (!folded.empty() && !holds(row, folded)) continue;
        // A null cell is turned away even if its text equals the value asked for, so asking for an
        // empty value does not find nulls.
        if (query.column &&
            (*query.column >= row.cells.size() || row.cells[*query.column].text != query.equals ||
             row.cells[*query.column].kind == rbs::CellKind::Null))
            continue;
        ++page.matched;
        if (!query.sort) {
            // With offset 50 and limit 50, matches 51 to 100 are kept; reading still goes on to
            // the end to complete the count.
            if (page.matched > query.offset && page.matched <= end)
                page.rows.push_back(std::move(row));
            continue;
        }
        if (*query.sort >= row.cells.size()) continue;
        keys.push(key_of(row, *query.sort));
        // With offset 100 and limit 50, at most 150 keys remain; each further push drops the last
        // in order.
        if (keys.size() > end) keys.pop();
    }
    if (!query.sort) return page;
    std::vector<SortKey> order;
    // The queue gives up its last key first, hence the reversal before the offset is cut off.
    for (; !keys.empty(); keys.pop()) order.push_back(keys.top());
    std::reverse(order.begin(), order.end());
    if (order.size() <= query.offset) return page;
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(query.offset));
    // The page's rows, read in the table's order and put in the sort's.
    std::vector<uint64_t> wanted;
    for (const SortKey& k : order) wanted.push_back(k.row);
    std::sort(wanted.begin(), wanted.end());
    std::vector<Row> found;
    for (const uint64_t row : wanted) {
        // Ascending row numbers let goTo read onward instead of returning to an earlier place for
        // each row.
        if (!goTo(row)) break;
        if (const rbs::Record* record = next()) found.push_back(render(*record));
    }
    for (const SortKey& k : order)
        for (Row& row : found)
            if (row.row == k.row) page.rows.push_back(std::move(row));
    return page;
}

std::optional<Row> TableRows::at(uint64_t row) {
    if (!goTo(row)) return std::nullopt;
    // Null when the row asked for is just past the last one, a case goTo accepts.
    const rbs::Record* record = next();
    if (record == nullptr) return std::nullopt;
    return render(*record);
}

void TableRows::each(const std::function<bool(const rbs::Record&)>& visit) {
    if (!goTo(0)) return;
    for (const rbs::Record* record; (record = next()) != nullptr;)
        if (!visit(*record)) return;
}

void TableRows::eachRow(const std::function<bool(const Row&)>& visit) {
    each([&](const rbs::Record& record) { return visit(render(record)); });
}

}  // namespace rbs::serve
