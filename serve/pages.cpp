// SPDX-License-Identifier: MIT
// pages.cpp - see pages.h.
#include "pages.h"

#include "common.h"
#include "html_writer.h"
#include "writers.h"

namespace rbs::serve {

using rbs::cli::appendHtmlText;
using rbs::cli::appendJsonString;

namespace {

// Returns the escaped text as a string, so it can stand inside a + chain. The markup around it is
// written raw, so each name, path or message put into a page has to pass through here or
// appendHtmlText.
std::string html(std::string_view text) {
    std::string out;
    appendHtmlText(out, text);
    return out;
}

// The JSON counterpart of html(). Callers add no quotes around the result, while literals such as
// "null" stand beside it bare.
std::string json(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

// The path comes back unescaped, since htmlStart and the callers escape it where they write it.
// Escaping it here too would show entities in the page.
std::string database_title(const DatabaseInfo& info) { return info.path; }

// Writes nothing for an empty list, so an undamaged table leaves its cell in the contents table
// blank.
void append_damage_html(std::string& out, const std::vector<std::string>& damage) {
    if (damage.empty()) return;
    out += "<ul class=\"reported\">";
    for (const std::string& d : damage) out += "<li>" + html(d) + "</li>";
    out += "</ul>\n";
}

// An empty list still gives "[]", so the damage field is an array in every answer and a script can
// loop over it untested.
void append_strings_json(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + json(texts[i]);
    out += ']';
}

// Writes a bare member, "tables" and its array, without braces: the caller must have an object
// open and must close it.
void append_tables_json(std::string& out, std::size_t database, const DatabaseInfo& info) {
    out += "\"tables\": [";
    for (std::size_t t = 0; t < info.tables.size(); ++t) {
        const TableInfo& table = info.tables[t];
        // The separator goes before each entry but the first, so no comma trails the last one,
        // which JSON would not allow.
        out += t ? ",\n    " : "\n    ";
        out += "{\"name\": " + json(table.name) + ", \"url\": " + json(tableUrl(database, table)) +
               ", \"rows\": " + std::to_string(table.rowsRead) +
               ", \"rows_stored\": " + std::to_string(table.section.storedRows) + ", \"damage\": ";
        append_strings_json(out, table.damage);
        out += '}';
    }
    out += info.tables.empty() ? "]" : "\n  ]";
}

// Both the home and the database answers are built from this object, so a field added here shows
// up in both. The id is the index in catalog.databases(), the same number that the URL carries.
void append_database_json(std::string& out, std::size_t database, const DatabaseInfo& info) {
    out += "{\"id\": " + std::to_string(database) + ", \"url\": \"/" + std::to_string(database) +
           "\", \"path\": " + json(info.path) + ", \"status\": \"" + statusName(info.status) +
           "\", \"problem\": " + (info.problem.empty() ? "null" : json(info.problem)) + ", ";
    append_tables_json(out, database, info);
    out += '}';
}

void append_tables_html(std::string& out, std::size_t database, const DatabaseInfo& info) {
    if (info.tables.empty()) return;
    out +=
        "<table class=\"contents\"><thead><tr><th>table</th><th>columns</th>"
        "<th class=\"r\">rows read</th><th class=\"r\">rows stored</th><th>damage</th>"
        "</tr></thead><tbody>\n";
    for (const TableInfo& table : info.tables) {
        // tableUrl has already percent-encoded the name for the URL. html() on top of it is for
        // the attribute, a separate layer of escaping, and both are needed.
        out += "<tr><td><a href=\"" + html(tableUrl(database, table)) + "\">" + html(table.name) +
               "</a></td><td>" + std::to_string(table.columns.size()) + "</td><td class=\"r\">" +
               std::to_string(table.rowsRead) + "</td><td class=\"r\">" +
               std::to_string(table.section.storedRows) + "</td><td>";
        append_damage_html(out, table.damage);
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n";
}

// The status name serves as the visible text and as a CSS class. It is written unescaped, so it
// must stay a plain word, and styleSheet() colours some statuses by these very names.
std::string status_html(const DatabaseInfo& info) {
    std::string out = "<span class=\"status ";
    out += statusName(info.status);
    out += "\">";
    out += statusName(info.status);
    out += "</span>";
    if (!info.problem.empty()) out += " <span class=\"reported\">" + html(info.problem) + "</span>";
    return out;
}

// The query string of a table page with one parameter changed ("" leaves it out).
std::string query_string(const RowQuery& q, uint64_t page, int sort, bool descending) {
    std::string s;
    // While s is empty the parameter is the first and gets "?", and later ones get "&". Names are
    // written as they are, values are encoded. Page 2 sorted by column 3 downwards gives
    // "?page=2&sort=3&desc=1".
    const auto add = [&s](const std::string& name, const std::string& value) {
        if (value.empty()) return;
        s += (s.empty() ? "?" : "&") + name + "=" + urlEncode(value);
    };
    // Defaults are left out to keep links short. The 50 must equal the default limit in row_query
    // of routes.cpp: if the two differ, a link made at a limit of 50 would open with another page
    // size.
    add("page", page > 1 ? std::to_string(page) : "");
    add("limit", q.limit != 50 ? std::to_string(q.limit) : "");
    add("q", q.anywhere);
    // The value to compare goes along with its column, as row_query reads "eq" when "col" is
    // given. An empty value is dropped by add() and read back as empty, so the filter stays the
    // same.
    if (q.column) {
        add("col", std::to_string(*q.column));
        add("eq", q.equals);
    }
    if (sort >= 0) add("sort", std::to_string(sort));
    if (sort >= 0 && descending) add("desc", "1");
    return s.empty() ? "?" : s;
}

}  // namespace

// Keeps the unreserved characters of a URL and encodes every other byte, "/" and "+" included. A
// table "a/b c" becomes "a%2Fb%20c", which stays one path segment.
std::string urlEncode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // char may be signed, and a byte from 0x80 up would then be negative and index outside hex
        // below. As unsigned, 0xC3 gives 12 and 3, so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The database is its index in the catalog. Callers append ".csv", "/12" or a query string to the
// result, so it must end with the name and have no slash after it.
std::string tableUrl(std::size_t database, const TableInfo& table) {
    return "/" + std::to_string(database) + "/" + urlEncode(table.name);
}

// Leaves body and main open for htmlEnd to close, so each page needs both calls. Title and crumbs
// are passed unescaped; a crumb's url must already be percent-encoded.
std::string htmlStart(const std::string& title, const std::vector<Crumb>& crumbs) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        html(title) +
        " - rbs serve</title>\n"
        "<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n<header>";
    out += "<p class=\"crumbs\"><a href=\"/\">rbs serve</a>";
    for (const Crumb& c : crumbs)
        out += " / <a href=\"" + html(c.url) + "\">" + html(c.text) + "</a>";
    out += "</p><h1>" + html(title) + "</h1></header>\n<main>\n";
    return out;
}

std::string htmlEnd() { return "</main>\n</body>\n</html>\n"; }

// The message may quote what the client sent, such as an unknown table name, so it is escaped like
// any other text.
std::string htmlMessage(const std::string& title, const std::string& message) {
    return htmlStart(title, {}) + "<p>" + html(message) + "</p>\n" + htmlEnd();
}

// The sql flag decides whether the SQL page is linked. It should agree with the haveSql() test in
// serve(), or the link would lead to a 404.
std::string homeHtml(const Catalog& catalog, bool sql) {
    std::string out = htmlStart("Databases", {});
    out +=
        "<form class=\"bar\" method=\"get\" action=\"/search\" role=\"search\">"
        "<label>Search every table <input name=\"q\" size=\"30\"></label>"
        "<button>Search</button></form>\n";
    if (sql) out += "<p><a href=\"/sql\">SQL</a> (read-only)</p>\n";
    const auto& dbs = catalog.databases();
    for (std::size_t d = 0; d < dbs.size(); ++d) {
        const DatabaseInfo& info = dbs[d];
        out += "<section><h2><a href=\"/" + std::to_string(d) + "\">" + html(database_title(info)) +
               "</a></h2><p>" + status_html(info) + "</p>\n";
        append_tables_html(out, d, info);
        out += "</section>\n";
    }
    if (dbs.empty()) out += "<p>No database was found.</p>\n";
    return out + htmlEnd();
}

std::string homeJson(const Catalog& catalog) {
    std::string out = "{\"databases\": [";
    const auto& dbs = catalog.databases();
    for (std::size_t d = 0; d < dbs.size(); ++d) {
        out += d ? ",\n  " : "\n  ";
        append_database_json(out, d, dbs[d]);
    }
    out += dbs.empty() ? "]}\n" : "\n]}\n";
    return out;
}

// The index is not checked here: the caller must have compared it with the size of
// catalog.databases(), as serve() does.
std::string databaseHtml(const Catalog& catalog, std::size_t database) {
    const DatabaseInfo& info = catalog.databases()[database];
    std::string out = htmlStart(database_title(info), {});
    out += "<p>" + status_html(info) + "</p>\n";
    append_tables_html(out, database, info);
    return out + htmlEnd();
}

std::string databaseJson(const Catalog& catalog, std::size_t database) {
    std::string out;
    append_database_json(out, database, catalog.databases()[database]);
    return out + "\n";
}

// Writes compact JSON without a line end, so that callers can place the object in an array or in a
// field.
void appendRecordJson(std::string& out, const std::vector<std::string>& columns, const Row& row) {
    out += '{';
    // Stops at the shorter of the two lists, so a row with fewer cells than there are columns
    // leaves out the last keys rather than reading past its end.
    for (std::size_t c = 0; c < columns.size() && c < row.cells.size(); ++c) {
        if (c > 0) out += ',';
        appendJsonString(out, columns[c]);
        out += ':';
        const Cell& cell = row.cells[c];
        switch (cell.kind) {
            case rbs::CellKind::Null: out += "null"; break;
            // The text goes out unquoted and unchecked, so whatever renders a Number cell must
            // give it a form that JSON accepts.
            case rbs::CellKind::Number: out += cell.text; break;
            case rbs::CellKind::String: appendJsonString(out, cell.text); break;
        }
    }
    out += '}';
}

// The class attribute is left open here and finished by one of three endings: " reported", " null"
// or none. A right-aligned null cell gets class "r null".
void appendCellHtml(std::string& out, const Cell& cell, bool right) {
    out += right ? "<td class=\"r" : "<td class=\"";
    if (cell.reported) out += " reported\" title=\"a value no output can show\">&#x2298;</td>";
    if (cell.reported) return;
    out += cell.kind == rbs::CellKind::Null ? " null\">" : "\">";
    appendHtmlText(out, cell.text);
    out += "</td>";
}

// Expects v.info and v.table to be set and q.limit to be above zero, since the page numbers are
// divided by it. row_query guarantees the limit by refusing anything below 1.
std::string tableHtml(const TableView& v, bool xlsx) {
    const TableInfo& t = *v.table;
    const RowQuery& q = v.query;
    const std::string base = tableUrl(v.database, t);
    const uint64_t page = q.offset / q.limit + 1;
    // Rounds up: 101 matches at 50 a page give (101 + 49) / 50 = 3 pages. With no match it is
    // still 1, so the pager reads "page 1 of 1".
    const uint64_t pages = std::max<uint64_t>(1, (v.page.matched + q.limit - 1) / q.limit);
    // -1 stands for "no sort", which query_string and the links below take as leaving the
    // parameter out.
    const int sort = q.sort ? static_cast<int>(*q.sort) : -1;
    std::string out =
        htmlStart(t.name, {{database_title(*v.info), "/" + std::to_string(v.database)}});
    out += "<p>" + rbs::cli::counted(t.rowsRead, "row") + " read, " +
           std::to_string(t.section.storedRows) + " stored. Download: ";
    for (const char* format : {"csv", "jsonl", "html", "xlsx"}) {
        // The list is fixed, so a build without the workbook writer must skip that link here;
        // serve() does not offer the format either.
        if (std::string_view(format) == "xlsx" && !xlsx) continue;
        out += "<a href=\"" + html(base) + "." + format + "\" download>" + format + "</a> ";
    }
    out += "</p>\n";
    append_damage_html(out, t.damage);
    // The filter: text anywhere, or one column's value.
    out += "<form class=\"bar\" method=\"get\" action=\"" + html(base) +
           "\">"
           "<label>Rows holding <input name=\"q\" value=\"" +
           html(q.anywhere) +
           "\"></label>"
           "<label>column <select name=\"col\"><option value=\"\">(any)</option>";
    // The option's value is the column's index and not its name, so columns with equal names stay
    // distinct. q.column is optional and, when unset, equals no index, which leaves "(any)"
    // selected.
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        out += "<option value=\"" + std::to_string(c) + "\"" + (q.column == c ? " selected" : "") +
               ">" + html(t.columns[c]) + "</option>";
    }
    out +=
        "</select></label><label>is <input name=\"eq\" value=\"" + html(q.equals) + "\"></label>";
    // A GET form replaces the query string of its action with its own fields, so the order must
    // travel as hidden inputs to survive a new filter. No page is sent, so the filtered rows start
    // at page 1.
    if (q.sort)
        out += "<input type=\"hidden\" name=\"sort\" value=\"" + std::to_string(sort) + "\">";
    if (q.sort && q.descending) out += "<input type=\"hidden\" name=\"desc\" value=\"1\">";
    out += "<button>Filter</button></form>\n";
    // The pager.
    std::string pager = "<nav class=\"bar\" aria-label=\"pages\">";
    // Gives plain text instead of a link for the current page and for pages out of range. On page
    // 1 "previous" asks for 0 and is plain; on page 9 of 3 "previous" asks for 8 and is plain too,
    // while "first" and "last" still lead back.
    const auto link = [&](uint64_t to, const char* text) {
        if (to < 1 || to > pages || to == page) {
            pager += std::string("<span>") + text + "</span>";
        } else {
            pager += "<a href=\"" + html(base + query_string(q, to, sort, q.descending)) + "\">" +
                     text + "</a>";
        }
    };
    link(1, "first");
    link(page - 1, "previous");
    pager += "<span>page " + std::to_string(page) + " of " + std::to_string(pages) + " (" +
             rbs::cli::counted(v.page.matched, "row") +
             (!q.filtered()         ? ""
              : v.page.matched == 1 ? " matches"
                                    : " match") +
             ")</span>";
    link(page + 1, "next");
    link(pages, "last");
    pager += "<form method=\"get\" action=\"" + html(base) +
             "\"><label>go to page <input "
             "name=\"page\" size=\"6\" inputmode=\"numeric\"></label>";
    if (!q.anywhere.empty())
        pager += "<input type=\"hidden\" name=\"q\" value=\"" + html(q.anywhere) + "\">";
    pager += "</form></nav>\n";
    // The pager is built once as a string because it stands both above and below the rows.
    out += pager;
    out += "<div class=\"wrap\"><table><thead><tr><th class=\"r\">row</th>";
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        // Names come from t.columns, types and alignment from t.section.columns. The two must run
        // in parallel, as one index is used for both.
        const rbs::Column& column = t.section.columns[c];
        // Clicking the column already sorted upwards turns it downwards; any other click sorts
        // upwards. Each goes to page 1, since the old page number means nothing in a new order.
        const bool down = q.sort == c && !q.descending;
        out += std::string("<th") + (column.alignRight ? " class=\"r\"" : "") + "><a href=\"" +
               html(base + query_string(q, 1, static_cast<int>(c), down)) + "\" title=\"sort\">" +
               html(t.columns[c]) + (q.sort == c ? (q.descending ? " ▼" : " ▲") : "") +
               "</a><br><span class=\"kind\">" + rbs::columnTypeName(column.type) + "</span></th>";
    }
    out += "</tr></thead><tbody>\n";
    for (const Row& row : v.page.rows) {
        // row.row counts from 0, while people and URLs count from 1. It is the row's number in the
        // table, so the link stays right under a filter or a sort.
        const std::string number = std::to_string(row.row + 1);
        out += "<tr><td class=\"r\"><a href=\"" + html(base) + "/" + number + "\">" + number +
               "</a></td>";
        for (std::size_t c = 0; c < row.cells.size(); ++c)
            appendCellHtml(out, row.cells[c], t.section.columns[c].alignRight);
        out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    if (v.page.rows.empty()) out += "<p>No rows here.</p>\n";
    out += pager;
    return out + htmlEnd();
}

// The arrays "rows" and "records" run in parallel: the number at one index belongs to the record
// at the same index. Row numbers are apart because a filter or sort makes them uneven, and a key
// inside the record could clash with a column name.
std::string tableJson(const TableView& v) {
    const TableInfo& t = *v.table;
    std::string out = "{\"database\": " + std::to_string(v.database) +
                      ", \"table\": " + json(t.name) + ", \"columns\": [";
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        const rbs::Column& column = t.section.columns[c];
        out += (c ? ", " : "") + std::string("{\"name\": ") + json(t.columns[c]) +
               ", \"type\": \"" + rbs::columnTypeName(column.type) +
               "\", \"width\": " + std::to_string(column.width) + "}";
    }
    out += "], \"rows_read\": " + std::to_string(t.rowsRead) +
           ", \"rows_stored\": " + std::to_string(t.section.storedRows) + ", \"damage\": ";
    append_strings_json(out, t.damage);
    // offset counts from 0, unlike the numbers in "rows": page 2 at a limit of 50 has offset 50.
    out += ", \"offset\": " + std::to_string(v.query.offset) +
           ", \"limit\": " + std::to_string(v.query.limit) +
           ", \"matched\": " + std::to_string(v.page.matched) + ", \"rows\": [";
    for (std::size_t i = 0; i < v.page.rows.size(); ++i)
        out += (i ? ", " : "") + std::to_string(v.page.rows[i].row + 1);
    out += "], \"records\": [";
    for (std::size_t i = 0; i < v.page.rows.size(); ++i) {
        out += i ? ",\n  " : "\n  ";
        appendRecordJson(out, t.columns, v.page.rows[i]);
    }
    out += v.page.rows.empty() ? "]}\n" : "\n]}\n";
    return out;
}

