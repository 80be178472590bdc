// SPDX-License-Identifier: MIT
// pages.h - the pages of rbs serve, each as HTML (server-rendered, usable without scripts,
// in the look of the html export: its style sheet) and as JSON for scripts (the README's
// API). Every value and name is escaped where it goes: HTML text (appendHtmlText), JSON
// strings (appendJsonString), URL path segments and query values (percent-encoded).
//
// A record in JSON is the object the json export writes for it: each column by its export
// name, numbers as numbers, everything else as strings, nulls as null.
#ifndef RBS_SERVE_PAGES_H
#define RBS_SERVE_PAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "table_rows.h"

namespace rbs::serve {

// A URL path segment or query value, percent-encoded.
std::string urlEncode(std::string_view text);
std::string tableUrl(std::size_t database, const TableInfo& table);

// What the table page shows: the query, its rows, and the page numbers.
struct TableView {
    std::size_t database = 0;
    const DatabaseInfo* info = nullptr;
    const TableInfo* table = nullptr;
    RowQuery query;
    RowPage page;
};

// The page's start and end: title, the style sheet, the path of links above it.
struct Crumb {
    std::string text, url;
};
std::string htmlStart(const std::string& title, const std::vector<Crumb>& crumbs);
std::string htmlEnd();
// A page of its own for a refusal or an error.
std::string htmlMessage(const std::string& title, const std::string& message);

std::string homeHtml(const Catalog& catalog, bool sql);
std::string homeJson(const Catalog& catalog);
std::string databaseHtml(const Catalog& catalog, std::size_t database);
std::string databaseJson(const Catalog& catalog, std::size_t database);
std::string tableHtml(const TableView& view, bool xlsx);
std::string tableJson(const TableView& view);
std::string rowHtml(std::size_t database, const DatabaseInfo& info, const TableInfo& table,
                    const Row& row);
std::string rowJson(const TableInfo& table, const Row& row);

// The JSON object of a rendered row, keyed by the column names.
void appendRecordJson(std::string& out, const std::vector<std::string>& columns, const Row& row);
// A rendered value as an HTML table cell (aligned right as its column is).
void appendCellHtml(std::string& out, const Cell& cell, bool right);

// The style sheet: the html export's, and the few rules of the forms here.
std::string styleSheet();

}  // namespace rbs::serve

#endif  // RBS_SERVE_PAGES_H
