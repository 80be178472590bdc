// SPDX-License-Identifier: MIT
// sql_text.h - SQL for three dialects: quoted identifiers and literals, column types, CREATE TABLE.
//
// Identifiers are always quoted ("name" for sqlite and postgres, `name` for mysql, the quote
// character doubled inside), so any name, blanks and keywords included, stays one name.
// String literals are quoted so that no value can end them or change what the statement
// does, whatever the server's settings, and so that a client reading the script line by
// line keeps a CR that ends a line inside a value; no NUL is written, which would end the
// client's line there:
//   sqlite    'it''s'; a value with CRs or NULs as replace('a<U>b', '<U>', char(13)), <U> a
//             private-use character the value does not hold (one replace() for each of the
//             two, so the expression stays shallow however many there are)
//   postgres  'it''s', and E'a\\b\r' when the value holds a backslash or a CR (read alike
//             with or without standard_conforming_strings); a NUL, which postgres text
//             cannot hold, is left out
//   mysql     'it''s', and _utf8mb4 X'...' hex for a value that holds a backslash, a CR or a
//             NUL (read alike with or without NO_BACKSLASH_ESCAPES, and as UTF-8 whatever
//             the column's character set)
// Numbers go out as the text the value mapping gives, but for a negative zero, which each
// dialect is given as a float: -0.0, '-0' (postgres), -0e0 (mysql).
//
// Column types follow the value mapping: money is an exact NUMERIC/DECIMAL for postgres and
// mysql, and TEXT for sqlite (whose NUMERIC would turn it into a binary float); dates are
// DATE, or INTEGER with --dates raw, or text with a --date-format; reals are DOUBLE in mysql,
// whose FLOAT range refuses the largest single's shortest text. mysql tables are CHARACTER
// SET utf8mb4, whatever the server's default. `rbs schema`, the SQL exports and the SQLite
// module's virtual tables all declare their columns by createTable.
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
// Whether appendStringLiteral writes text as it is between single quotes, in every dialect:
// when it holds no quote, backslash, carriage return or NUL.
bool plainInSql(std::string_view text);
// A number as the value mapping writes it ("12", "0.1", "-0").
void appendNumber(std::string& out, std::string_view number, Dialect dialect);
// Whether appendNumber writes number as it is (all but "-0").
bool numberAsIs(std::string_view number);

std::string columnSqlType(const Column& column, const ValueOptions& values, Dialect dialect);
// Whether a value of this column goes in as a string literal even when it reads as a number.
bool quotedInSql(const Column& column, Dialect dialect);

// What a script does with a table of its name that exists: stop there (CREATE TABLE fails),
// drop it first (--drop), or add its rows to it (--if-not-exists).
enum class Existing { Fail, Drop, Keep };

// CREATE TABLE name (col type, ...); with the given (UTF-8) names; with Keep, CREATE TABLE
// IF NOT EXISTS.
std::string createTable(const std::string& table, const std::vector<std::string>& columns,
                        const Section& section, const ValueOptions& values, Dialect dialect,
                        Existing existing = Existing::Fail);

}  // namespace rbs

#endif  // RBS_TOOLKIT_SQL_TEXT_H
