// SPDX-License-Identifier: MIT
// search.cpp - see search.h.
#include "search.h"

#include "case_fold.h"
#include "common.h"
#include "html_writer.h"
#include "output.h"
#include "pages.h"
#include "table_rows.h"
#include "writers.h"

namespace rbs::serve {

namespace {

// Streams matching rows from the catalog's tables while the response is being sent. The method
// search only sets a content provider on the response; the reading happens when the server calls
// that provider, which goes through the databases, opens a TableRows for each table it reaches,
// tests the rendered rows against the folded text and sends the hits one table at a time. The hit
// total is shared by the tables and bounds the whole run, and a failed write ends it early.
std::string html(std::string_view text) {
    std::string out;
    rbs::cli::appendHtmlText(out, text);
    return out;
}

}  // namespace

void search(const Catalog& catalog, const std::string& text, bool json, httplib::Response& res) {
    const char* type = json ? "application/jsonl" : "text/html; charset=utf-8";
    // The provider runs after this method has returned, so the text is captured by value, while
    // the catalog is held by reference and must outlive the response.
    res.set_chunked_content_provider(type, [&catalog, text, json](size_t, httplib::DataSink& sink) {
        const auto put = [&sink](const std::string& s) { return sink.write(s.data(), s.size()); };
        if (!json) {
            std::string start = htmlStart("Search", {});
            start +=
                "<form class=\"bar\" method=\"get\" action=\"/search\" role=\"search\">"
                "<label>Search every table <input name=\"q\" size=\"30\" value=\"" +
                html(text) + "\"></label><button>Search</button></form>\n";
            if (!put(start)) return false;
        }
        const std::string folded = rbs::foldCase(text);
        std::size_t hits = 0, searched = 0;
        const auto& dbs = catalog.databases();
        // An empty text would be found in any row that has a cell, so no table is read for it and
        // the closing line reports zero hits.
        for (std::size_t d = 0; d < dbs.size() && !folded.empty() && hits < kHits; ++d) {
            for (const TableInfo& table : dbs[d].tables) {
                // This leaves only the current database's loop; the next database meets the same
                // test before its first table is opened.
                if (hits >= kHits || rbs::cli::interrupted()) break;
                ++searched;
                std::string out;
                if (!json)
                    out += "<section><h2>" + html(dbs[d].path) + " / " + html(table.name) +
                           "</h2><p class=\"kind\">searching...</p>\n";
                if (!put(out)) return false;
                out.clear();
                std::size_t here = 0;
                bool gone = false;
                try {
                    TableRows rows(catalog, dbs[d], table);
                    rows.eachRow([&](const Row& row) {
                        if (!TableRows::holds(row, folded)) return !rbs::cli::interrupted();
                        ++here;
                        ++hits;
                        // Rows count from 0 in the reader and from 1 in URLs, so the table's first
                        // row ends in /1.
                        const std::string url =
                            tableUrl(d, table) + "/" + std::to_string(row.row + 1);
                        if (json) {
                            out += "{\"database\": " + std::to_string(d) + ", \"table\": ";
                            rbs::cli::appendJsonString(out, table.name);
                            out += ", \"row\": " + std::to_string(row.row + 1) + ", \"url\": ";
                            rbs::cli::appendJsonString(out, url);
                            out += ", \"record\": ";
                            appendRecordJson(out, table.columns, row);
                            out += "}\n";
                        } else {
                            out += "<tr><td class=\"r\"><a href=\"" + html(url) + "\">" +
                                   std::to_string(row.row + 1) + "</a></td>";
                            for (const Cell& cell : row.cells) appendCellHtml(out, cell, false);
                            out += "</tr>\n";
                        }
                        // False ends this table's reading. With 495 hits already found, a table
                        // stops at its fifth, well before its own 20.
                        return here < kHitsPerTable && hits < kHits;
                    });
                } catch (const std::exception& e) {
                    if (!json) out += "<tr><td class=\"reported\">" + html(e.what()) + "</td></tr>";
                }
                if (!json) {
                    out = (here > 0 ? "<div class=\"wrap hits\"><table><tbody>\n" + out +
                                          "</tbody></table></div>\n"
                                    : std::string("<p>No row holds it.</p>\n")) +
                          "</section>\n";
                }
                gone = !put(out);
                if (gone) return false;
            }
        }
        std::string end;
        if (json) {
            end = "{\"searched\": " + std::to_string(searched) +
                  ", \"hits\": " + std::to_string(hits) + "}\n";
        } else {
            end = "<p>" + rbs::cli::counted(hits, "row") + " found in " +
                  rbs::cli::counted(searched, "table") +
                  (hits >= kHits ? " (the first " + std::to_string(kHits) + ")" : "") + ".</p>\n" +
                  htmlEnd();
        }
        if (!put(end)) return false;
        // One call produces the whole body, so the stream is marked complete here; otherwise the
        // provider would be called again and the search would start over.
        sink.done();
        return true;
    });
}

}  // namespace rbs::serve
