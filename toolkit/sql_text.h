// SPDX-License-Identifier: MIT
// sql_text.h - SQL for three dialects: quoted identifiers and literals, column types, CREATE TABLE.
//
// Identifiers are always quoted ("name" for sqlite and postgres, `name` for mysql, the quote
// character doubled inside), so any name, blanks and keywords included, stays one name.
// String literals are quoted so that no value can end them or change what the statement
// does, whatever the server's settings, and so that a client reading the script line by
// line keeps a CR that ends a line inside a value; no NUL is written, which would end the
// client's line there:
//   sqlite    'it''s', a CR as '||char(13)||', a NUL as '||char(0)||'
//   postgres  'it''s', and E'a\\b\r' when the value holds a backslash or a CR (read alike
//             with or without standard_conforming_strings); a NUL, which postgres text
//             cannot hold, is left out
//   mysql     'it''s', and X'...' hex for a value that holds a backslash, a CR or a NUL (read
//             alike with or without NO_BACKSLASH_ESCAPES)
//
// Column types follow the value mapping: money is an exact NUMERIC/DECIMAL for postgres and
// mysql, and TEXT for sqlite (whose NUMERIC would turn it into a binary float); dates are
// DATE, or INTEGER with --dates raw, or text with a --date-format. `rbs schema`, the SQL
// exports and the SQLite module's virtual tables all declare their columns by createTable.
#ifndef RBS_TOOLKIT_SQL_TEXT_H
#define RBS_TOOLKIT_SQL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

#include "reader.h"
#include "value_text.h"

namespace rbs {

enum class Dialect { Sqlite, Postgres, Mysql };

void appendIdentifier(std::string& out, std::string_view name, Dialect dialect);
void appendStringLiteral(std::string& out, std::string_view text, Dialect dialect);

std::string columnSqlType(const Column& column, const ValueOptions& values, Dialect dialect);
// Whether a value of this column goes in as a string literal even when it reads as a number.
bool quotedInSql(const Column& column, Dialect dialect);

// CREATE TABLE name (col type, ...); with the given (UTF-8) names.
std::string createTable(const std::string& table, const std::vector<std::string>& columns,
                        const Section& section, const ValueOptions& values,
                        Dialect dialect);

}  // namespace rbs

#endif  // RBS_TOOLKIT_SQL_TEXT_H
