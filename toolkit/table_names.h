// SPDX-License-Identifier: MIT
// table_names.h - the naming authority: the tables and columns of a database as every host
// lists them and looks them up.
//
// Each table and column has a stored name (the catalog's bytes, converted from the code
// page to UTF-8), an output name and, for a table, a file name and an index (its place in
// the catalog, Section::index). The output name is the one every door lists (`rbs tables`,
// the exports, the SQLite module, GDAL's layers, Python's db.tables) and opens again.
//
// Output names are UTF-8, and unique where they meet, ignoring case as SQL identifiers and
// the file names of some systems compare them (foldCase, case_fold.h: ü and Ü are one name,
// as in MariaDB): the tables of a database, in catalog order, and the columns of one table.
// A name given out before gets "_2", "_3"... and an empty name is "_", so that a damaged
// catalog (names repeated or blank) still gives tables and columns that an SQL database
// takes and no output that replaces another. A table name SQLite reserves (one that begins
// with "sqlite_" in any case) gets a leading '_' first, so that every SQL target takes it.
// A table's output name depends only on the tables before it, so a scan that stops early
// names what it found as a whole scan does.
//
// One lookup rule for every name a user gives, table or column: the output name, else the
// stored name exactly, else the stored or output name ignoring case (foldCase). A name that
// fits more than one at the first level that fits any is ambiguous: Error Ambiguous, which
// lists the candidates by their output names.
//
// A table's file name keeps the output name's characters except those a file name cannot
// hold safely on some system, which become '_': '/', '\', control characters, a leading
// '.', and for Windows '<', '>', ':', '"', '|', '?', '*' and the dots and blanks that would
// end it; a name Windows takes for a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to
// COM9 and LPT0 to LPT9, with the digits ¹ ² ³ too, with any extension, in any case) gets
// '_' after that part (CON_.csv). The rule is the same on every system, so an export gives
// the same files everywhere. The name is then made unique the same way.
#ifndef RBS_TOOLKIT_TABLE_NAMES_H
#define RBS_TOOLKIT_TABLE_NAMES_H

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codepage.h"
#include "reader.h"

namespace rbs {

class UniqueNames {
public:
    // name, or name_2, name_3... (before the suffix) when it was given out before.
    std::string take(const std::string& name, const std::string& suffix = {});

private:
    std::set<std::string> used_;             // folded (foldCase)
    std::map<std::string, int> nextNumber_;  // per name taken twice, where the search goes on
};

// The output names of a database's tables, given in catalog order (a stream that meets the
// tables one by one names them as a TableCatalog does).
class TableOutputNames {
public:
    std::string take(const std::string& storedUtf8);

private:
    UniqueNames unique_;
};

// Names and their stored forms, looked up by the rule above; `what` ("table", "column")
// and `where` (the database or table) word the error. The index found, or none; throws
// Error Ambiguous.
std::optional<std::size_t> lookUpName(const std::vector<std::string>& outputs,
                                      const std::vector<std::string>& stored,
                                      const std::string& name, const std::string& what,
                                      const std::string& where);

// The tables a scan found (all of them, or the first ones), named.
class TableCatalog {
public:
    TableCatalog() = default;
    TableCatalog(std::vector<TableEntry> tables, const Codepage& codepage);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<TableEntry>& entries() const { return entries_; }
    const TableEntry& entry(std::size_t index) const { return entries_.at(index); }
    const std::vector<std::string>& names() const { return names_; }  // output names
    const std::string& name(std::size_t index) const { return names_.at(index); }
    const std::string& storedName(std::size_t index) const { return stored_.at(index); }
    // The index of the table called `name`, or none; throws Error Ambiguous (naming `db`).
    std::optional<std::size_t> find(const std::string& name, const std::string& db = {}) const;
    // As find; Error NoSuchTable, naming `db`, when there is none.
    std::size_t at(const std::string& name, const std::string& db) const;
    // The tables named, in the order named (each once), as find() finds them.
    std::vector<std::size_t> select(const std::vector<std::string>& names,
                                    const std::string& db) const;

private:
    std::vector<TableEntry> entries_;
    std::vector<std::string> names_, stored_;
};

// Scans (scanTables) from where the reader stands until every name is a found table's
// output name (no later table can take it then) or to the end, and names what it found.
TableCatalog scanForTables(Reader& reader, Scan scan, const std::vector<std::string>& names,
                           const Codepage& codepage);
// Goes to the start of the table called `name` and announces it (Reader::openTable); null
// when there is none.
const Section* openTable(Reader& reader, const std::string& name, const Codepage& codepage);

// The section's column names in UTF-8: output names, and stored ones.
std::vector<std::string> columnNames(const Section& section, const Codepage& codepage);
std::vector<std::string> storedColumnNames(const Section& section, const Codepage& codepage);
// The column called `name` (the rule above), or none; throws Error Ambiguous.
std::optional<std::size_t> findColumn(const Section& section, const Codepage& codepage,
                                      const std::string& name);

class FileNames {
public:
    // A file name for the table, with the extension (".csv"), unique among those given out.
    std::string take(const std::string& tableName, const std::string& extension);

private:
    UniqueNames names_;
};

}  // namespace rbs

#endif  // RBS_TOOLKIT_TABLE_NAMES_H
