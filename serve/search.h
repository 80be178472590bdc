// SPDX-License-Identifier: MIT
// search.h - text in any table of any database: each table read in turn, the rows that hold
// the text (foldCase, anywhere in the row, as a table page's filter) sent as they are found,
// at most kHitsPerTable per table and kHits in all. The response is chunked, so a browser
// shows the hits as they come and the table being read; closing it ends the search.
#ifndef RBS_SERVE_SEARCH_H
#define RBS_SERVE_SEARCH_H

#include <httplib.h>

#include <string>

#include "catalog.h"

namespace rbs::serve {

constexpr std::size_t kHitsPerTable = 20;
constexpr std::size_t kHits = 500;

// Sets res to stream the search for `text`, as HTML or (json) as JSON lines: one object per
// hit {"database", "table", "row", "url", "record"}, and a last {"searched": N, "hits": N}.
void search(const Catalog& catalog, const std::string& text, bool json, httplib::Response& res);

}  // namespace rbs::serve

#endif  // RBS_SERVE_SEARCH_H
