// SPDX-License-Identifier: MIT
// sql_text.cpp - see sql_text.h.
#include "sql_text.h"

namespace rbs {

void appendIdentifier(std::string& out, std::string_view name, Dialect dialect) {
    const char quote = dialect == Dialect::Mysql ? '`' : '"';
    out += quote;
    for (char c : name) {
        if (c == quote) out += quote;
        out += c;
    }
    out += quote;
}

void appendStringLiteral(std::string& out, std::string_view text, Dialect dialect) {
    const bool backslash = text.find('\\') != std::string_view::npos;
    const bool cr = text.find('\r') != std::string_view::npos;
    if (dialect == Dialect::Mysql &&
        (backslash || cr || text.find('\0') != std::string_view::npos)) {
        static const char hex[] = "0123456789ABCDEF";
        out += "X'";
        for (char c : text) {
            const auto b = static_cast<unsigned char>(c);
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        out += '\'';
        return;
    }
    const bool escaped = dialect == Dialect::Postgres && (backslash || cr);
    if (escaped) out += 'E';
    out += '\'';
    for (char c : text) {
        if (c == '\r' && escaped) {
            out += "\\r";
            continue;
        }
        if (c == '\r' && dialect == Dialect::Sqlite) {
            out += "'||char(13)||'";
            continue;
        }
        // A client that reads the script stops at a NUL, and postgres text cannot hold one.
        if (c == '\0' && dialect == Dialect::Sqlite) {
            out += "'||char(0)||'";
            continue;
        }
        if (c == '\0') continue;
        if (c == '\'') out += '\'';
        if (escaped && c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
}

std::string columnSqlType(const Column& column, const ValueOptions& values, Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite, mysql = dialect == Dialect::Mysql;
    switch (column.type) {
        case ColumnType::Integer: return "INTEGER";
        case ColumnType::Real: return sqlite ? "REAL" : mysql ? "FLOAT" : "REAL";
        case ColumnType::Double: return sqlite ? "REAL" : mysql ? "DOUBLE" : "DOUBLE PRECISION";
        case ColumnType::Money:
            if (sqlite) return "TEXT";
            // At most 16 significant digits, whatever the scale.
            return std::string(mysql ? "DECIMAL" : "NUMERIC") + "(16," +
                   std::to_string(values.moneyScale) + ")";
        case ColumnType::Date:
            if (values.dates == ValueOptions::Dates::Raw) return "INTEGER";
            // A pattern's text may read as a number ("%Y%m%d"), which sqlite's DATE (numeric
            // affinity) would turn into one; ISO dates stay text there, day numbers numbers.
            if (values.dates == ValueOptions::Dates::Pattern) return mysql ? "VARCHAR(255)" : "TEXT";
            return "DATE";
        case ColumnType::Time: return sqlite ? "TEXT" : "TIME";
        case ColumnType::Text:
        case ColumnType::Unknown: break;
    }
    // Text and notes alike: a note's field definition looks like a text column's, and notes
    // run to 32 KiB (three times that in UTF-8).
    return mysql ? "MEDIUMTEXT" : "TEXT";
}

bool quotedInSql(const Column& column, Dialect dialect) {
    return dialect == Dialect::Sqlite && column.type == ColumnType::Money;
}

std::string createTable(const std::string& table, const std::vector<std::string>& columns,
                        const Section& section, const ValueOptions& values,
                        Dialect dialect) {
    std::string out = "CREATE TABLE ";
    appendIdentifier(out, table, dialect);
    out += " (";
    for (std::size_t c = 0; c < section.columns.size(); ++c) {
        out += c == 0 ? "\n  " : ",\n  ";
        appendIdentifier(out, columns[c], dialect);
        out += ' ';
        out += columnSqlType(section.columns[c], values, dialect);
    }
    out += section.columns.empty() ? ");\n" : "\n);\n";
    return out;
}

}  // namespace rbs