std::string rowHtml(std::size_t database, const DatabaseInfo& info, const TableInfo& table,
                    const Row& row) {
    const std::string base = tableUrl(database, table);
    const std::string number = std::to_string(row.row + 1);
    std::string out =
        htmlStart(table.name + " row " + number,
                  {{database_title(info), "/" + std::to_string(database)}, {table.name, base}});
    out += "<nav class=\"bar\">";
    // The previous row's number from 1 equals this row's index from 0. With row.row at 4 the page
    // is row 5, "previous" links to 4 and "next" to 4 + 2 = 6.
    if (row.row > 0)
        out += "<a href=\"" + html(base) + "/" + std::to_string(row.row) + "\">previous row</a>";
    // Compares with the rows read, not the rows stored, so the last row that could be read has no
    // link to one that could not.
    if (row.row + 1 < table.rowsRead)
        out += "<a href=\"" + html(base) + "/" + std::to_string(row.row + 2) + "\">next row</a>";
    out += "</nav>\n<table class=\"contents\"><tbody>\n";
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const rbs::Column& column = table.section.columns[c];
        out += "<tr><th>" + html(table.columns[c]) + "<br><span class=\"kind\">" +
               rbs::columnTypeName(column.type) + "</span></th>";
        // Values are not right-aligned here: the page has one column of mixed types, which reads
        // better with a common left edge.
        appendCellHtml(out, row.cells[c], false);
        out += "</tr>\n";
    }
    out += "</tbody></table>\n";
    return out + htmlEnd();
}

std::string rowJson(const TableInfo& table, const Row& row) {
    std::string out = "{\"table\": " + json(table.name) +
                      ", \"row\": " + std::to_string(row.row + 1) + ", \"record\": ";
    appendRecordJson(out, table.columns, row);
    return out + "}\n";
}

// The additions come after the export's rules, so that they win where both have the same
// specificity.
std::string styleSheet() {
    std::string css(rbs::cli::htmlStyleSheet());
    css +=
        ".crumbs{margin:.8em 0 0;color:#666}\n"
        "form.bar label{display:inline-flex;gap:.3em;align-items:center}\n"
        "a:focus,button:focus,input:focus,select:focus{outline:2px solid #36c;"
        "outline-offset:1px}\n"
        "td.null{background:#fafafa}\ntd.r{white-space:nowrap}\n"
        ".status{font-weight:600}.status.damaged,.status.incomplete,.status.failed{color:#a00}\n"
        ".hits td{white-space:normal}\n"
        "textarea{font:13px/1.4 ui-monospace,monospace;width:min(60em,100%)}\n";
    return css;
}

}  // namespace rbs::serve
