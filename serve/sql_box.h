// SPDX-License-Identifier: MIT
// sql_box.h - read-only SQL over every complete database of the catalog, through the SQLite
// module (sqlite/): one in-memory connection per request, each database attached with
// rbs_attach (one into main, several each into a schema named after it, as rbs query does),
// and then an authorizer that allows reading alone: SELECT, reads of columns, functions but
// load_extension and rbs_attach, recursive queries, and the PRAGMAs that only report
// (table_info, table_xinfo, table_list); ATTACH, DETACH, writes, CREATE, DROP, transactions
// and every other PRAGMA are refused. One statement only, ended after kSqlSeconds and cut
// at kSqlRows rows. Built with SQLite only (haveSql).
#ifndef RBS_SERVE_SQL_BOX_H
#define RBS_SERVE_SQL_BOX_H

#include <httplib.h>

#include <string>

#include "catalog.h"

namespace rbs::serve {

constexpr int kSqlSeconds = 5;
constexpr std::size_t kSqlRows = 1000;

bool haveSql();
// The SQL page (a box, and the result of `sql` when it is not empty), or its JSON.
void runSql(const Catalog& catalog, const std::string& sql, bool json, httplib::Response& res);

}  // namespace rbs::serve

#endif  // RBS_SERVE_SQL_BOX_H
