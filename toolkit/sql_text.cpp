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

namespace {

void append_hex(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

// A character of the private use area that text does not hold and that is not `other`: it
// stands in a literal for a character the literal cannot hold.
std::string unused_character(std::string_view text, const std::string& other) {
    for (char32_t c = 0xE000;; ++c) {
        const std::string utf8{static_cast<char>(0xE0 | (c >> 12)),
                               static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                               static_cast<char>(0x80 | (c & 0x3F))};
        if (utf8 != other && text.find(utf8) == std::string_view::npos) return utf8;
    }
}

// 'text' with quotes doubled, each CR and NUL put down as its stand-in.
void append_sqlite_quoted(std::string& out, std::string_view text, const std::string& cr,
                          const std::string& nul) {
    out += '\'';
    for (char c : text) {
        switch (c) {
            case '\r': out += cr; break;
            case '\0': out += nul; break;
            case '\'': out += "''"; break;
            default: out += c;
        }
    }
    out += '\'';
}

}  // namespace

bool plainInSql(std::string_view text) {
    for (const char c : text)
        if (c == '\'' || c == '\\' || c == '\r' || c == '\0') return false;
    return true;
}

void appendStringLiteral(std::string& out, std::string_view text, Dialect dialect) {
    if (plainInSql(text)) {
        out += '\'';
        out += text;
        out += '\'';
        return;
    }
    const bool backslash = text.find('\\') != std::string_view::npos;
    const bool cr = text.find('\r') != std::string_view::npos;
    const bool nul = text.find('\0') != std::string_view::npos;
    if (dialect == Dialect::Mysql && (backslash || cr || nul)) {
        out += "_utf8mb4 X'";
        append_hex(out, text);
        out += '\'';
        return;
    }
    if (dialect == Dialect::Sqlite) {
        if (!cr && !nul) return append_sqlite_quoted(out, text, {}, {});
        // One replace() per kind of character, whatever their number: sqlite limits the
        // depth of an expression, not the length of a literal.
        const std::string crStandIn = cr ? unused_character(text, {}) : std::string();
        const std::string nulStandIn = nul ? unused_character(text, crStandIn) : std::string();
        if (nul) out += "replace(";
        if (cr) out += "replace(";
        append_sqlite_quoted(out, text, crStandIn, nulStandIn);
        if (cr) out += ", '" + crStandIn + "', char(13))";
        if (nul) out += ", '" + nulStandIn + "', char(0))";
        return;
    }
    // Postgres; a NUL, which its text cannot hold, is left out.
    const bool escaped = backslash || cr;
    if (escaped) out += 'E';
    out += '\'';
    for (char c : text) {
        if (c == '\0') continue;
        if (c == '\r' && escaped) {
            out += "\\r";
            continue;
        }
        if (c == '\'') out += '\'';
        if (escaped && c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
}

bool numberAsIs(std::string_view number) { return number != "-0"; }

void appendNumber(std::string& out, std::string_view number, Dialect dialect) {
    // "-0" would be the integer 0 negated.
    if (numberAsIs(number)) {
        out += number;
        return;
    }
    switch (dialect) {
        case Dialect::Sqlite: out += "-0.0"; break;
        case Dialect::Postgres: out += "'-0'"; break;  // its -0.0 is the numeric 0 negated
        case Dialect::Mysql: out += "-0e0"; break;
    }
}

std::string columnSqlType(const Column& column, const ValueOptions& values, Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite, mysql = dialect == Dialect::Mysql;
    switch (column.type) {
        case ColumnType::Integer: return "INTEGER";
        // mysql's FLOAT refuses the decimal that reads back as the largest single (3.4028235e+38
        // lies above it) and shows six digits; a DOUBLE holds the decimal, as sqlite's REAL does.
        case ColumnType::Real: return sqlite ? "REAL" : mysql ? "DOUBLE" : "REAL";
        case ColumnType::Double: return sqlite ? "REAL" : mysql ? "DOUBLE" : "DOUBLE PRECISION";
        case ColumnType::Money:
            if (sqlite) return "TEXT";
            // At most 16 significant digits, whatever the scale.
            return std::string(mysql ? "DECIMAL" : "NUMERIC") + "(16," +
                   std::to_string(values.currencyDigits) + ")";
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
                        const Section& section, const ValueOptions& values, Dialect dialect,
                        Existing existing) {
    std::string out = existing == Existing::Keep ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
    appendIdentifier(out, table, dialect);
    out += " (";
    for (std::size_t c = 0; c < section.columns.size(); ++c) {
        out += c == 0 ? "\n  " : ",\n  ";
        appendIdentifier(out, columns[c], dialect);
        out += ' ';
        out += columnSqlType(section.columns[c], values, dialect);
    }
    out += section.columns.empty() ? ")" : "\n)";
    // Whatever the server's or the database's default: text in utf8mb4.
    if (dialect == Dialect::Mysql) out += " CHARACTER SET utf8mb4";
    out += ";\n";
    return out;
}

}  // namespace rbs
