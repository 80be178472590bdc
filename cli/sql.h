// SPDX-License-Identifier: MIT
// sql.h - SQL for three dialects: the toolkit's identifiers, literals, numbers, column types
// and CREATE TABLE (sql_text.h), under the command's namespace, and the --dialect word.
#ifndef RBS_CLI_SQL_H
#define RBS_CLI_SQL_H

#include <string>

#include "cells.h"
#include "sql_text.h"

namespace rbs::cli {

using rbs::appendIdentifier;
using rbs::appendNumber;
using rbs::appendStringLiteral;
using rbs::columnSqlType;
using rbs::createTable;
using rbs::Dialect;
using rbs::Existing;
using rbs::quotedInSql;

Dialect parseDialect(const std::string& word);  // "sqlite", "postgres", "mysql"

}  // namespace rbs::cli

#endif  // RBS_CLI_SQL_H
