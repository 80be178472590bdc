// SPDX-License-Identifier: MIT
// sql.cpp - see sql.h.
#include "sql.h"

namespace rbs::cli {

Dialect parseDialect(const std::string& word) {
    if (word == "postgres") return Dialect::Postgres;
    if (word == "mysql") return Dialect::Mysql;
    return Dialect::Sqlite;
}

}  // namespace rbs::cli
