// SPDX-License-Identifier: MIT
// routes.h - what each URL of rbs serve answers, on the server's workers.
//
//   / (/.json)             the databases, with status, tables, rows read and stored, damage
//   /style.css             the style sheet
//   /DB                    one database (DB: its index in the catalog)
//   /DB/TABLE              a page of the table's rows: ?page=N&limit=N (at most 1000),
//                          ?q=TEXT (anywhere in the row), ?col=C&eq=VALUE (column C, from 0,
//                          is VALUE), ?sort=C&desc=1
//   /DB/TABLE/ROW          one row (ROW from 1)
//   /DB/TABLE.csv (.jsonl, .html, .xlsx)  the whole table by the export's writer, streamed
//   /search?q=TEXT         rows holding TEXT in every table of every database, streamed
//   /sql?q=SQL             a read-only query (builds with SQLite; sql_box.h)
// Every page is JSON when its path ends in ".json" or the request accepts application/json
// (and not text/html first). Before any of it, access.h admits the request, and only GET and
// HEAD without a body, with at most ConnectionLimits::headers headers, are taken.
#ifndef RBS_SERVE_ROUTES_H
#define RBS_SERVE_ROUTES_H

#include "access.h"
#include "catalog.h"
#include "guarded_server.h"

namespace rbs::serve {

void installRoutes(GuardedServer& server, const Catalog& catalog, const Access& access);

}  // namespace rbs::serve

#endif  // RBS_SERVE_ROUTES_H
